// SPDX-License-Identifier: Apache-2.0
// The field of a converted directive and its one writer: spaces, prefix,
// zeros, text, spaces, through the output window. The integer and text
// families store their fields with it; wide text brings its own text writer.
#pragma once

#include <cstdint>

#include "directive.h"
#include "output_window.h"

namespace kel {

// What a conversion produced.
struct Field {
    const char *text = nullptr;  // converted text; wchar_t units for wide text
    int32_t textLen = 0;         // bytes (narrow) or wide characters (wide)
    int32_t prefixLen = 0;       // 0, 1 or 2
    // The prefix: a sign, or "0x" / "0X". Two scalars rather than an array,
    // so that a field held in registers stays there.
    char prefixFirst = '\0';
    char prefixSecond = '\0';

    // The last character of the prefix.
    char PrefixLast() const { return prefixLen == 2 ? prefixSecond : prefixFirst; }
};

// How the padding of a field is placed; "-" wins over "0".
struct FieldLayout {
    int32_t padding;  // fieldWidth - prefixLen - textLen, or 0 when that is negative
    uint32_t fill;    // the directive's FlagLeft and FlagZero
};
// The field width is never negative (the parse turns a negative "*" width
// into "-" and its magnitude), and prefix and text together fit an unsigned
// count, so the comparison is unsigned: a width of 0 gives no padding
// without a test of the text's length.
inline FieldLayout LayoutOf(const Field &f, int32_t fieldWidth, uint32_t flags)
{
    const uint32_t width = static_cast<uint32_t>(fieldWidth);
    const uint32_t content = static_cast<uint32_t>(f.prefixLen) + static_cast<uint32_t>(f.textLen);
    return {width > content ? static_cast<int32_t>(width - content) : 0, flags & (FlagLeft | FlagZero)};
}

// The field part by part, each part up to its first failed store;
// storeText(out) stores the text. The padding counts characters, so a wide
// text's field is measured in wide characters.
template <typename StoreText>
void PutFieldByParts(OutputWindow &out, const Field &f, FieldLayout layout, StoreText storeText)
{
    if (layout.fill == 0) {
        out.PutFill(' ', layout.padding);
    }
    if (f.prefixLen > 0 && !out.Stopped()) {
        out.PutChar(f.prefixFirst);
    }
    if (f.prefixLen > 1 && !out.Stopped()) {
        out.PutChar(f.prefixSecond);
    }
    if (layout.fill == FlagZero && !out.Stopped()) {
        out.PutFill('0', layout.padding);
    }
    if (!out.Stopped()) {
        storeText(out);
    }
    if ((layout.fill & FlagLeft) != 0 && !out.Stopped()) {
        out.PutFill(' ', layout.padding);
    }
}

// A narrow field that does not fit whole, kept out of line. The window and
// the field go by value, so that the callers' copies stay in registers.
__attribute__((noinline)) inline OutputWindow PutNarrowFieldByParts(OutputWindow out, Field f,
                                                                    FieldLayout layout)
{
    PutFieldByParts(out, f, layout, [&f](OutputWindow &w) { w.PutRun(f.text, f.textLen); });
    return out;
}

// A narrow field: one that fits whole is stored without a check per part.
inline __attribute__((always_inline)) void PutField(OutputWindow &out, const Field &f,
                                                   int32_t fieldWidth, uint32_t flags)
{
    const FieldLayout layout = LayoutOf(f, fieldWidth, flags);
    // The sum does not wrap as unsigned: the field is the larger of the width
    // and prefix + text, and `remaining` is not negative while the output
    // goes on.
    const int32_t pad = layout.padding;
    const uint32_t need = static_cast<uint32_t>(f.prefixLen) + static_cast<uint32_t>(f.textLen) +
                          static_cast<uint32_t>(pad);
    if (static_cast<uint32_t>(out.remaining) < need) {
        if (pad == 0 && f.prefixLen == 0) {
            out.PutRun(f.text, f.textLen);  // the field is its text: stored up to the first failure
        } else {
            out = PutNarrowFieldByParts(out, f, layout);
        }
        return;
    }
    char *d = out.cursor;
    if (pad > 0 && layout.fill == 0) {
        d = FillBytes(d, ' ', pad);
    }
    if (f.prefixLen > 0) {
        d[0] = f.prefixFirst;
        d[f.prefixLen - 1] = f.PrefixLast();
        d += f.prefixLen;
    }
    if (pad > 0 && layout.fill == FlagZero) {
        d = FillBytes(d, '0', pad);
    }
    if (f.textLen > 0) {
        d = CopyBytes(d, f.text, f.textLen);
    }
    if (pad > 0 && (layout.fill & FlagLeft) != 0) {
        d = FillBytes(d, ' ', pad);
    }
    out.Commit(d);
}

}  // namespace kel
