// SPDX-License-Identifier: Apache-2.0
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

// What the conversion character says about the value and its digits.
struct IntegerForm {
    int32_t radix;
    bool isSigned;        // "d", "i"
    bool upper;           // "X"
    bool pointer;         // "p"
};

constexpr IntegerForm FormOfConversion(char conv)
{
    switch (conv) {
    case 'd':
    case 'i': return {10, true, false, false};
    case 'o': return {8, false, false, false};
    case 'x': return {16, false, false, false};
    case 'X': return {16, false, true, false};
    case 'p': return {16, false, false, true};
    default: return {10, false, false, false};  // "u"
    }
}

// The forms by character, looked up in one step.
struct IntegerFormTable {
    IntegerForm form[128];
};
constexpr IntegerFormTable MakeIntegerForms()
{
    IntegerFormTable t{};
    for (int c = 0; c < 128; ++c) {
        t.form[c] = FormOfConversion(static_cast<char>(c));
    }
    return t;
}
constexpr IntegerFormTable IntegerForms = MakeIntegerForms();

// The value as an unsigned magnitude and a sign.
struct IntegerValue {
    uint64_t magnitude;
    bool negative;
};

// A signed value read as `raw`, sign-extended to 64 bits.
IntegerValue FromSigned(uint64_t raw)
{
    if (static_cast<int64_t>(raw) < 0) {
        return {0 - raw, true};  // unsigned: the most negative value has a magnitude too
    }
    return {raw, false};
}

// Reads the argument as the size flags say, testing them in a fixed order so
// that combinations of modifiers have one meaning ("%hld" reads 64 bits,
// "%hzd" 16 bits). Without a 64-bit size the magnitude keeps its low 32 bits.
inline __attribute__((always_inline)) IntegerValue ReadIntegerArgument(uint32_t f, bool isSigned,
                                                                      va_list &args)
{
    constexpr uint32_t AnySize = SizeLongLong | SizeInt64 | SizeLong | SizeChar | SizeShort |
                                 SizePtrdiff | SizeSizeT | SizeIntmax;
    if ((f & AnySize) == 0) {  // no length modifier: the most common directive
        if (isSigned) {
            const int v = va_arg(args, int);
            return {v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v), v < 0};
        }
        return {va_arg(args, unsigned int), false};
    }
    uint64_t raw;
    if (f & (SizeLongLong | SizeInt64 | SizeLong)) {
        raw = va_arg(args, unsigned long long);
    } else if (f & SizeChar) {
        // The low byte, as a magnitude; a signed byte of 0x80 or more is negative.
        const uint32_t b = static_cast<uint32_t>(va_arg(args, int)) & 0xffu;
        if (isSigned && b >= 0x80u) {
            return {256u - b, true};
        }
        return {b, false};
    } else if (f & SizeShort) {
        const int v = va_arg(args, int);
        raw = isSigned ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)))
                       : static_cast<uint16_t>(v);
    } else {  // "t", "z", "j"
        raw = va_arg(args, unsigned long long);
    }
    IntegerValue v = isSigned ? FromSigned(raw) : IntegerValue{raw, false};
    if (!(f & Arg64Mask)) {
        v.magnitude &= 0xffffffffu;
    }
    return v;
}

// Two characters of the pair table in front of `t`.
inline char *PutPair(char *t, const char *pairs, uint32_t index)
{
    t -= 2;
    std::memcpy(t, pairs + 2 * index, 2);
    return t;
}

// Exactly eight decimal digits of m (below 10^8, leading zeros included) in
// front of `t`, most significant pair first: m / 10^6 in 32.32 fixed point,
// rounded up, gives the first pair in the high word, and each multiplication
// of the fraction by 100 brings the next pair up. Rounding up adds less than
// 10^6 / 2^32 of a digit after the last multiplication, too little to reach
// the next digit (checked for every m below 10^8).
inline char *PutEightDigits(char *t, uint32_t m)
{
    t -= 8;
    uint64_t f = ((static_cast<uint64_t>(m) << 32) + 999999u) / 1000000u;
    for (int i = 0; i < 8; i += 2) {
        std::memcpy(t + i, &DecimalPairs.pairs[2 * (f >> 32)], 2);
        f = (f & 0xffffffffu) * 100;
    }
    return t;
}

// Decimal digits of m in front of `t`, no leading zero; nothing for 0.
inline __attribute__((always_inline)) char *WriteDecimal32(char *t, uint32_t m)
{
    if (m >= 100000000u) {
        const uint32_t high = m / 100000000u;  // 1 to 42
        t = PutEightDigits(t, m - high * 100000000u);
        m = high;
    }
    while (m >= 100) {
        const uint32_t pair = m % 100;
        m /= 100;
        t = PutPair(t, DecimalPairs.pairs, pair);
    }
    if (m >= 10) {
        t = PutPair(t, DecimalPairs.pairs, m);
    } else if (m != 0) {
        *--t = static_cast<char>('0' + m);
    }
    return t;
}

inline __attribute__((always_inline)) char *WriteDecimal(char *t, uint64_t m)
{
    while (m > 0xffffffffu) {
        const uint64_t high = m / 100000000u;
        t = PutEightDigits(t, static_cast<uint32_t>(m - high * 100000000u));
        m = high;
    }
    return WriteDecimal32(t, static_cast<uint32_t>(m));
}

// Number of decimal digits of m (1 for 0): the bit length of m gives the
// count or one more, and one comparison with a power of ten settles it.
constexpr uint32_t PowersOfTen[] = {1u,      10u,      100u,      1000u,      10000u,
                                    100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
constexpr int DecimalDigitCount(uint32_t m)
{
    const uint32_t v = m | 1u;  // 0 counts as 1; no power of ten lies between m and v
    const int bits = 32 - __builtin_clz(v);
    const int guess = (bits * 1233) >> 12;  // 1233 / 4096 is just above log10(2)
    return guess + 1 - (v < PowersOfTen[guess] ? 1 : 0);
}
static_assert(DecimalDigitCount(0) == 1 && DecimalDigitCount(9) == 1 && DecimalDigitCount(10) == 2 &&
                  DecimalDigitCount(99) == 2 && DecimalDigitCount(100) == 3 &&
                  DecimalDigitCount(999999999u) == 9 && DecimalDigitCount(1000000000u) == 10 &&
                  DecimalDigitCount(0xffffffffu) == 10,
              "digit counts");
constexpr bool DigitCountsAtEveryPowerOfTen()
{
    for (int k = 1; k < 10; ++k) {
        if (DecimalDigitCount(PowersOfTen[k] - 1) != k || DecimalDigitCount(PowersOfTen[k]) != k + 1) {
            return false;
        }
    }
    return true;
}
static_assert(DigitCountsAtEveryPowerOfTen(), "digit counts on both sides of every power of ten");

// The same for 64-bit values, from 10^0 to 10^19.
struct PowerOfTenTable {
    uint64_t power[20];
};
constexpr PowerOfTenTable MakePowersOfTen64()
{
    PowerOfTenTable t{};
    uint64_t p = 1;
    for (uint64_t &entry : t.power) {
        entry = p;
        p *= 10;  // wraps only after the last entry
    }
    return t;
}
constexpr PowerOfTenTable PowersOfTen64 = MakePowersOfTen64();
constexpr int DecimalDigitCount64(uint64_t m)
{
    const uint64_t v = m | 1u;
    const int bits = 64 - __builtin_clzll(v);
    const int guess = (bits * 1233) >> 12;
    return guess + 1 - (v < PowersOfTen64.power[guess] ? 1 : 0);
}
constexpr bool DigitCounts64AtEveryPowerOfTen()
{
    if (DecimalDigitCount64(0) != 1 || DecimalDigitCount64(UINT64_MAX) != 20) {
        return false;
    }
    for (int k = 1; k < 20; ++k) {
        const uint64_t p = PowersOfTen64.power[k];
        if (DecimalDigitCount64(p - 1) != k || DecimalDigitCount64(p) != k + 1 ||
            DecimalDigitCount64(p + 1) != k + 1) {
            return false;
        }
    }
    return true;
}
static_assert(DigitCounts64AtEveryPowerOfTen(), "64-bit digit counts around every power of ten");

// "00" to "ff" (or "FF"): hexadecimal digits two at a time.
struct HexPairTable {
    char lower[512];
    char upper[512];
};
constexpr HexPairTable MakeHexPairs()
{
    HexPairTable t{};
    for (int i = 0; i < 256; ++i) {
        t.lower[2 * i] = LowerDigits[i >> 4];
        t.lower[2 * i + 1] = LowerDigits[i & 15];
        t.upper[2 * i] = UpperDigits[i >> 4];
        t.upper[2 * i + 1] = UpperDigits[i & 15];
    }
    return t;
}
constexpr HexPairTable HexPairs = MakeHexPairs();
static_assert(HexPairs.lower[2 * 0xab] == 'a' && HexPairs.upper[2 * 0xab + 1] == 'B' &&
                  HexPairs.lower[0] == '0' && HexPairs.upper[511] == 'F',
              "hex pair table");

char *WriteHex(char *t, uint64_t m, bool upper)
{
    const char *pairs = upper ? HexPairs.upper : HexPairs.lower;
    for (; m >= 0x100; m >>= 8) {
        t = PutPair(t, pairs, static_cast<uint32_t>(m & 0xff));
    }
    if (m >= 0x10) {
        t = PutPair(t, pairs, static_cast<uint32_t>(m));
    } else if (m != 0) {
        *--t = pairs[2 * m + 1];
    }
    return t;
}

char *WriteOctal(char *t, uint64_t m)
{
    for (; m != 0; m >>= 3) {
        *--t = static_cast<char>('0' + (m & 7));
    }
    return t;
}

// Zeros for the precision (a precision clears "0" unless this is "p"), at
// least one digit without one, and the leading zero of "%#o".
char *ApplyPrecision(uint32_t &flags, int32_t precision, bool pointer, bool octalZero, char *end,
                     char *t)
{
    int32_t minimum = 1;
    if (precision >= 0) {
        if (!pointer) {
            flags &= ~FlagZero;
        }
        minimum = precision > MaxIntegerPrecision ? MaxIntegerPrecision : precision;
    }
    while (end - t < minimum) {
        *--t = '0';
    }
    if (octalZero && (t == end || *t != '0')) {
        *--t = '0';
    }
    return t;
}

// The sign of a signed conversion: "-", else "+" for "+", else " " for " ".
char SignOf(uint32_t flags, bool negative)
{
    if (negative) {
        return '-';
    }
    if (flags & FlagPlus) {
        return '+';
    }
    return (flags & FlagSpace) ? ' ' : '\0';
}

// What the steps of ConvertInteger come to for a decimal conversion with no
// precision, no "+" or " " and no modifier but "l" or "ll": the digits (at
// least one) and a "-" for a negative value. These are the most common
// directives ("%d" and the like), and the general steps cost them a third
// more instructions. False, having read nothing, for any other directive.
bool ConvertPlainDecimal(ConversionSpec &s, IntegerForm form, va_list &args)
{
    const uint32_t flags = s.flags;
    if (form.radix != 10 || s.precision >= 0 ||
        (flags & ~(SizeLong | SizeLongLong | FlagLeft | FlagZero)) != 0) {
        return false;
    }
    IntegerValue value;
    if ((flags & (SizeLong | SizeLongLong)) == 0) {
        value = ReadIntegerArgument(flags, form.isSigned, args);
    } else {
        const uint64_t raw = va_arg(args, unsigned long long);
        value = form.isSigned ? FromSigned(raw) : IntegerValue{raw, false};
    }
    char *const end = s.WorkEnd();
    char *t = WriteDecimal(end, value.magnitude);
    if (t == end) {
        *--t = '0';
    }
    s.text = t;
    s.textLen = static_cast<int32_t>(end - t);
    if (value.negative) {
        s.prefix[0] = '-';
        s.prefixLen = 1;
    }
    return true;
}

// The same for "x" and "X" with no precision and no modifier but "l" or
// "ll": the hexadecimal digits (at least one) and, with "#" and a value
// other than 0, the "0x" or "0X" prefix. "+" and " " do nothing to an
// unsigned conversion. False, having read nothing, for any other directive.
bool ConvertPlainHex(ConversionSpec &s, IntegerForm form, va_list &args)
{
    const uint32_t flags = s.flags;
    if (form.radix != 16 || form.pointer || s.precision >= 0 ||
        (flags & ~(SizeLong | SizeLongLong | FlagLeft | FlagZero | FlagAlt | FlagPlus | FlagSpace)) != 0) {
        return false;
    }
    const uint64_t m = (flags & (SizeLong | SizeLongLong)) != 0 ? va_arg(args, unsigned long long)
                                                                 : va_arg(args, unsigned int);
    char *const end = s.WorkEnd();
    char *t = WriteHex(end, m, form.upper);
    if (t == end) {
        *--t = '0';
    }
    s.text = t;
    s.textLen = static_cast<int32_t>(end - t);
    if ((flags & FlagAlt) != 0 && m != 0) {
        s.prefix[0] = '0';
        s.prefix[1] = form.upper ? UpperDigits[16] : LowerDigits[16];
        s.prefixLen = 2;
    }
    return true;
}

// Every step of an integer or pointer conversion, in order.
__attribute__((noinline)) void ConvertIntegerSteps(ConversionSpec &s, const IntegerForm form,
                                                   va_list &args)
{
    uint32_t flags = s.flags;
    int32_t precision = s.precision;
    if (form.pointer) {
        // A pointer is always read as 64 bits, shown with "0x" and no
        // precision of its own (a "*" precision has still taken its argument).
        flags |= SizeInt64 | FlagAlt;
        precision = 0;
    }
    const IntegerValue value = ReadIntegerArgument(flags, form.isSigned, args);
    char *const end = s.WorkEnd();
    char *t;
    switch (form.radix) {
    case 10: t = WriteDecimal(end, value.magnitude); break;
    case 16: t = WriteHex(end, value.magnitude, form.upper); break;
    default: t = WriteOctal(end, value.magnitude); break;
    }
    const bool octalZero = form.radix == 8 && (flags & FlagAlt) != 0;
    if (precision >= 0 || t == end || octalZero) {
        t = ApplyPrecision(flags, precision, form.pointer, octalZero, end, t);
    }
    s.text = t;
    s.textLen = static_cast<int32_t>(end - t);
    if (form.isSigned) {
        const char sign = SignOf(flags, value.negative);
        if (sign != '\0') {
            s.prefix[0] = sign;
            s.prefixLen = 1;
        }
    } else if (form.radix == 16 && (flags & FlagAlt) != 0 && value.magnitude != 0) {
        s.prefix[0] = '0';
        s.prefix[1] = form.upper ? UpperDigits[16] : LowerDigits[16];
        s.prefixLen = 2;
    }
    if (form.pointer && value.magnitude == 0) {
        s.text = NullPointerText;
        s.textLen = static_cast<int32_t>(sizeof(NullPointerText) - 1);
        flags &= ~FlagZero;
    }
    s.flags = flags;
}

}  // namespace

// What ConvertPlainDecimal makes of these directives, with no width: a "-"
// for a negative "d" or "i", then at least one digit.
char *StorePlainInt(char *d, char conv, va_list &args)
{
    const IntegerValue value = ReadIntegerArgument(0, conv != 'u', args);
    const uint32_t m = static_cast<uint32_t>(value.magnitude);
    if (value.negative) {
        *d++ = '-';
    }
    char *const end = d + DecimalDigitCount(m);
    if (WriteDecimal32(end, m) == end) {
        end[-1] = '0';
    }
    return end;
}

char *StorePlainInt64(char *d, char conv, va_list &args)
{
    const IntegerValue value = ReadIntegerArgument(SizeLong, conv != 'u', args);
    if (value.negative) {
        *d++ = '-';
    }
    char *const end = d + DecimalDigitCount64(value.magnitude);
    if (WriteDecimal(end, value.magnitude) == end) {
        end[-1] = '0';
    }
    return end;
}

char *StorePlainPointer(char *d, va_list &args)
{
    // What ConvertIntegerSteps makes of "%p" with no flag or width: "0x" and
    // the hexadecimal digits, or the null text.
    const uint64_t value = va_arg(args, unsigned long long);
    if (value == 0) {
        std::memcpy(d, NullPointerText, sizeof(NullPointerText) - 1);
        return d + sizeof(NullPointerText) - 1;
    }
    d[0] = '0';
    d[1] = LowerDigits[16];
    char *const end = d + 2 + (64 - __builtin_clzll(value) + 3) / 4;
    WriteHex(end, value, false);
    return end;
}

void ConvertInteger(FormatCall &call, char conv)
{
    ConversionSpec &s = call.spec;
    const IntegerForm form = IntegerForms.form[static_cast<unsigned char>(conv) & 0x7f];
    if (!ConvertPlainDecimal(s, form, call.args) && !ConvertPlainHex(s, form, call.args)) {
        ConvertIntegerSteps(s, form, call.args);
    }
}

}  // namespace kel
