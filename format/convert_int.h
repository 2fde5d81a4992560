// SPDX-License-Identifier: Apache-2.0
// The integer and pointer conversions: "d" "i" "u" "o" "x" "X" "p". Their
// argument reader and their one converter are defined here, so that the
// engine runs the converter without a call. The digits are counted first and
// built backwards in front of their end, so they need neither reversal nor a
// terminating NUL: straight at their place in the destination when the field
// fits whole, at the end of the work buffer otherwise.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "conversions.h"
#include "digits.h"
#include "field.h"
#include "parse_tables.h"

namespace kel {

inline constexpr char NullPointerText[] = "(nil)";

// The value as an unsigned magnitude and a sign.
struct IntegerValue {
    uint64_t magnitude;
    bool negative;
};

// A signed value read as `raw`, sign-extended to 64 bits.
inline IntegerValue FromSigned(uint64_t raw)
{
    if (static_cast<int64_t>(raw) < 0) {
        return {0 - raw, true};  // unsigned: the most negative value has a magnitude too
    }
    return {raw, false};
}

// Reads the argument of the size class that the parse decided. Without a
// 64-bit size the magnitude has at most 32 bits.
inline __attribute__((always_inline)) IntegerValue ReadIntegerArgument(IntSize size, bool isSigned,
                                                                      va_list &args)
{
    switch (size) {
    case IntSize::Int32: break;
    case IntSize::Int64: {
        const uint64_t raw = va_arg(args, unsigned long long);
        return isSigned ? FromSigned(raw) : IntegerValue{raw, false};
    }
    case IntSize::Char: {
        // The low byte, as a magnitude; a signed byte of 0x80 or more is negative.
        const uint32_t b = static_cast<uint32_t>(va_arg(args, int)) & 0xffu;
        if (isSigned && b >= 0x80u) {
            return {256u - b, true};
        }
        return {b, false};
    }
    case IntSize::Short: {
        const uint32_t h = static_cast<uint32_t>(va_arg(args, int)) & 0xffffu;
        if (isSigned && h >= 0x8000u) {
            return {0x10000u - h, true};
        }
        return {h, false};
    }
    }
    if (isSigned) {  // no length modifier: the most common directive
        const int v = va_arg(args, int);
        return {v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v), v < 0};
    }
    return {va_arg(args, unsigned int), false};
}

// The digits of m in the form's radix in front of `end`, at least one. A
// magnitude read without a 64-bit size has 32 bits (`wide` false), which
// spares the decimal writer its 64-bit steps; a pointer, the one integer
// read as 64 bits without a size flag of the directive, is hexadecimal.
inline __attribute__((always_inline)) char *WriteDigits(char *end, uint64_t m, unsigned radix,
                                                       bool upper, bool wide)
{
    switch (radix) {
    case 10: return wide ? WriteDecimal(end, m) : WriteDecimal32(end, static_cast<uint32_t>(m));
    case 16: return WriteHex(end, m, upper);
    default: return WriteOctal(end, m);
    }
}

// How many characters WriteDigits writes for m.
inline __attribute__((always_inline)) int32_t DigitCount(uint64_t m, unsigned radix, bool wide)
{
    switch (radix) {
    case 10: return wide ? DecimalDigitCount(m) : DecimalDigitCount(static_cast<uint32_t>(m));
    case 16: return HexDigitCount(m);
    default: return OctalDigitCount(m);
    }
}

// The "0x" or "0X" of a hexadecimal value other than 0 under "#".
inline void SetHexPrefix(Field &f, bool upper)
{
    f.SetPrefix('0', upper ? UpperDigits[16] : LowerDigits[16], 2);
}

inline void SetSign(Field &f, char sign)
{
    if (sign != '\0') {
        f.SetPrefix(sign, sign, 1);
    }
}

// The field of a null pointer: "(nil)", padded with spaces only.
OutputWindow PutNullPointer(OutputWindow out, int32_t fieldWidth, uint32_t flags);

// WriteDigits out of line, for a field that does not fit whole: its digits
// go into the work buffer, in front of `end`.
char *WriteDigitsBefore(char *end, uint64_t m, unsigned radix, bool upper, bool wide);

// Zeros that a precision asks for beyond the digits are at most this many
// characters with the digits.
constexpr int32_t MaxIntegerPrecision = WorkBufferSize;

// Converts the directive `d` and stores its field: the digits (none for a
// value of 0 under a precision), the precision's zeros in front of them (a
// precision clears "0"; the "0" of "%#o" is one zero more where the text
// would not start with one), the
// sign of a signed conversion ("-", else "+" for "+", else " " for " "), the
// "0x" or "0X" of a hexadecimal value other than 0 under "#" and of every
// pointer. A pointer is read as 64 bits, has no precision and no sign, and
// is "(nil)" when null. The digits go straight to their place in the
// destination when the field fits whole, into the work buffer otherwise.
#ifdef KEL_INT_OUTLINE
OutputWindow ConvertInteger(FormatCall &call, OutputWindow out, const Directive &d, char conv);
inline OutputWindow ConvertIntegerBody(FormatCall &call, OutputWindow out, const Directive &d, char conv)
#else
inline __attribute__((always_inline)) OutputWindow ConvertInteger(FormatCall &call, OutputWindow out,
                                                                  const Directive &d, char conv)
#endif
{
    // The form's fields are read one by one, so that none is kept packed.
    const IntegerForm &form = IntegerFormOf(static_cast<unsigned char>(conv));
    const unsigned radix = form.radix;
    const bool upper = form.upper;
    uint32_t flags = d.flags;
    IntSize size = d.size;
    if (form.pointer) {
        flags |= FlagAlt;
        size = IntSize::Int64;
    }
    const IntegerValue value = ReadIntegerArgument(size, form.isSigned, *call.args);
    if (form.pointer && value.magnitude == 0) {
        return PutNullPointer(out, d.fieldWidth, flags);
    }
    const bool wide = size == IntSize::Int64;
    Field f;
    f.textLen = DigitCount(value.magnitude, radix, wide);  // 0 has the one digit "0"
    if (d.precision >= 0 && !form.pointer) {
        flags &= ~FlagZero;
        const int32_t minimum = d.precision > MaxIntegerPrecision ? MaxIntegerPrecision : d.precision;
        if (value.magnitude == 0) {
            f.textLen = 0;  // under a precision 0 is its zeros alone
        }
        f.zeros = minimum > f.textLen ? minimum - f.textLen : 0;
    }
    // The "0" of "%#o" where the text would not start with one: a value's
    // first digit is not 0, and an empty text has none.
    if (radix == 8 && (flags & FlagAlt) != 0 && f.zeros == 0 &&
        (value.magnitude != 0 || f.textLen == 0)) {
        f.zeros = 1;
    }
    if (form.isSigned) {
        SetSign(f, value.negative ? '-' : (flags & FlagPlus) ? '+' : (flags & FlagSpace) ? ' ' : '\0');
    } else if (radix == 16 && (flags & FlagAlt) != 0 && value.magnitude != 0) {
        SetHexPrefix(f, upper);
    }
    // The closures hold copies, not references, so that nothing of the
    // conversion needs a place in memory; the two choices of the digits as
    // one 32-bit value, since GCC otherwise joins two bools that it stored
    // as single bytes into a 16-bit load.
    const uint64_t m = value.magnitude;
    const int32_t n = f.textLen;
    char *const work = call.WorkEnd();
    const uint32_t style = (upper ? 1u : 0u) | (wide ? 2u : 0u);
    return PutField<true>(
        out, f, d.fieldWidth, flags,
        [m, n, radix, style](char *t) {
            if (__builtin_expect(n == 0, 0)) {
                return t;
            }
            WriteDigits(t + n, m, radix, (style & 1u) != 0, (style & 2u) != 0);
            return t + n;
        },
        [m, n, radix, style, work]() -> const char * {
            return n > 0 ? WriteDigitsBefore(work, m, radix, (style & 1u) != 0, (style & 2u) != 0) : work;
        });
}

}  // namespace kel
