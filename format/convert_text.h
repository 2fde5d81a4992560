// SPDX-License-Identifier: Apache-2.0
// The character and string conversions: "c" "C" "s" "S". A character is
// stored in the work buffer; a string is stored straight from the caller's
// memory (or from a constant null text), never copied first. The narrow
// field is stored here, inline in the engine; wide text is converted to its
// multibyte form while it is stored, in convert_text.cpp.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "conversions.h"
#include "field.h"

namespace kel {

inline constexpr char NarrowNullText[] = "(null)";
inline constexpr wchar_t WideNullText[] = L"(null)";

// "c" and "s" are wide with "l" or "w"; "C" and "S" are wide unless "h"
// stands without "l" and "w". Every other modifier leaves the default.
inline bool IsWide(uint32_t flags, char conv)
{
    if ((conv == 'C' || conv == 'S') && (flags & (WideText | SizeShort | SizeLong)) == 0) {
        return true;
    }
    return (flags & (WideText | SizeLong)) != 0;
}

// A count that does not fit an int is emitted as INT32_MAX characters, so an
// over-long string is reported as cut output rather than as an empty or
// shortened field.
inline int32_t ToTextLen(size_t count)
{
    return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
}

// Characters before the first 0 unit, at most `bound`; nothing past the
// bound is read.
inline size_t BoundedLength(const char *str, uint32_t bound)
{
    size_t n = 0;
    while (n < bound && str[n] != 0) {
        ++n;
    }
    return n;
}

// Bytes before the first NUL, at most the precision. A precision below -1
// (from digits after a negative "*") is read as an unsigned 32-bit bound.
// No byte past the bound is read, so a bounded argument needs no NUL.
inline size_t NarrowLength(const char *str, int32_t precision)
{
    if (precision == -1) {
        return std::strlen(str);
    }
    if (precision == 0) {
        return 0;
    }
    return BoundedLength(str, static_cast<uint32_t>(precision));
}

// The most wide characters a string's text may have: the precision read as
// an unsigned 32-bit count (-1 gives 4294967295, in effect no bound), kept to
// what an int holds as ToTextLen does. Where the text ends inside the bound
// is found while it is stored, or first by WideLength when the field's
// padding needs the count.
inline int32_t WideBound(int32_t precision)
{
    return ToTextLen(static_cast<uint32_t>(precision));
}

// Wide characters before the first 0 unit, at most `bound`. The C library's
// scan reads no character past the bound either.
inline int32_t WideLength(const wchar_t *str, int32_t bound)
{
    return bound == 0 ? 0 : static_cast<int32_t>(::wcsnlen(str, static_cast<uint32_t>(bound)));
}

// The text of "c" or "C": one byte, or one wide character, in the work buffer.
inline Field TakeChar(FormatCall &call, bool wide)
{
    Field f;
    const int value = va_arg(*call.args, int);
    if (wide) {
        ::new (static_cast<void *>(call.workBuffer)) wchar_t(static_cast<wchar_t>(value));
    } else {
        call.workBuffer[0] = static_cast<char>(static_cast<unsigned char>(value));
    }
    f.text = call.workBuffer;
    f.textLen = 1;
    return f;
}

// The text of "s" or "S": the argument string, or the null text, as far as
// the precision allows. A wide string's textLen is its bound (WideBound),
// not yet its length.
inline Field TakeString(FormatCall &call, bool wide, int32_t precision)
{
    Field f;
    const void *arg = va_arg(*call.args, const void *);
    if (wide) {
        const wchar_t *str = arg != nullptr ? static_cast<const wchar_t *>(arg) : WideNullText;
        f.text = reinterpret_cast<const char *>(str);
        f.textLen = WideBound(precision);
    } else {
        const char *str = arg != nullptr ? static_cast<const char *>(arg) : NarrowNullText;
        f.text = str;
        f.textLen = ToTextLen(NarrowLength(str, precision));
    }
    return f;
}

// The field of wide text: spaces, the `length` wide characters at `text`
// converted character by character, spaces. For a string (`terminated`)
// `length` is a bound and the text ends at its first 0 unit before it;
// otherwise the `length` characters are all stored, a 0 unit too. Out of
// line, so that its chunks stay out of the engine's frame; the text goes as
// scalars rather than as a Field, which the engine would store in parts and
// the call would copy whole.
OutputWindow PutWideField(OutputWindow out, const char *text, int32_t length, int32_t fieldWidth,
                          uint32_t flags, bool terminated);

// Converts the directive `d` (BareDirective for one that says nothing but
// its conversion) and stores its field.
inline __attribute__((always_inline)) OutputWindow ConvertText(FormatCall &call, OutputWindow out,
                                                            const Directive &d, char conv)
{
    const bool wide = IsWide(d.flags, conv);
    const uint32_t flags = d.flags & ~FlagZero;  // text is padded with spaces only
    const bool isChar = conv == 'c' || conv == 'C';
    const Field f = isChar ? TakeChar(call, wide) : TakeString(call, wide, d.precision);
    if (wide) {
        return PutWideField(out, f.text, f.textLen, d.fieldWidth, flags, !isChar);
    }
    return PutTextField(out, f, d.fieldWidth, flags);
}

}  // namespace kel
