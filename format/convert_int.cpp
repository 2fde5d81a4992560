// Integer and pointer conversions: "d" "i" "u" "o" "x" "X" "p". The digits
// are built backwards from the end of the work buffer, so they need neither
// reversal nor a terminating NUL; the field is stored through the window.
#include <cstdint>

#include "conversions.h"
#include "digits.h"
#include "field.h"
#include "parse_tables.h"

namespace kel {
namespace {

constexpr int32_t MaxIntegerPrecision = WorkBufferSize;
constexpr char NullPointerText[] = "(nil)";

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

// The digits of m in the form's radix in front of `end`; none for 0.
inline __attribute__((always_inline)) char *WriteDigits(char *end, uint64_t m, IntegerForm form)
{
    switch (form.radix) {
    case 10: return WriteDecimal(end, m);
    case 16: return WriteHex(end, m, form.upper);
    default: return WriteOctal(end, m);
    }
}

// The "0x" or "0X" of a hexadecimal value other than 0 under "#".
void SetHexPrefix(Field &f, bool upper)
{
    f.prefix[0] = '0';
    f.prefix[1] = upper ? UpperDigits[16] : LowerDigits[16];
    f.prefixLen = 2;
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

void SetSign(Field &f, char sign)
{
    if (sign != '\0') {
        f.prefix[0] = sign;
        f.prefixLen = 1;
    }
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

// Whether the general steps come to no more than the digits (at least one),
// a "-" for a negative value and the "#" prefix of "x" and "X": no
// precision, no modifier but "l" or "ll", no "+" or " " on a signed
// conversion, no "#" on "o", and not "p". The most common directives ("%d",
// "%lu", "%08x") are of this kind; the general steps cost them about a third
// more instructions.
bool TakesShortcut(const Directive &d, IntegerForm form)
{
    uint32_t allowed = SizeLong | SizeLongLong | FlagLeft | FlagZero;
    if (!form.isSigned) {
        allowed |= FlagPlus | FlagSpace;  // no sign to show
    }
    if (form.radix == 16) {
        allowed |= FlagAlt;
    }
    return d.precision < 0 && !form.pointer && (d.flags & ~allowed) == 0;
}

// The shortcut's field.
inline __attribute__((always_inline)) void ConvertShortcut(FormatCall &call, const Directive &d,
                                                           IntegerForm form, Field &f)
{
    const IntegerValue value = ReadIntegerArgument(d.flags, form.isSigned, call.args);
    char *const end = call.WorkEnd();
    char *t = WriteDigits(end, value.magnitude, form);
    if (t == end) {
        *--t = '0';
    }
    f.text = t;
    f.textLen = static_cast<int32_t>(end - t);
    if (value.negative) {
        SetSign(f, '-');
    } else if ((d.flags & FlagAlt) != 0 && value.magnitude != 0) {
        SetHexPrefix(f, form.upper);
    }
}

// Every step of an integer or pointer conversion, in order; the flags that
// the field is stored with (a precision, or a null pointer, clears "0").
__attribute__((noinline)) uint32_t ConvertSteps(FormatCall &call, const Directive &d,
                                                IntegerForm form, Field &f)
{
    uint32_t flags = d.flags;
    int32_t precision = d.precision;
    if (form.pointer) {
        // A pointer is always read as 64 bits, shown with "0x" and no
        // precision of its own (a "*" precision has still taken its argument).
        flags |= SizeInt64 | FlagAlt;
        precision = 0;
    }
    const IntegerValue value = ReadIntegerArgument(flags, form.isSigned, call.args);
    char *const end = call.WorkEnd();
    char *t = WriteDigits(end, value.magnitude, form);
    const bool octalZero = form.radix == 8 && (flags & FlagAlt) != 0;
    if (precision >= 0 || t == end || octalZero) {
        t = ApplyPrecision(flags, precision, form.pointer, octalZero, end, t);
    }
    f.text = t;
    f.textLen = static_cast<int32_t>(end - t);
    if (form.isSigned) {
        SetSign(f, SignOf(flags, value.negative));
    } else if (form.radix == 16 && (flags & FlagAlt) != 0 && value.magnitude != 0) {
        SetHexPrefix(f, form.upper);
    }
    if (form.pointer && value.magnitude == 0) {
        f.text = NullPointerText;
        f.textLen = static_cast<int32_t>(sizeof(NullPointerText) - 1);
        flags &= ~FlagZero;
    }
    return flags;
}

}  // namespace

void ConvertInteger(FormatCall &call, OutputWindow &out, const Directive &d, char conv)
{
    const IntegerForm form = IntegerFormOf(static_cast<unsigned char>(conv));
    Field f;
    uint32_t flags = d.flags;
    if (TakesShortcut(d, form)) {
        ConvertShortcut(call, d, form, f);
    } else {
        flags = ConvertSteps(call, d, form, f);
    }
    PutField(out, f, d.fieldWidth, flags);
}

}  // namespace kel
