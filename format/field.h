// SPDX-License-Identifier: Apache-2.0
// The field of a converted directive and its one writer: spaces, prefix,
// zeros, text, spaces, through the output window. Every family stores its
// output with it: integers, narrow and wide text, and the floating-point
// result.
#pragma once

#include <cstdint>

#include "directive.h"
#include "output_window.h"

namespace kel {

// What a conversion produced.
struct Field {
    const char *text = nullptr;  // converted text; wchar_t units for wide text
    int32_t textLen = 0;         // bytes (narrow) or wide characters (wide)
    int32_t zeros = 0;           // the precision's zeros in front of the text
    int32_t prefixLen = 0;       // 0, 1 or 2
    // The first and the last character of the prefix, a sign (both the
    // same) or "0" and "x" / "X", as the low byte and the one above it of
    // one scalar: stored and read whole, so that a field held in memory is
    // not stored byte by byte and read back wider, and one held in
    // registers stays there.
    uint32_t prefix = 0;

    char PrefixFirst() const { return static_cast<char>(prefix & 0xff); }
    char PrefixLast() const { return static_cast<char>((prefix >> 8) & 0xff); }
    void SetPrefix(char first, char last, int32_t len)
    {
        prefix = static_cast<unsigned char>(first) | static_cast<uint32_t>(static_cast<unsigned char>(last)) << 8;
        prefixLen = len;
    }
};

// Where the padding of a field goes: spaces in front, zeros (the
// precision's and, under "0", the width's), spaces behind; "-" wins over "0".
struct FieldParts {
    int32_t lead;
    int32_t zeros;
    int32_t trail;
};

// The field part by part, each part up to its first failed store;
// store(cursor, remaining) stores the text and returns the window. The
// window goes in and out by value, and to the store as its two fields, so
// that no copy of it is loaded whole: a window kept in memory is stored
// field by field, and a whole copy of it waits for those stores to reach
// the cache.
template <typename Store>
inline __attribute__((always_inline)) OutputWindow PutFieldParts(OutputWindow out, const Field &f,
                                                                 FieldParts parts, Store store)
{
    out.PutFill(' ', parts.lead);
    if (f.prefixLen > 0 && !out.Stopped()) {
        out.PutChar(f.PrefixFirst());
    }
    if (f.prefixLen > 1 && !out.Stopped()) {
        out.PutChar(f.PrefixLast());
    }
    if (parts.zeros > 0 && !out.Stopped()) {
        out.PutFill('0', parts.zeros);
    }
    if (!out.Stopped()) {
        out = store(out.cursor, out.remaining);
    }
    if (parts.trail > 0 && !out.Stopped()) {
        out.PutFill(' ', parts.trail);
    }
    return out;
}

// Out of line, and (GCC) with its parameters as declared: GCC otherwise
// turns a reference parameter of a function it sees whole back into the
// scalars it points to (an .isra clone), here the window passed by value.
#if defined(__clang__)
#define KEL_NO_IPA __attribute__((noinline))
#else
#define KEL_NO_IPA __attribute__((noipa))
#endif

// A narrow field with its text at `text` that does not fit whole, out of
// line. The window comes back by value, so that the callers' copy stays in
// registers, and goes in as scalars, as do the field and its parts (the
// prefix's two characters and its length in one): a record passed by value
// may be stored in parts by the caller and read back whole by wider loads,
// which wait until those stores reach the cache, and a window passed by
// reference made GCC keep a copy of it in the caller's frame on the path
// that does not call (AArch64: three stores and two loads for every integer
// field).
KEL_NO_IPA inline OutputWindow PutNarrowFieldParts(char *cursor, int64_t remaining, const char *text,
                                                   int32_t textLen, uint32_t prefix, int32_t lead,
                                                   int32_t zeros, int32_t trail)
{
    Field f;
    f.text = text;
    f.textLen = textLen;
    f.prefixLen = static_cast<int32_t>(prefix >> 16);
    f.prefix = prefix & 0xffff;
    return PutFieldParts(OutputWindow{cursor, remaining}, f, FieldParts{lead, zeros, trail},
                         [text, textLen](char *at, int64_t room) {
                             OutputWindow w{at, room};
                             w.PutRun(text, textLen);
                             return w;
                         });
}

// Stores the field `f` with the width and the "-" and "0" flags of `flags`.
// A narrow field (`narrow`: its length in bytes is known) that fits whole
// goes in one pass without a check per part, its text written by place(d) at
// d, which returns the end of what it wrote; one that does not fit goes part
// by part from its text in memory, at text(). Wide text goes part by part,
// its text stored by text(cursor, remaining), which returns the window. The
// padding counts characters, so a wide text's field is measured in wide
// characters.
//
// The field width is never negative (the parse turns a negative "*" width
// into "-" and its magnitude), and the parts together fit an unsigned count,
// so the comparisons are unsigned: a width of 0 gives no padding without a
// test of the content's length, and the fit test does not wrap (`remaining`
// is not negative while the output goes on).
template <bool Narrow, typename Place, typename Text>
inline __attribute__((always_inline)) OutputWindow PutField(OutputWindow out, const Field &f,
                                                            int32_t fieldWidth, uint32_t flags,
                                                            Place place, Text text)
{
    const uint32_t width = static_cast<uint32_t>(fieldWidth);
    const uint32_t content = static_cast<uint32_t>(f.prefixLen) + static_cast<uint32_t>(f.zeros) +
                             static_cast<uint32_t>(f.textLen);
    const int32_t padding = width > content ? static_cast<int32_t>(width - content) : 0;
    FieldParts parts{0, f.zeros, 0};
    if (__builtin_expect(padding > 0, 0)) {
        if ((flags & FlagLeft) != 0) {
            parts.trail = padding;
        } else if ((flags & FlagZero) != 0) {
            parts.zeros += padding;
        } else {
            parts.lead = padding;
        }
    }
    if constexpr (!Narrow) {
        return PutFieldParts(out, f, parts, text);
    } else {
        const uint32_t need = content + static_cast<uint32_t>(padding);
        if (__builtin_expect(static_cast<uint32_t>(out.remaining) < need, 0)) {
            if (content == static_cast<uint32_t>(f.textLen) && padding == 0) {
                out.PutRun(text(), f.textLen);  // the field is its text: up to the first failure
                return out;
            }
            const uint32_t prefix = f.prefix | static_cast<uint32_t>(f.prefixLen) << 16;
            return PutNarrowFieldParts(out.cursor, out.remaining, text(), f.textLen, prefix, parts.lead,
                                       parts.zeros, parts.trail);
        }
        char *d = out.cursor;
        if (parts.lead > 0) {
            d = FillBytes(d, ' ', parts.lead);
        }
        if (f.prefixLen > 0) {
            d[0] = f.PrefixFirst();
            d[f.prefixLen - 1] = f.PrefixLast();
            d += f.prefixLen;
        }
        if (parts.zeros > 0) {
            d = FillBytes(d, '0', parts.zeros);
        }
        d = place(d);
        if (parts.trail > 0) {
            d = FillBytes(d, ' ', parts.trail);
        }
        out.Commit(d);
        return out;
    }
}

// A narrow field whose text is at f.text.
inline __attribute__((always_inline)) OutputWindow PutTextField(OutputWindow out, const Field &f,
                                                                int32_t fieldWidth, uint32_t flags)
{
    const char *const text = f.text;
    const int32_t n = f.textLen;
    return PutField<true>(
        out, f, fieldWidth, flags, [text, n](char *d) { return n > 0 ? CopyBytes(d, text, n) : d; },
        [text] { return text; });
}

}  // namespace kel
