// SPDX-License-Identifier: Apache-2.0
// The integer and pointer conversions: "d" "i" "u" "o" "x" "X" "p". Their
// argument reader, their shortcut and their entry are defined here, so that
// the engine runs the shortcut without a call; the general steps are in
// convert_int.cpp. The digits are built backwards in front of their end, so
// they need neither reversal nor a terminating NUL: the shortcut counts them
// first and writes them straight to their place in the destination when the
// field fits whole, and at the end of the work buffer otherwise, as the
// general steps always do; the field is stored through the window.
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
    // The 64-bit sizes are tested first so that they win over "h" and "hh";
    // "t", "z" and "j" read the same type last.
    if (f & (SizeLongLong | SizeInt64 | SizeLong)) {  // NOLINT(bugprone-branch-clone): the order above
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

// The digits of m in the form's radix in front of `end`, at least one. A
// magnitude read without a 64-bit size has 32 bits (`wide` false), which
// spares the decimal writer its 64-bit steps; a pointer, the one integer
// read as 64 bits without a size flag of the directive, is hexadecimal.
inline __attribute__((always_inline)) char *WriteDigits(char *end, uint64_t m, IntegerForm form,
                                                       bool wide)
{
    switch (form.radix) {
    case 10: return wide ? WriteDecimal(end, m) : WriteDecimal32(end, static_cast<uint32_t>(m));
    case 16: return WriteHex(end, m, form.upper);
    default: return WriteOctal(end, m);
    }
}

// How many characters WriteDigits writes for m.
inline __attribute__((always_inline)) int32_t DigitCount(uint64_t m, IntegerForm form, bool wide)
{
    switch (form.radix) {
    case 10: return wide ? DecimalDigitCount(m) : DecimalDigitCount(static_cast<uint32_t>(m));
    case 16: return HexDigitCount(m);
    default: return OctalDigitCount(m);
    }
}

// The "0x" or "0X" of a hexadecimal value other than 0 under "#".
inline void SetHexPrefix(Field &f, bool upper)
{
    f.prefixFirst = '0';
    f.prefixLast = upper ? UpperDigits[16] : LowerDigits[16];
    f.prefixLen = 2;
}

inline void SetSign(Field &f, char sign)
{
    if (sign != '\0') {
        f.prefixFirst = sign;
        f.prefixLast = sign;
        f.prefixLen = 1;
    }
}

// Whether the steps of a directive come to no more than the digits, a "-"
// for a negative value and the "0x" of a hexadecimal value other than 0:
// "p" always (a pointer is read as 64 bits and has no precision or sign; a
// "*" precision has still taken its argument), and any other conversion
// with no precision, no modifier but "l" or "ll", no "+" or " " on a signed
// conversion and no "#" on "o". The most common directives ("%d", "%lu",
// "%08x", "%p") are of this kind; the general steps cost them about a third
// more instructions.
inline bool TakesShortcut(const Directive &d, IntegerForm form)
{
    uint32_t allowed = SizeLong | SizeLongLong | FlagLeft | FlagZero;
    if (!form.isSigned) {
        allowed |= FlagPlus | FlagSpace;  // no sign to show
    }
    if (form.radix == 16) {
        allowed |= FlagAlt;
    }
    return form.pointer || (d.precision < 0 && (d.flags & ~allowed) == 0);
}

// The field of a null pointer: "(nil)", padded with spaces only.
OutputWindow PutNullPointer(OutputWindow out, int32_t fieldWidth, uint32_t flags);

// The shortcut: the digits (at least one, or "(nil)" for a null pointer),
// the "-" of a negative value, the "0x" of "%#x" and "%p"; then the field.
inline __attribute__((always_inline)) OutputWindow ConvertShortcut(FormatCall &call, OutputWindow out,
                                                                   const Directive &d,
                                                                   IntegerForm form)
{
    uint32_t flags = d.flags;
    if (form.pointer) {
        flags |= SizeInt64 | FlagAlt;
    }
    const IntegerValue value = ReadIntegerArgument(flags, form.isSigned, *call.args);
    if (form.pointer && value.magnitude == 0) {
        return PutNullPointer(out, d.fieldWidth, flags);
    }
    const bool wide = (d.flags & Arg64Mask) != 0;
    Field f;
    f.textLen = DigitCount(value.magnitude, form, wide);
    if (value.negative) {
        SetSign(f, '-');
    } else if ((flags & FlagAlt) != 0 && value.magnitude != 0) {
        SetHexPrefix(f, form.upper);
    }
    // The digits go straight to their place in the destination when the
    // field fits whole, into the work buffer otherwise.
    const FieldLayout layout = LayoutOf(f, d.fieldWidth, flags);
    if (!FieldFits(out, f, layout)) {
        PutOverflowingField(out, f, layout, WriteDigits(call.WorkEnd(), value.magnitude, form, wide));
        return out;
    }
    char *t = OpenField(out, f, layout) + f.textLen;
    WriteDigits(t, value.magnitude, form, wide);
    CloseField(out, t, layout);
    return out;
}

// The general steps, for every directive that TakesShortcut refuses.
OutputWindow ConvertIntegerSteps(FormatCall &call, OutputWindow out, const Directive &d, char conv);

// Converts the directive `d` (BareDirective for one that says nothing but
// its conversion) and stores its field: the shortcut where it applies, the
// general steps otherwise.
inline __attribute__((always_inline)) OutputWindow ConvertInteger(FormatCall &call, OutputWindow out,
                                                               const Directive &d, char conv)
{
    const IntegerForm form = IntegerFormOf(static_cast<unsigned char>(conv));
    if (!TakesShortcut(d, form)) {
        return ConvertIntegerSteps(call, out, d, conv);
    }
    return ConvertShortcut(call, out, d, form);
}

}  // namespace kel
