// SPDX-License-Identifier: Apache-2.0
// Floating-point conversions: "e" "E" "f" "F" "g" "G". The C library's
// vsprintf formats the value from a copy of the directive into a result
// buffer sized for the longest text the directive can produce; the text is
// then stored through the output window as it stands: the C library has
// already applied the width and the flags.
#include "convert_float.h"

// The C library that reads the directive copies: glibc, or another one
// (bionic, musl) that reads only the C standard's length modifiers of these
// conversions. KEL_TEST_BIONIC_BRANCHES builds bionic's branches on glibc,
// so that a test program runs them here.
#if defined(__GLIBC__) && !defined(__BIONIC__) && !defined(KEL_TEST_BIONIC_BRANCHES)
#define KEL_GLIBC_PRINTF 1
#else
#define KEL_GLIBC_PRINTF 0
#endif

#include <cfloat>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if KEL_GLIBC_PRINTF
#include <langinfo.h>
#else
#include <clocale>
#endif

#include "conversions.h"
#include "digits.h"
#include "field.h"

namespace kel {

namespace {

// A copy of the list at `from`, standing where it stands, for the C library.
// va_copy copies the record in blocks (x86-64: 16 and 8 bytes; arm64: two of
// 16), and right after va_start or a va_arg the record's fields may still be
// in flight as the narrower stores that wrote them, from which such a load
// cannot take its data: it waits for them to reach the cache. Here each
// field is read with a load of its own size (volatile, so that no two are
// merged into a wider load) and the copy is stored in 16-byte blocks, which
// the C library's own copy of the list (glibc's vfprintf makes one; arm64
// passes the list as a copy) reads whole. Elsewhere: va_copy, and va_end
// through EndListCopy.
using Words = uint64_t __attribute__((vector_size(16)));
inline void CopyList(va_list &to, va_list &from)
{
#if defined(__x86_64__)
    // gp_offset and fp_offset (4 bytes each), overflow_arg_area, reg_save_area.
    static_assert(sizeof(va_list) == 24, "the x86-64 list record");
    const volatile uint32_t *offsets = reinterpret_cast<const volatile uint32_t *>(&from[0]);
    const volatile uint64_t *areas = reinterpret_cast<const volatile uint64_t *>(&from[0]) + 1;
    const Words head = {offsets[0] | static_cast<uint64_t>(offsets[1]) << 32, areas[0]};
    const uint64_t tail = areas[1];
    char *d = reinterpret_cast<char *>(&to[0]);
    std::memcpy(d, &head, sizeof head);
    std::memcpy(d + sizeof head, &tail, sizeof tail);
#elif defined(__aarch64__) && !defined(__APPLE__)
    // __stack, __gr_top, __vr_top (8 bytes each), __gr_offs and __vr_offs (4).
    static_assert(sizeof(va_list) == 32, "the AAPCS64 list record");
    const volatile uint64_t *tops = reinterpret_cast<const volatile uint64_t *>(&from);
    const volatile uint32_t *offsets = reinterpret_cast<const volatile uint32_t *>(&from) + 6;
    const Words head = {tops[0], tops[1]};
    const Words tail = {tops[2], offsets[0] | static_cast<uint64_t>(offsets[1]) << 32};
    char *d = reinterpret_cast<char *>(&to);
    std::memcpy(d, &head, sizeof head);
    std::memcpy(d + sizeof head, &tail, sizeof tail);
#else
    va_copy(to, from);
#endif
}
inline void EndListCopy(va_list &copy)
{
#if !defined(__x86_64__) && !(defined(__aarch64__) && !defined(__APPLE__))
    va_end(copy);
#else
    (void)copy;  // a record of plain fields: nothing to end
#endif
}

}  // namespace

// Where va_list is a record passed as a copy (arm64), the copy that the call
// of vsprintf makes is of CopyList's, stored in 16-byte blocks, rather than
// of the list that va_start has just stored field by field.
int KelFormatFloat(char *dest, const char *format, ...)
{
    va_list list;
    va_start(list, format);
    va_list copy;
    // cppcheck-suppress va_list_usedBeforeStarted ; CopyList fills the list as va_copy would
    CopyList(copy, list);
    // cppcheck-suppress va_list_usedBeforeStarted ; CopyList fills the list as va_copy would
    const int n = std::vsprintf(dest, format, copy);
    // cppcheck-suppress va_list_usedBeforeStarted ; CopyList fills the list as va_copy would
    EndListCopy(copy);
    va_end(list);
    return n;
}

namespace {

// Scratch of one floating-point conversion, in the frame of the conversion.
struct FloatWorkArea {
    char specBuffer[16];   // copy of a directive shorter than 16 characters
    char *spec;            // the copy in use: specBuffer or heapSpec
    char *heapSpec;        // heap copy of a directive of 16 characters or more
    char *heapResult;      // heap result buffer over WorkBufferSize bytes
    int32_t resultSize;    // size of the result buffer in use
};

constexpr int32_t DefaultPrecision = 6;
// Bytes added to the precision for the result buffer of a double and of a
// long double. The longest text that a precision p gives is that of "%f":
// a sign, every digit of the integer part (DBL_MAX_10_EXP + 1 = 309 for a
// double, 4933 for an x87 or binary128 long double), the decimal point, p
// digits and the NUL; "e" and "g" texts are shorter. The two values are the
// library's from its first release and leave 39 and 38 bytes to spare; they
// decide which directives take a heap block and of what size, so they stay.
constexpr int32_t DoubleSizeExtra = 351;
constexpr int32_t LongDoubleSizeExtra = 4974;
constexpr int32_t LongestFixedText(int32_t integerDigits) { return 1 + integerDigits + 1 + 1; }
static_assert(DoubleSizeExtra >= LongestFixedText(DBL_MAX_10_EXP + 1), "a double's text fits");
static_assert(LDBL_MAX_10_EXP <= 4932 && LongDoubleSizeExtra >= LongestFixedText(4932 + 1),
              "a long double's text fits");
// Bytes added to a field width that the computed size does not exceed.
constexpr int32_t WidthSizeExtra = 2;
// Largest result buffer that the precision alone may ask for: a tenth of
// INT32_MAX, less WidthSizeExtra. The precision limits follow from it, so
// that neither type asks for more.
constexpr int32_t PrecisionResultMax = INT32_MAX / 10 - WidthSizeExtra;
constexpr int32_t DoublePrecisionLimit = PrecisionResultMax - DoubleSizeExtra;
constexpr int32_t LongDoublePrecisionLimit = PrecisionResultMax - LongDoubleSizeExtra;
static_assert(DoublePrecisionLimit == 214748011 && LongDoublePrecisionLimit == 214743388,
              "precision limits");
// The C library may print the directive back as literal text instead (glibc
// for modifier sequences it does not know, "%hhhf" or "%wf"): the directive
// with its "%", flags, width, precision and conversion written out anew, the
// numbers of "*" arguments among them, takes at most 27 characters more than
// the directive. With the NUL, 28 bytes more.
constexpr int32_t LiteralSizeExtra = 28;
constexpr size_t SpecBufferChars = sizeof(FloatWorkArea::specBuffer) - 1;
static_assert(SpecBufferChars == 15, "directives up to 15 characters stay in specBuffer");

bool IsLongDouble(const Directive &s) { return (s.flags & SizeLongDouble) != 0; }

ptrdiff_t ModifierChars(const Directive &d) { return d.text.modifiers != 0 ? d.text.length - 1 - d.text.modifiers : 0; }

// Whether the C library would read the directive's text otherwise than the
// engine did: a flag after the width ("%5-12f"), or a "*" whose value the
// engine did not keep as it stands (digits after it, "%*5f").
bool ReadOtherwise(const Directive &d)
{
    return d.text.flagAfterWidth || ((d.text.stars & StarWidth) != 0 && d.text.widthFromArg == 0) ||
           ((d.text.stars & StarPrecision) != 0 && d.text.precisionFromArg == 0);
}

#if KEL_GLIBC_PRINTF
// The bits that the length modifiers set.
constexpr uint32_t SizeBits = SizeLong | SizeShort | SizeLongDouble | WideText | SizeLongLong |
                              SizeChar | SizeInt64 | SizePtrdiff | SizeSizeT | SizeIntmax;

// The length modifiers as written, the digits of "I64" and "I32" among them:
// from the first one up to the conversion character.
const char *Modifiers(const Directive &d)
{
    return d.text.start + (d.text.modifiers != 0 ? d.text.modifiers : d.text.length - 1);
}

// Writes the modifiers for the C library and the conversion character, and
// a NUL, at `out`: glibc reads the modifiers as written.
void PutLibcModifiers(const Directive &s, char *out)
{
    const size_t modLen = static_cast<size_t>(ModifierChars(s));
    std::memcpy(out, Modifiers(s), modLen + 1);  // the modifiers and the conversion character
    out[modLen + 1] = '\0';
}
// glibc reads an "I" right after the "%" and the flags as its flag for the
// locale's alternative output digits, which can take several bytes each
// (Persian digits take two in UTF-8): the text would outgrow a result buffer
// sized for one byte per digit. The copy leaves such an "I" out; glibc reads
// the rest as before ("%I64f" is "%64f" to it) and prints ASCII digits.
// Read before the precision is adjusted: with no width and no precision,
// the first modifier follows the flags.
bool DropsLocaleDigitsFlag(const Directive &d)
{
    return d.text.modifiers != 0 && !ReadOtherwise(d) && d.fieldWidth == 0 && d.text.widthFromArg == 0 &&
           d.precision == -1 && d.text.precisionFromArg == 0 && d.text.start[d.text.modifiers] == 'I';
}

// glibc parses flags, one width, an optional precision and then exactly one
// of its length modifiers. "L", "q" and "ll" make the value a long double,
// "h", "hh", "l", "j", "z", "Z" and "t" leave it a double. Any other
// sequence ("w", "N", "hl", "lL", "I64" after a width) makes the directive
// literal text that reads no value. The copy holds the modifiers as written,
// after the "I64" or "I32" whose "I" it left out (glibc takes the digits for
// the width).
FloatArg LibcValueType(const Directive &d, bool digitsFlag)
{
    uint32_t size = d.flags & SizeBits;
    ptrdiff_t n = ModifierChars(d);
    if (digitsFlag) {
        size &= ~SizeInt64;
        n -= 3;
    }
    switch (n) {
    case 0: return FloatArg::Double;
    case 1:  // "L" or "q"; "w" and "N" are no modifiers to glibc
        if ((size & SizeLongDouble) != 0) {
            return FloatArg::LongDouble;
        }
        return (size & ~WideText) != 0 ? FloatArg::Double : FloatArg::Nothing;
    case 2:  // "ll" and "hh" are the only pairs that set one bit alone
        if (size == SizeLongLong) {
            return FloatArg::LongDouble;
        }
        return size == SizeChar ? FloatArg::Double : FloatArg::Nothing;
    default: return FloatArg::Nothing;
    }
}
#else
bool DropsLocaleDigitsFlag(const Directive &) { return false; }  // no such flag

// bionic and musl read the C standard's modifiers of these conversions, and
// not all of them much else: musl's vsprintf refuses every modifier but "l"
// and "L" (the directive would print nothing); bionic's vfprintf (Android 14
// on) reads "w" as the start of "w8", "w16", "w32", "w64" or "wf" with those
// sizes and aborts the process on any other, which is every "w" the engine
// lets through ("%wf", "%5wf", "%lwf", "%whf"), and prints "I", "N" and "Z"
// back as text. So the copy holds the one modifier of the type that the
// library reads the value in: "L" for a long double ("L" and "q"), none for
// a double. Writes it, the conversion character and a NUL at `out`.
void PutLibcModifiers(const Directive &s, char *out)
{
    if (IsLongDouble(s)) {
        *out++ = 'L';
    }
    out[0] = s.text.start[s.text.length - 1];
    out[1] = '\0';
}
// The copy holds "L" exactly for a long double.
FloatArg LibcValueType(const Directive &d, bool)
{
    return IsLongDouble(d) ? FloatArg::LongDouble : FloatArg::Double;
}
#endif

// Bytes that the locale's decimal point takes beyond one: 0 in the C locale,
// 1 for U+066B in UTF-8 (ps_AF). A number holds at most one decimal point,
// and the C library counts it as one character of the field width, so the
// longest text of a directive is the C locale's plus these bytes. Nothing
// else that these directives can print depends on the locale: the grouping
// flag "'" is no flag of the engine and the digits flag "I" is left out of
// the copy.
int32_t DecimalPointExtra()
{
#if KEL_GLIBC_PRINTF
    const char *point = nl_langinfo(RADIXCHAR);  // the calling thread's LC_NUMERIC
#else
    const char *point = std::localeconv()->decimal_point;
#endif
    if (point[0] == '\0' || point[1] == '\0') {
        return 0;
    }
    const size_t n = std::strlen(point);
    return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n - 1);
}

int32_t PrecisionLimit(const Directive &s)
{
    return IsLongDouble(s) ? LongDoublePrecisionLimit : DoublePrecisionLimit;
}

// Size of a result buffer that holds the longest text of the directive and
// its NUL, with `pointExtra` bytes more for a long decimal point. 0 when the
// field width or the directive is too large for that size to be a signed
// 32-bit count (the width plus 2 would pass INT32_MAX).
int32_t ResultSize(const Directive &s, int32_t pointExtra)
{
    int32_t size = s.precision + (IsLongDouble(s) ? LongDoubleSizeExtra : DoubleSizeExtra);
    if (s.fieldWidth >= size) {
        if (s.fieldWidth > INT32_MAX - WidthSizeExtra) {
            return 0;
        }
        size = s.fieldWidth + WidthSizeExtra;
    }
    if (s.text.length > INT32_MAX - LiteralSizeExtra) {
        return 0;
    }
    const int32_t literal = static_cast<int32_t>(s.text.length) + LiteralSizeExtra;
    if (literal > size) {
        size = literal;
    }
    if (size > INT32_MAX - pointExtra) {
        return 0;
    }
    return size + pointExtra;
}

// The work buffer up to WorkBufferSize bytes, a heap block above; null when
// the heap grants none.
char *TakeResultBuffer(FormatCall &call, FloatWorkArea *area)
{
    if (area->resultSize <= WorkBufferSize) {
        return call.workBuffer;
    }
    area->heapResult = static_cast<char *>(std::malloc(static_cast<size_t>(area->resultSize)));
    return area->heapResult;
}

// Room for a copy of `chars` characters and its NUL: specBuffer up to 15
// characters, a heap block from 16.
bool TakeSpecStorage(FloatWorkArea *area, size_t chars)
{
    if (chars <= SpecBufferChars) {
        area->spec = area->specBuffer;
        return true;
    }
    area->heapSpec = static_cast<char *>(std::malloc(chars + 1));
    area->spec = area->heapSpec;
    return area->heapSpec != nullptr;
}

// "-" wins over "0": the "0" of a left-justified field is left out of the
// copy (glibc zero-fills on the right for some spellings, "%0*he" with -20).
bool LeftWithZero(const Directive &s)
{
    return (s.flags & (FlagLeft | FlagZero)) == (FlagLeft | FlagZero);
}

// Removes every "0" among the flags that follow the "%" of `copy` (the copy
// keeps its storage, so its heap request is the same as with them).
void LeaveOutZeroFlags(char *copy)
{
    char *out = copy + 1;
    const char *p = copy + 1;
    for (; FlagBitOf(*p) != 0; ++p) {
        if (*p != '0') {
            *out++ = *p;
        }
    }
    std::memmove(out, p, std::strlen(p) + 1);  // the NUL moves too
}

// Decimal digits of a width or precision, which are never negative here.
size_t DecimalLength(int32_t v)
{
    return static_cast<size_t>(DecimalDigitCount(static_cast<uint32_t>(v)));
}
char *PutNumber(char *p, int32_t v) { return PutDecimal(p, static_cast<uint32_t>(v)); }

// Writes "%", the flags, the width and the precision as the engine holds
// them, then the modifiers for the C library and the conversion, and a NUL.
// The "0" of a left-justified field is left out.
void WriteRebuilt(const Directive &s, char *out)
{
    const uint32_t flags = LeftWithZero(s) ? s.flags & ~FlagZero : s.flags;
    *out++ = '%';
    for (const auto &f : FlagRows) {
        if ((flags & f.bit) != 0) {
            *out++ = f.c;
        }
    }
    if (s.fieldWidth > 0) {
        out = PutNumber(out, s.fieldWidth);
    }
    *out++ = '.';
    out = PutNumber(out, s.precision);
    PutLibcModifiers(s, out);
}

// A directive that the C library would not read as the engine did (a flag
// after the width, digits after a "*") is handed over rebuilt in the order
// the C library knows, with no "*" at all: "%*5f" with the argument -2
// becomes "%-25.6f", "%12 e" becomes "% 12.6e". No "*" argument is passed.
// The storage counts every flag the record holds, a "0" left out included.
bool RebuildDirective(const Directive &s, FloatWorkArea *area)
{
    size_t chars = 1 + (s.fieldWidth > 0 ? DecimalLength(s.fieldWidth) : 0) + 1 +
                   DecimalLength(s.precision) + static_cast<size_t>(ModifierChars(s)) + 1;
    for (const auto &f : FlagRows) {
        chars += (s.flags & f.bit) != 0 ? 1 : 0;
    }
    if (!TakeSpecStorage(area, chars)) {
        return false;
    }
    WriteRebuilt(s, area->spec);
    return true;
}

// Copies the directive `d` of `len` characters and a NUL to `spec`.
void CopyAsWritten(char *spec, const char *d, size_t len)
{
    if (len <= SpecBufferChars) {
        CopySmallBlock(spec, d, len);
    } else {
        std::memcpy(spec, d, len);
    }
    spec[len] = '\0';
}

// The copy for the C library: the directive as written (with the modifiers
// for the C library), into specBuffer or a heap block chosen by its length,
// without the "I" that glibc would read as its digits flag (`digitsFlag`)
// and without the "0" of a left-justified field; or, for a directive that
// the C library would read otherwise, rebuilt.
bool CopyDirective(const Directive &s, bool digitsFlag, FloatWorkArea *area)
{
    if (ReadOtherwise(s)) {
        return RebuildDirective(s, area);
    }
    const size_t len = static_cast<size_t>(s.text.length);
    if (!TakeSpecStorage(area, len)) {
        return false;
    }
    CopyAsWritten(area->spec, s.text.start, len);
#if !KEL_GLIBC_PRINTF
    if (s.text.modifiers != 0) {
        PutLibcModifiers(s, area->spec + s.text.modifiers);  // never longer than as written
    }
#endif
    if (digitsFlag) {
        char *i = area->spec + s.text.modifiers;
        std::memmove(i, i + 1, len - static_cast<size_t>(s.text.modifiers));  // the NUL moves too
    }
    if (LeftWithZero(s)) {
        LeaveOutZeroFlags(area->spec);
    }
    return true;
}

long double TakeValue(FormatCall &call, const Directive &s)
{
    if (IsLongDouble(s)) {
        return va_arg(*call.args, long double);
    }
    return va_arg(*call.args, double);  // exact as a long double
}

// Calls KelFormatFloat with the "*" arguments that a copy as written holds
// (a rebuilt copy holds none): the width (negated for a left-justified
// field), then the adjusted precision, then the value as a T.
template <typename T>
int CallFormatter(const Directive &s, char *dest, const char *spec, T value)
{
    const int width = (s.flags & FlagLeft) != 0 ? -s.fieldWidth : s.fieldWidth;
    const bool passWidth = s.text.widthFromArg != 0 && !ReadOtherwise(s);
    const bool passPrecision = s.text.precisionFromArg != 0 && !ReadOtherwise(s);
    if (passWidth && passPrecision) {
        return KelFormatFloat(dest, spec, width, s.precision, value);
    }
    if (passWidth) {
        return KelFormatFloat(dest, spec, width, value);
    }
    if (passPrecision) {
        return KelFormatFloat(dest, spec, s.precision, value);
    }
    return KelFormatFloat(dest, spec, value);
}

// Hands the value over in the type that the C library reads for the copy,
// which is not always the type it was read in ("%llf" takes a double from
// the caller but glibc reads a long double for it).
int FormatValue(const Directive &s, char *dest, const char *spec, bool digitsFlag,
                long double value)
{
    switch (LibcValueType(s, digitsFlag)) {
    case FloatArg::LongDouble: return CallFormatter<long double>(s, dest, spec, value);
    case FloatArg::Double: return CallFormatter<double>(s, dest, spec, static_cast<double>(value));
    case FloatArg::Nothing: break;  // literal text: the value is passed but not read
    }
    if (IsLongDouble(s)) {
        return CallFormatter<long double>(s, dest, spec, value);
    }
    return CallFormatter<double>(s, dest, spec, static_cast<double>(value));
}

// Only the blocks that were granted go back to the heap: the result block
// first, then the copy.
void ReleaseBlocks(FloatWorkArea *area)
{
    if (area->heapResult != nullptr) {
        std::free(area->heapResult);
    }
    if (area->heapSpec != nullptr) {
        std::free(area->heapSpec);
    }
    area->spec = nullptr;
    area->heapSpec = nullptr;
    area->heapResult = nullptr;
    area->resultSize = 0;
}

// Stores vsprintf's result `n` from the result buffer `text` of `resultSize`
// bytes: the text when the count is one the buffer can hold, nothing
// otherwise. The text is stored as one run, which leaves the destination and
// the window as storing it character by character would, the cut included.
__attribute__((noinline)) OutputWindow StoreResult(OutputWindow out, const char *text, int n,
                                                     int32_t resultSize)
{
    Field f;
    f.text = text;
    f.textLen = (n >= 0 && n < resultSize) ? n : 0;
    return PutTextField(out, f, 0, 0);  // the C library has applied the width and the flags
}

// The longest text of a plain directive (its NUL included) whose value is
// below SmallValueLimit in magnitude, or not finite: a sign, at most 17
// integer digits (16, and one more from rounding up), the decimal point, the
// precision's digits and an exponent of at most 5 characters ("e+308"),
// whichever of "e", "f" and "g" the directive is; or the field width.
constexpr double SmallValueLimit = 1e16;
constexpr int32_t SmallValueText(int32_t fieldWidth, int32_t precision)
{
    const int32_t text = 1 + 17 + 1 + precision + 5 + 1;
    return fieldWidth + 1 > text ? fieldWidth + 1 : text;
}

// Whether a directive whose precision has been adjusted to `precision` is
// plain: flags, width digits and precision digits only (so a double, no "*"
// and a copy as written), keeping its "0", fitting specBuffer, and with a
// result that fits the work buffer with `pointExtra` bytes of decimal point.
// Its result size is then precision + DoubleSizeExtra + pointExtra: the
// width stays below precision + DoubleSizeExtra, the directive's length +
// LiteralSizeExtra far below.
bool IsPlain(const Directive &d, int32_t precision, int32_t pointExtra)
{
    return d.text.plain && static_cast<size_t>(d.text.length) <= SpecBufferChars &&
           precision <= WorkBufferSize - DoubleSizeExtra - pointExtra &&
           d.fieldWidth < precision + DoubleSizeExtra && !LeftWithZero(d);
}

}  // namespace

// A plain directive (IsPlain) is copied as written and handed to vsprintf
// with a copy of the call's own argument list standing at the value, rather
// than the value through the variadic KelFormatFloat, whose va_start saves
// every argument register; the call's list is then moved past the value.
// Any other directive goes through the general steps: the limits, the heap
// blocks and the rewrites of the copy. A dropped directive (precision above
// its limit, a size that cannot be counted, a heap block refused) produces
// no text and no error; it still takes its value, so that every later
// directive reads its own.
OutputWindow ConvertFloat(FormatCall &call, OutputWindow out, Directive &d, const char *conversion)
{
    // Only this family reads the directive's own text, which ends here.
    d.text.length = conversion - d.text.start + 1;
    const char conv = *conversion;
    // No precision (or a negative one) becomes 6; "g" and "G" make 0 into 1.
    int32_t precision = d.precision;
    if (precision < 0) {
        precision = DefaultPrecision;
    } else if (precision == 0 && (conv == 'g' || conv == 'G')) {
        precision = 1;
    }
    const ErrnoKeeper keepErrno;  // malloc and vsprintf may set it
    const int32_t pointExtra = DecimalPointExtra();
    FloatWorkArea area;  // its spec buffer only, on the plain branch
    if (IsPlain(d, precision, pointExtra)) {
        va_list atValue;
        // cppcheck-suppress va_list_usedBeforeStarted ; CopyList fills the list as va_copy would
        CopyList(atValue, *call.args);
        // A double: the directive has no modifier. Read as one, not through
        // TakeValue's long double, which is a software type on arm64.
        const double value = va_arg(*call.args, double);
        const size_t len = static_cast<size_t>(d.text.length);  // at most SpecBufferChars
        CopySmallBlock(area.specBuffer, d.text.start, len);
        area.specBuffer[len] = '\0';
        // A directive that ends the format, with room in the destination for
        // its longest text, is formatted straight into the destination: the
        // C library's NUL lands where the engine's terminating NUL goes, and
        // no copy reads back the bytes that it has just stored in pieces.
        // Below 1e16 in magnitude, or not finite, the value's text is
        // bounded by SmallValueText.
        const int32_t resultSize = precision + DoubleSizeExtra + pointExtra;
        const int32_t bound = !(std::fabs(value) >= SmallValueLimit)
                                  ? SmallValueText(d.fieldWidth, precision) + pointExtra
                                  : resultSize;
        const bool inPlace = d.text.start[d.text.length] == '\0' && out.remaining >= bound;
        char *const result = inPlace ? out.cursor : call.workBuffer;
        // cppcheck-suppress va_list_usedBeforeStarted ; CopyList fills the list as va_copy would
        const int n = std::vsprintf(result, area.specBuffer, atValue);
        // cppcheck-suppress va_list_usedBeforeStarted ; CopyList fills the list as va_copy would
        EndListCopy(atValue);
        if (inPlace && n >= 0 && n < bound) {
            out.Commit(result + n);
            return out;
        }
        return StoreResult(out, call.workBuffer, inPlace ? -1 : n, resultSize);
    }
    // The record is adjusted where it stands rather than copied: the parse
    // stored it field by field, and a copy would read it back with wider
    // loads, which wait for those stores to reach the cache.
    area = FloatWorkArea{};
    const bool digitsFlag = DropsLocaleDigitsFlag(d);  // reads the precision as written
    d.precision = precision;
    const Directive &s = d;
    area.resultSize = ResultSize(s, pointExtra);
    char *result = nullptr;
    if (s.precision > PrecisionLimit(s) || area.resultSize == 0 ||
        (result = TakeResultBuffer(call, &area)) == nullptr || !CopyDirective(s, digitsFlag, &area)) {
        ReleaseBlocks(&area);
        TakeValue(call, s);
        return out;
    }
    const int n = FormatValue(s, result, area.spec, digitsFlag, TakeValue(call, s));
    out = StoreResult(out, result, n, area.resultSize);
    ReleaseBlocks(&area);
    return out;
}

}  // namespace kel
