// SPDX-License-Identifier: Apache-2.0
// Character and string conversions: "c" "C" "s" "S". A character is stored
// in the work buffer; a string is emitted straight from the caller's memory
// (or from a constant null text), never copied.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "engine.h"

namespace kel {
namespace {

constexpr char NarrowNullText[] = "(null)";
constexpr wchar_t WideNullText[] = L"(null)";

// "c" and "s" are wide with "l" or "w"; "C" and "S" are wide unless "h"
// stands without "l" and "w". Every other modifier leaves the default.
bool DecideWide(ConversionSpec &s, char conv)
{
    if ((conv == 'C' || conv == 'S') && (s.flags & (WideText | SizeShort | SizeLong)) == 0) {
        s.flags |= WideText;
    }
    return (s.flags & (WideText | SizeLong)) != 0;
}

// A count that does not fit an int is emitted as INT32_MAX characters, so an
// over-long string is reported as cut output rather than as an empty or
// shortened field.
int32_t ToTextLen(size_t count)
{
    return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count);
}

// Characters before the first 0 unit, at most `bound`; nothing past the
// bound is read.
template <typename Char>
size_t BoundedLength(const Char *str, uint32_t bound)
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
size_t NarrowLength(const char *str, int32_t precision)
{
    if (precision == -1) {
        return std::strlen(str);
    }
    if (precision == 0) {
        return 0;
    }
    return BoundedLength(str, static_cast<uint32_t>(precision));
}

// Wide characters before the first 0 unit, at most the precision read as an
// unsigned 32-bit count (-1 gives 4294967295, in effect no bound). The C
// library's scan reads no character past the bound either.
size_t WideLength(const wchar_t *str, int32_t precision)
{
    if (precision == 0) {
        return 0;
    }
    return ::wcsnlen(str, static_cast<uint32_t>(precision));
}

void ConvertChar(FormatCall &call, bool wide)
{
    ConversionSpec &s = call.spec;
    const int value = va_arg(call.args, int);
    if (wide) {
        ::new (static_cast<void *>(s.workBuffer)) wchar_t(static_cast<wchar_t>(value));
    } else {
        s.workBuffer[0] = static_cast<char>(static_cast<unsigned char>(value));
    }
    s.text = s.workBuffer;
    s.textLen = 1;
    s.textIsWide = wide ? 1 : 0;
}

void ConvertString(FormatCall &call, bool wide)
{
    ConversionSpec &s = call.spec;
    const void *arg = va_arg(call.args, const void *);
    if (wide) {
        const wchar_t *str = arg != nullptr ? static_cast<const wchar_t *>(arg) : WideNullText;
        s.text = reinterpret_cast<const char *>(str);
        s.textLen = ToTextLen(WideLength(str, s.precision));
        s.textIsWide = 1;
    } else {
        const char *str = arg != nullptr ? static_cast<const char *>(arg) : NarrowNullText;
        s.text = str;
        s.textLen = ToTextLen(NarrowLength(str, s.precision));
        s.textIsWide = 0;
    }
}

}  // namespace

void ConvertText(FormatCall &call, char conv)
{
    ConversionSpec &s = call.spec;
    const bool wide = DecideWide(s, conv);
    s.flags &= ~FlagZero;  // text is padded with spaces only
    if (conv == 'c' || conv == 'C') {
        ConvertChar(call, wide);
    } else {
        ConvertString(call, wide);
    }
}

PlainText TakePlainString(FormatCall &call)
{
    // What ConvertString makes of a directive with no flag, width,
    // precision or modifier: the whole narrow string, or the null text.
    const void *arg = va_arg(call.args, const void *);
    const char *str = arg != nullptr ? static_cast<const char *>(arg) : NarrowNullText;
    return {str, ToTextLen(std::strlen(str))};
}

char TakePlainChar(FormatCall &call)
{
    // What ConvertChar makes of "%c": the low byte of the int argument.
    return static_cast<char>(static_cast<unsigned char>(va_arg(call.args, int)));
}

}  // namespace kel
