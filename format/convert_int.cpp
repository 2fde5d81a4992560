// Integer and pointer conversions: "d" "i" "u" "o" "x" "X" "p". The digits
// are built backwards from the end of the work buffer, so they need neither
// reversal nor a terminating NUL.
#include <cstdint>
#include <cstring>

#include "engine.h"

namespace kel {
namespace {

constexpr int32_t MaxIntegerPrecision = WorkBufferSize;
constexpr char NullPointerText[] = "(nil)";

void SetHexPrefix(ConversionSpec &s)
{
    s.prefix[0] = '0';
    s.prefix[1] = s.digits[16];
    s.prefixLen = 2;
}

void SetUpInteger(ConversionSpec &s, char conv)
{
    s.digits = LowerDigits;
    switch (conv) {
    case 'd':
    case 'i':
        s.radix = 10;
        s.flags |= ConvSigned;
        break;
    case 'o':
        s.radix = 8;
        if (s.flags & FlagAlt) {
            s.flags |= OctalZero;
        }
        break;
    case 'x':
    case 'X':
        s.radix = 16;
        if (conv == 'X') {
            s.digits = UpperDigits;
        }
        if (s.flags & FlagAlt) {
            SetHexPrefix(s);
        }
        break;
    case 'p':
        s.radix = 16;
        s.flags |= ConvPointer | SizeInt64 | FlagAlt;
        s.precision = 0;
        SetHexPrefix(s);
        break;
    default:  // "u"
        s.radix = 10;
        break;
    }
}

// Reads the argument as the size flags say, testing them in a fixed order so
// that combinations of modifiers have one meaning ("%hld" reads 64 bits,
// "%hzd" 16 bits). Returns the value as 64 bits, sign-extended where signed.
uint64_t ReadIntegerArgument(ConversionSpec &s, va_list &args)
{
    const uint32_t f = s.flags;
    const bool isSigned = (f & ConvSigned) != 0;
    constexpr uint32_t AnySize = SizeLongLong | SizeInt64 | SizeLong | SizeChar | SizeShort |
                                 SizePtrdiff | SizeSizeT | SizeIntmax;
    if ((f & AnySize) == 0) {  // no length modifier: the most common directive
        if (isSigned) {
            return static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int)));
        }
        return va_arg(args, unsigned int);
    }
    if (f & (SizeLongLong | SizeInt64 | SizeLong)) {
        return va_arg(args, unsigned long long);
    }
    if (f & SizeChar) {
        // The low byte, as a magnitude; a signed byte of 0x80 or more is negative.
        const uint32_t b = static_cast<uint32_t>(va_arg(args, int)) & 0xffu;
        if (isSigned && b >= 0x80u) {
            s.flags |= ValueNegative;
            return 256u - b;
        }
        return b;
    }
    if (f & SizeShort) {
        const int v = va_arg(args, int);
        if (isSigned) {
            return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)));
        }
        return static_cast<uint16_t>(v);
    }
    if (f & (SizePtrdiff | SizeSizeT | SizeIntmax)) {
        return va_arg(args, unsigned long long);
    }
    if (isSigned) {
        return static_cast<uint64_t>(static_cast<int64_t>(va_arg(args, int)));
    }
    return va_arg(args, unsigned int);
}

// Decimal digits in front of `t`, two at a time from the pair table, least
// significant first; 32-bit arithmetic once the value fits 32 bits.
char *WriteDecimal32(char *t, uint32_t m)
{
    while (m >= 100) {
        const uint32_t pair = m % 100;
        m /= 100;
        t -= 2;
        std::memcpy(t, &DecimalPairs.pairs[2 * pair], 2);
    }
    if (m >= 10) {
        t -= 2;
        std::memcpy(t, &DecimalPairs.pairs[2 * m], 2);
    } else if (m != 0) {
        *--t = static_cast<char>('0' + m);
    }
    return t;
}

char *WriteDecimal(char *t, uint64_t magnitude)
{
    while (magnitude > 0xffffffffu) {
        const uint32_t pair = static_cast<uint32_t>(magnitude % 100);
        magnitude /= 100;
        t -= 2;
        std::memcpy(t, &DecimalPairs.pairs[2 * pair], 2);
    }
    return WriteDecimal32(t, static_cast<uint32_t>(magnitude));
}

char *WriteDigits(char *end, uint64_t magnitude, int32_t radix, const char *digits)
{
    char *t = end;
    if (radix == 10) {
        return WriteDecimal(t, magnitude);
    }
    switch (radix) {
    case 16:
        for (; magnitude != 0; magnitude >>= 4) {
            *--t = digits[magnitude & 0xf];
        }
        break;
    case 8:
        for (; magnitude != 0; magnitude >>= 3) {
            *--t = static_cast<char>('0' + (magnitude & 7));
        }
        break;
    default:
        for (; magnitude != 0; magnitude /= 10) {
            *--t = static_cast<char>('0' + magnitude % 10);
        }
        break;
    }
    return t;
}

// The flags and the precision are handed over as values: the digit stores
// below may alias any byte of the record, so the record is not read back
// between them.
void ApplyPrecision(uint32_t &flags, int32_t precision, char *end, char *&t)
{
    int32_t minimum = 1;
    if (precision >= 0) {
        if (!(flags & ConvPointer)) {
            flags &= ~FlagZero;
        }
        minimum = precision > MaxIntegerPrecision ? MaxIntegerPrecision : precision;
    }
    while (end - t < minimum) {
        *--t = '0';
    }
    if ((flags & OctalZero) && (t == end || *t != '0')) {
        *--t = '0';
    }
}

void SetSign(ConversionSpec &s, uint32_t flags)
{
    if (!(flags & ConvSigned)) {
        return;
    }
    char sign = '\0';
    if (flags & ValueNegative) {
        sign = '-';
    } else if (flags & FlagPlus) {
        sign = '+';
    } else if (flags & FlagSpace) {
        sign = ' ';
    }
    if (sign != '\0') {
        s.prefix[0] = sign;
        s.prefixLen = 1;
    }
}

// The sign of a plain "%d" or "%i": "-" as the prefix of a negative value.
void SetPlainNegative(ConversionSpec &s, uint32_t flags)
{
    s.flags = flags | ValueNegative;
    s.prefix[0] = '-';
    s.prefixLen = 1;
}

// An int or unsigned int argument, as digits ending at `end`.
char *PlainDecimal32(ConversionSpec &s, va_list &args, char conv, char *end)
{
    if (conv == 'u') {
        return WriteDecimal32(end, va_arg(args, unsigned int));
    }
    const int value = va_arg(args, int);
    uint32_t magnitude = static_cast<uint32_t>(value);
    s.flags = ConvSigned;
    if (value < 0) {
        SetPlainNegative(s, ConvSigned);
        magnitude = 0u - magnitude;  // unsigned: INT_MIN has a magnitude too
    }
    return WriteDecimal32(end, magnitude);
}

// A 64-bit argument ("l", "ll"), as digits ending at `end`.
char *PlainDecimal64(ConversionSpec &s, va_list &args, char conv, char *end)
{
    if (conv == 'u') {
        return WriteDecimal(end, va_arg(args, unsigned long long));
    }
    const long long value = va_arg(args, long long);
    uint64_t magnitude = static_cast<uint64_t>(value);
    const uint32_t flags = s.flags | ConvSigned;
    s.flags = flags;
    if (value < 0) {
        SetPlainNegative(s, flags);
        magnitude = 0 - magnitude;  // unsigned: LLONG_MIN has a magnitude too
    }
    return WriteDecimal(end, magnitude);
}

// "%d", "%i" and "%u" with no flag and no precision, and no length modifier
// or only "l" and "ll" (which read 64 bits): the most common directives, with
// the steps below reduced to what such a directive uses. Returns false,
// having read nothing, for every other directive.
bool ConvertPlainDecimal(FormatCall &call, char conv)
{
    ConversionSpec &s = call.spec;
    const uint32_t sizes = s.flags;
    if ((sizes & ~(SizeLong | SizeLongLong)) != 0 || s.precision >= 0 ||
        (conv != 'd' && conv != 'i' && conv != 'u')) {
        return false;
    }
    s.digits = LowerDigits;
    s.radix = 10;
    char *end = s.WorkEnd();
    char *t = sizes == 0 ? PlainDecimal32(s, call.args, conv, end)
                         : PlainDecimal64(s, call.args, conv, end);
    if (t == end) {
        *--t = '0';  // the minimum of one digit
    }
    s.text = t;
    s.textLen = static_cast<int32_t>(end - t);
    return true;
}

}  // namespace

void ConvertInteger(FormatCall &call, char conv)
{
    if (ConvertPlainDecimal(call, conv)) {
        return;
    }
    ConversionSpec &s = call.spec;
    SetUpInteger(s, conv);
    const uint64_t raw = ReadIntegerArgument(s, call.args);
    uint32_t flags = s.flags;
    const int32_t precision = s.precision;
    uint64_t magnitude = raw;
    if ((flags & ConvSigned) && static_cast<int64_t>(raw) < 0) {
        flags |= ValueNegative;
        magnitude = 0 - raw;
    }
    if (!(flags & Arg64Mask)) {
        magnitude &= 0xffffffffu;
    }
    if (magnitude == 0) {
        s.prefixLen = 0;  // no "0x" in front of a zero
    }
    char *end = s.WorkEnd();
    char *t = WriteDigits(end, magnitude, s.radix, s.digits);
    ApplyPrecision(flags, precision, end, t);
    s.text = t;
    s.textLen = static_cast<int32_t>(end - t);
    SetSign(s, flags);
    if ((flags & ConvPointer) && raw == 0) {
        s.text = NullPointerText;
        s.textLen = static_cast<int32_t>(sizeof(NullPointerText) - 1);
        flags &= ~FlagZero;
    }
    s.flags = flags;
}

}  // namespace kel
