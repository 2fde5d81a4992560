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
    // The first and the last character of the prefix: a sign (both the
    // same), or "0" and "x" / "X". Two scalars rather than an array, so that
    // a field held in registers stays there.
    char prefixFirst = '\0';
    char prefixLast = '\0';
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
        out.PutChar(f.prefixLast);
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

// A narrow field is stored in one of two ways. One that fits whole
// (FieldFits) goes in one pass without a check per part: OpenField stores
// the padding in front and the prefix and gives the place of the text, the
// caller stores the f.textLen characters of the text there, and CloseField
// stores the padding behind and moves the window on. One that does not fit
// goes part by part up to the first failed store, from its text in memory
// (PutOverflowingField). A conversion whose text is already in memory
// stores its field with PutField; the integer conversions write their
// digits straight to the place that OpenField gives, or into the work
// buffer when the field does not fit.

// Whether the field fits whole in the window. The sum does not wrap as
// unsigned: the field is the larger of the width and prefix + text, and
// `remaining` is not negative while the output goes on.
inline bool FieldFits(const OutputWindow &out, const Field &f, FieldLayout layout)
{
    const uint32_t need = static_cast<uint32_t>(f.prefixLen) + static_cast<uint32_t>(f.textLen) +
                          static_cast<uint32_t>(layout.padding);
    return static_cast<uint32_t>(out.remaining) >= need;
}

// For a field that fits whole: the padding in front and the prefix; the
// place of the text.
inline __attribute__((always_inline)) char *OpenField(const OutputWindow &out, const Field &f,
                                                     FieldLayout layout)
{
    const int32_t pad = layout.padding;
    char *d = out.cursor;
    if (pad > 0 && layout.fill == 0) {
        d = FillBytes(d, ' ', pad);
    }
    if (f.prefixLen > 0) {
        d[0] = f.prefixFirst;
        d[f.prefixLen - 1] = f.prefixLast;
        d += f.prefixLen;
    }
    if (pad > 0 && layout.fill == FlagZero) {
        d = FillBytes(d, '0', pad);
    }
    return d;
}

// The padding behind the text, which ends at `end`, of a field that
// OpenField opened; the window moves past the field.
inline __attribute__((always_inline)) void CloseField(OutputWindow &out, char *end, FieldLayout layout)
{
    if (layout.padding > 0 && (layout.fill & FlagLeft) != 0) {
        end = FillBytes(end, ' ', layout.padding);
    }
    out.Commit(end);
}

// A narrow field that does not fit whole, with its text at `text`.
inline __attribute__((always_inline)) void PutOverflowingField(OutputWindow &out, const Field &f,
                                                              FieldLayout layout, const char *text)
{
    if (layout.padding == 0 && f.prefixLen == 0) {
        out.PutRun(text, f.textLen);  // the field is its text: stored up to the first failure
    } else {
        Field placed = f;
        placed.text = text;
        out = PutNarrowFieldByParts(out, placed, layout);
    }
}

// A narrow field whose text is at f.text.
inline __attribute__((always_inline)) void PutField(OutputWindow &out, const Field &f,
                                                   int32_t fieldWidth, uint32_t flags)
{
    const FieldLayout layout = LayoutOf(f, fieldWidth, flags);
    if (!FieldFits(out, f, layout)) {
        PutOverflowingField(out, f, layout, f.text);
        return;
    }
    char *d = OpenField(out, f, layout);
    if (f.textLen > 0) {
        d = CopyBytes(d, f.text, f.textLen);
    }
    CloseField(out, d, layout);
}

}  // namespace kel
