// SPDX-License-Identifier: Apache-2.0
// The general steps of the integer conversions: precision, the "+" and " "
// signs, "%#o", and every length modifier.
#include "convert_int.h"

#include <cstdint>

namespace kel {
namespace {

constexpr int32_t MaxIntegerPrecision = WorkBufferSize;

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

// Zeros for the precision (a precision clears "0"), at least one digit
// without one, and the leading zero of "%#o".
char *ApplyPrecision(uint32_t &flags, int32_t precision, bool octalZero, const char *end, char *t)
{
    int32_t minimum = 1;
    if (precision >= 0) {
        flags &= ~FlagZero;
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

}  // namespace

OutputWindow PutNullPointer(OutputWindow out, int32_t fieldWidth, uint32_t flags)
{
    Field f;
    f.text = NullPointerText;
    f.textLen = static_cast<int32_t>(sizeof(NullPointerText) - 1);
    PutField(out, f, fieldWidth, flags & ~FlagZero);
    return out;
}

// Every step of an integer conversion other than "p", in order, then the
// field; a precision clears "0" from the flags that it is stored with.
OutputWindow ConvertIntegerSteps(FormatCall &call, OutputWindow out, const Directive &d, char conv)
{
    const IntegerForm form = IntegerFormOf(static_cast<unsigned char>(conv));
    uint32_t flags = d.flags;
    const IntegerValue value = ReadIntegerArgument(flags, form.isSigned, *call.args);
    char *const end = call.WorkEnd();
    const bool wide = (flags & Arg64Mask) != 0;
    char *t = value.magnitude != 0 ? WriteDigits(end, value.magnitude, form, wide) : end;
    const bool octalZero = form.radix == 8 && (flags & FlagAlt) != 0;
    if (d.precision >= 0 || t == end || octalZero) {
        t = ApplyPrecision(flags, d.precision, octalZero, end, t);
    }
    Field f;
    f.text = t;
    f.textLen = static_cast<int32_t>(end - t);
    if (form.isSigned) {
        SetSign(f, SignOf(flags, value.negative));
    } else if (form.radix == 16 && (flags & FlagAlt) != 0 && value.magnitude != 0) {
        SetHexPrefix(f, form.upper);
    }
    PutField(out, f, d.fieldWidth, flags);
    return out;
}

}  // namespace kel
