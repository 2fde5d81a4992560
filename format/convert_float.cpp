// Floating-point conversions: "e" "E" "f" "F" "g" "G". The C library's
// vsprintf formats the value from a copy of the directive into a result
// buffer sized for the longest text the directive can produce; the text is
// then stored through the output window. No emission step follows: the C
// library has already applied the width and the flags.
#include "convert_float.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__) && !defined(__BIONIC__)
#include <langinfo.h>
#else
#include <clocale>
#endif

#include "engine.h"

namespace kel {

int KelFormatFloat(char *dest, const char *format, ...)
{
    va_list list;
    va_start(list, format);
    const int n = std::vsprintf(dest, format, list);
    va_end(list);
    return n;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The engine's flag characters: " " "#" "+" "-" and "0".
bool IsPlainFlag(char c)
{
    const uint8_t cls = ClassOf(c);
    return cls == FlagChar || cls == Zero;
}

bool IsOneOf(const char *m, size_t n, const char *const *list)
{
    for (; *list != nullptr; ++list) {
        if (std::strlen(*list) == n && std::memcmp(*list, m, n) == 0) {
            return true;
        }
    }
    return false;
}

// A width or precision as the C library parses it: "*" or digits.
const char *SkipCount(const char *p)
{
    if (*p == '*') {
        return p + 1;
    }
    while (IsDigit(*p)) {
        ++p;
    }
    return p;
}

}  // namespace

// Scans back over the precision, the ".", the width and the flags. Such a
// directive ("%.3f", "%-08.2e") has no "*" and no "I" to look after either,
// so its copy is handed over as written.
const char *PlainDirectiveStart(const char *conv)
{
    const char *p = conv - 1;
    if (*p == '%') {
        return p;  // "%f", "%e", "%g": the most frequent
    }
    while (IsDigit(*p)) {
        --p;
    }
    if (*p == '.') {
        --p;
        while (IsDigit(*p)) {
            --p;
        }
    }
    for (; *p != '%'; --p) {
        if (!IsPlainFlag(*p)) {
            return nullptr;
        }
    }
    return p;
}

#if defined(__GLIBC__) && !defined(__BIONIC__)
// glibc parses flags (its own "I" and "'" among them), one width, an optional
// precision and then exactly one of its length modifiers. "L", "q" and "ll"
// make the value a long double, the others leave it a double. Any other
// sequence ("w", "N", "hl", "lL", "I64" after a width, a flag after a width,
// digits after a "*") makes the directive literal text that reads no value.
FloatArg LibcValueType(const char *directive)
{
    static const char *const longDouble[] = {"L", "q", "ll", nullptr};
    static const char *const plainDouble[] = {"", "h", "hh", "l", "j", "z", "Z", "t", nullptr};
    const char *p = directive + 1;
    while (*p != '\0' && std::strchr("-+ #0'I", *p) != nullptr) {
        ++p;
    }
    p = SkipCount(p);
    if (*p == '.') {
        p = SkipCount(p + 1);
    }
    if (*p == '\0') {
        return FloatArg::Nothing;
    }
    const size_t n = std::strlen(p) - 1;  // the modifiers, without the conversion character
    if (IsOneOf(p, n, longDouble)) {
        return FloatArg::LongDouble;
    }
    return IsOneOf(p, n, plainDouble) ? FloatArg::Double : FloatArg::Nothing;
}
#else
// bionic (like the C standard) reads a long double only for "L"; every other
// directive of these conversions reads a double.
FloatArg LibcValueType(const char *directive)
{
    return std::strchr(directive, 'L') != nullptr ? FloatArg::LongDouble : FloatArg::Double;
}
#endif

namespace {

#if defined(__GLIBC__) && !defined(__BIONIC__)
// glibc reads an "I" right after the "%" and the flags as its flag for the
// locale's alternative output digits, which can take several bytes each
// (Persian digits take two in UTF-8): the text would outgrow a result buffer
// sized for one byte per digit. Without the flag glibc reads the rest of the
// copy as before ("%I64f" is "%64f" to it) and prints ASCII digits.
void DropLocaleDigitsFlag(char *copy)
{
    char *p = copy + 1;
    while (IsPlainFlag(*p)) {
        ++p;
    }
    if (*p == 'I') {
        std::memmove(p, p + 1, std::strlen(p));  // the NUL moves too
    }
}
#else
void DropLocaleDigitsFlag(char *) {}  // no such flag
#endif

constexpr int32_t DefaultPrecision = 6;
constexpr int32_t DoubleSizeExtra = 351;
constexpr int32_t LongDoubleSizeExtra = 4974;
constexpr int32_t DoublePrecisionLimit = 214748011;
constexpr int32_t LongDoublePrecisionLimit = 214743388;
constexpr int32_t WidthSizeExtra = 2;
// The C library may print the directive back as literal text instead (glibc
// for modifier sequences it does not know, "%hhhf" or "%wf"): the directive
// with its "%", flags, width, precision and conversion written out anew, the
// numbers of "*" arguments among them, takes at most 27 characters more than
// the directive. With the NUL, 28 bytes more.
constexpr int32_t LiteralSizeExtra = 28;
constexpr size_t SpecBufferChars = sizeof(FloatWorkArea::specBuffer) - 1;
static_assert(SpecBufferChars == 15, "directives up to 15 characters stay in specBuffer");

bool IsLongDouble(const ConversionSpec &s) { return (s.flags & SizeLongDouble) != 0; }

// Bytes that the locale's decimal point takes beyond one: 0 in the C locale,
// 1 for U+066B in UTF-8 (ps_AF). A number holds at most one decimal point,
// and the C library counts it as one character of the field width, so the
// longest text of a directive is the C locale's plus these bytes. Nothing
// else that these directives can print depends on the locale: the grouping
// flag "'" is no flag of the engine and the digits flag "I" is left out of
// the copy.
int32_t DecimalPointExtra()
{
#if defined(__GLIBC__) && !defined(__BIONIC__)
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

int32_t PrecisionLimit(const ConversionSpec &s)
{
    return IsLongDouble(s) ? LongDoublePrecisionLimit : DoublePrecisionLimit;
}

// Size of a result buffer that holds the longest text of the directive of
// `len` characters and its NUL, with `pointExtra` bytes more for a long
// decimal point. False when the field width or the directive is too large
// for that size to be a signed 32-bit count (the width plus 2 would pass
// INT32_MAX).
bool SizeResult(const ConversionSpec &s, size_t len, int32_t pointExtra, FloatWorkArea *area)
{
    area->resultSize = s.precision + (IsLongDouble(s) ? LongDoubleSizeExtra : DoubleSizeExtra);
    if (s.fieldWidth >= area->resultSize) {
        if (s.fieldWidth > INT32_MAX - WidthSizeExtra) {
            return false;
        }
        area->resultSize = s.fieldWidth + WidthSizeExtra;
    }
    if (len > static_cast<size_t>(INT32_MAX - LiteralSizeExtra)) {
        return false;
    }
    const int32_t literal = static_cast<int32_t>(len) + LiteralSizeExtra;
    if (literal > area->resultSize) {
        area->resultSize = literal;
    }
    if (area->resultSize > INT32_MAX - pointExtra) {
        return false;
    }
    area->resultSize += pointExtra;
    return true;
}

// The work buffer up to 512 bytes, a heap block above.
bool TakeResultBuffer(ConversionSpec &s, FloatWorkArea *area)
{
    char *buffer = s.workBuffer;
    if (area->resultSize > WorkBufferSize) {
        area->heapResult = static_cast<char *>(std::malloc(static_cast<size_t>(area->resultSize)));
        if (area->heapResult == nullptr) {
            return false;
        }
        buffer = area->heapResult;
    }
    s.text = buffer;
    return true;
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
bool LeftWithZero(const ConversionSpec &s)
{
    return (s.flags & (FlagLeft | FlagZero)) == (FlagLeft | FlagZero);
}

// Removes every "0" among the flags that follow the "%" of `copy` (the
// copy keeps its storage, so its heap request is the same as with them).
void LeaveOutZeroFlags(char *copy)
{
    char *out = copy + 1;
    const char *p = copy + 1;
    for (; IsPlainFlag(*p); ++p) {
        if (*p != '0') {
            *out++ = *p;
        }
    }
    std::memmove(out, p, std::strlen(p) + 1);  // the NUL moves too
}

// Whether a flag follows the width ("%5-12f", "%12 e", "%*-f"): the engine
// reads it as it does for every conversion, the C library not at all.
bool FlagAfterWidth(const char *d, size_t len)
{
    bool inWidth = false;
    for (size_t i = 1; i + 1 < len; ++i) {
        const uint8_t cls = ClassOf(d[i]);
        if (cls == Digit || cls == Star) {
            inWidth = true;
        } else if (cls == FlagChar) {
            if (inWidth) {
                return true;
            }
        } else if (cls != Zero) {
            return false;  // the precision or the modifiers
        }
    }
    return false;
}

// Whether each "*" of the directive `d` (`len` characters) stands for the
// argument that the engine kept as the width or precision: no digits after
// it, and exactly as many width and precision stars as widthFromArg and
// precisionFromArg say. Otherwise the C library would read a "*" argument
// that is not passed on (or format a width the engine does not use).
bool StarsArePassedOn(const ConversionSpec &s, const char *d, size_t len)
{
    int32_t widthStars = 0;
    int32_t precisionStars = 0;
    bool afterDot = false;
    for (size_t i = 1; i + 1 < len; ++i) {
        if (d[i] == '.') {
            afterDot = true;
        } else if (d[i] == '*') {
            if (IsDigit(d[i + 1])) {
                return false;
            }
            ++(afterDot ? precisionStars : widthStars);
        }
    }
    return widthStars == s.widthFromArg && precisionStars == s.precisionFromArg;
}

size_t DecimalLength(int32_t v)
{
    size_t n = 1;
    for (; v >= 10; v /= 10) {
        ++n;
    }
    return n;
}

char *PutDecimal(char *p, int32_t v)
{
    const size_t n = DecimalLength(v);
    for (size_t i = n; i > 0; --i, v /= 10) {
        p[i - 1] = static_cast<char>('0' + v % 10);
    }
    return p + n;
}

constexpr struct {
    uint32_t bit;
    char c;
} FlagChars[] = {{FlagLeft, '-'}, {FlagPlus, '+'}, {FlagSpace, ' '}, {FlagAlt, '#'}, {FlagZero, '0'}};

// The length modifiers of the directive `d`: from its first length character
// (the digits of "I64" and "I32" among them) up to the conversion character.
const char *ModifierStart(const char *d, const char *conv)
{
    const char *p = d + 1;
    while (p < conv && ClassOf(*p) != LengthChar) {
        ++p;
    }
    return p;
}

// Writes "%", the flags, the width and the precision as the engine holds
// them, then the modifiers and the conversion as written, and a NUL.
void WriteRebuilt(const ConversionSpec &s, const char *mods, size_t modLen, char *out)
{
    *out++ = '%';
    for (const auto &f : FlagChars) {
        if ((s.flags & f.bit) != 0) {
            *out++ = f.c;
        }
    }
    if (s.fieldWidth > 0) {
        out = PutDecimal(out, s.fieldWidth);
    }
    *out++ = '.';
    out = PutDecimal(out, s.precision);
    std::memcpy(out, mods, modLen + 1);  // the modifiers and the conversion character
    out[modLen + 1] = '\0';
}

// A directive that the C library would not read as the engine did is handed
// over rebuilt in the order the C library knows, with no "*" at all: stars
// the engine did not keep as they stand ("%*5f", "%.*5f", "%*-*f"), or a
// flag after the width ("%5-12f"). "%*5f" with the argument -2 becomes
// "%-25.6f", "%12 e" becomes "% 12.6e". No "*" argument is passed.
bool RebuildDirective(ConversionSpec &s, const char *d, const char *conv, FloatWorkArea *area)
{
    const char *mods = ModifierStart(d, conv);
    const size_t modLen = static_cast<size_t>(conv - mods);
    size_t chars = 1 + (s.fieldWidth > 0 ? DecimalLength(s.fieldWidth) : 0) + 1 +
                   DecimalLength(s.precision) + modLen + 1;
    for (const auto &f : FlagChars) {
        chars += (s.flags & f.bit) != 0 ? 1 : 0;
    }
    if (!TakeSpecStorage(area, chars)) {
        return false;
    }
    WriteRebuilt(s, mods, modLen, area->spec);
    if (LeftWithZero(s)) {
        LeaveOutZeroFlags(area->spec);
    }
    s.widthFromArg = 0;
    s.precisionFromArg = 0;
    return true;
}

// The directive's own "%": no "%" stands inside a directive.
const char *DirectiveStart(const char *conv)
{
    const char *d = conv;
    while (*d != '%') {
        --d;
    }
    return d;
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

// Copies the directive `d` of `len` characters, through the conversion
// character, into specBuffer or a heap block; the storage is chosen by the
// length as written.
bool CopyDirective(ConversionSpec &s, const char *d, size_t len, FloatWorkArea *area)
{
    if (!StarsArePassedOn(s, d, len) || FlagAfterWidth(d, len)) {
        return RebuildDirective(s, d, d + len - 1, area);
    }
    if (!TakeSpecStorage(area, len)) {
        return false;
    }
    CopyAsWritten(area->spec, d, len);
    DropLocaleDigitsFlag(area->spec);
    if (LeftWithZero(s)) {
        LeaveOutZeroFlags(area->spec);
    }
    return true;
}

// The copy of a directive that PlainDirectiveStart found: as written, with
// nothing to rebuild or leave out.
bool CopyPlainDirective(const char *d, size_t len, FloatWorkArea *area)
{
    if (!TakeSpecStorage(area, len)) {
        return false;
    }
    CopyAsWritten(area->spec, d, len);
    return true;
}

long double TakeValue(FormatCall &call)
{
    if (IsLongDouble(call.spec)) {
        return va_arg(call.args, long double);
    }
    return va_arg(call.args, double);  // exact as a long double
}

// Calls KelFormatFloat with the "*" arguments that the copy holds: the width
// (negated for a left-justified field), then the adjusted precision, then
// the value as a T.
template <typename T>
int CallFormatter(ConversionSpec &s, const FloatWorkArea &area, T value)
{
    const int width = (s.flags & FlagLeft) != 0 ? -s.fieldWidth : s.fieldWidth;
    char *dest = area.heapResult != nullptr ? area.heapResult : s.workBuffer;
    if (s.widthFromArg != 0 && s.precisionFromArg != 0) {
        return KelFormatFloat(dest, area.spec, width, s.precision, value);
    }
    if (s.widthFromArg != 0) {
        return KelFormatFloat(dest, area.spec, width, value);
    }
    if (s.precisionFromArg != 0) {
        return KelFormatFloat(dest, area.spec, s.precision, value);
    }
    return KelFormatFloat(dest, area.spec, value);
}

// Hands the value over in the type that the C library reads for the copy,
// which is not always the type it was read in ("%llf" takes a double from
// the caller but glibc reads a long double for it).
int FormatValue(ConversionSpec &s, const FloatWorkArea &area, long double value)
{
    switch (LibcValueType(area.spec)) {
    case FloatArg::LongDouble: return CallFormatter<long double>(s, area, value);
    case FloatArg::Double: return CallFormatter<double>(s, area, static_cast<double>(value));
    case FloatArg::Nothing: break;  // literal text: the value is passed but not read
    }
    if (IsLongDouble(s)) {
        return CallFormatter<long double>(s, area, value);
    }
    return CallFormatter<double>(s, area, static_cast<double>(value));
}

// The value of a directive that PlainDirectiveStart found, for which every
// C library reads a double and which holds no "*".
int FormatPlain(FormatCall &call, const FloatWorkArea &area)
{
    char *dest = area.heapResult != nullptr ? area.heapResult : call.spec.workBuffer;
    const double value = va_arg(call.args, double);
    return KelFormatFloat(dest, area.spec, value);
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

// The start of a directive that takes the plain route: no "*" argument taken
// for it, a double, not both "-" and "0", and PlainDirectiveStart's form.
// Null for any other.
const char *PlainDirective(const ConversionSpec &s, const char *conv)
{
    if (s.widthFromArg != 0 || s.precisionFromArg != 0 || IsLongDouble(s) || LeftWithZero(s)) {
        return nullptr;
    }
    return PlainDirectiveStart(conv);
}

// The result buffer for a directive of `len` characters. False when the
// directive is dropped: precision above its limit, a size that cannot be
// counted, or the heap block refused.
bool TakeResult(ConversionSpec &s, size_t len, int32_t pointExtra, FloatWorkArea *area)
{
    return s.precision <= PrecisionLimit(s) && SizeResult(s, len, pointExtra, area) &&
           TakeResultBuffer(s, area);
}

// The conversion once the precision is adjusted, for the directive whose "%"
// is at `d`; Plain when PlainDirective found it. A dropped directive
// produces no text and no error. It still takes its value, so that every
// later directive reads its own. The text is stored as one run, which
// leaves the destination, `remaining` and `charCount` as storing it
// character by character would, the cut included.
template <bool Plain>
__attribute__((noinline)) void ConvertDirective(FormatCall &call, const char *d, int32_t pointExtra)
{
    ConversionSpec &s = call.spec;
    FloatWorkArea area;
    std::memset(&area, 0, sizeof(area));
    const size_t len = static_cast<size_t>(call.pos - d) + 1;
    if (!TakeResult(s, len, pointExtra, &area) ||
        !(Plain ? CopyPlainDirective(d, len, &area) : CopyDirective(s, d, len, &area))) {
        ReleaseBlocks(&area);
        TakeValue(call);
        return;
    }
    const int n = Plain ? FormatPlain(call, area) : FormatValue(s, area, TakeValue(call));
    s.textLen = (n >= 0 && n < area.resultSize) ? n : 0;
    call.out.PutRun(s.text, s.textLen);
    ReleaseBlocks(&area);
}

// Whether the plain directive of `len` characters needs no heap block: its
// copy fits specBuffer, and resultSize is precision + 351 + pointExtra, at
// most 512 (the width stays below precision + 351, and len + 28 is far below
// it).
bool NeedsNoHeap(const ConversionSpec &s, size_t len, int32_t pointExtra)
{
    return len <= SpecBufferChars && s.precision <= WorkBufferSize - DoubleSizeExtra - pointExtra &&
           s.fieldWidth < s.precision + DoubleSizeExtra;
}

// ConvertDirective<true> for a directive that NeedsNoHeap, without the
// steps that cannot apply to it: no limit to pass, no block to request or
// release. The copy goes to a local buffer of specBuffer's 16 bytes.
void ConvertInWorkBuffer(FormatCall &call, const char *d, size_t len, int32_t pointExtra)
{
    ConversionSpec &s = call.spec;
    char spec[sizeof(FloatWorkArea::specBuffer)];
    CopyAsWritten(spec, d, len);
    const int32_t resultSize = s.precision + DoubleSizeExtra + pointExtra;
    s.text = s.workBuffer;
    const double value = va_arg(call.args, double);
    const int n = KelFormatFloat(s.workBuffer, spec, value);
    s.textLen = (n >= 0 && n < resultSize) ? n : 0;
    call.out.PutRun(s.workBuffer, s.textLen);
}

}  // namespace

// Adjusts the precision, then formats the directive on the shortest route
// that gives the same result.
void ConvertFloat(FormatCall &call, char conv)
{
    const ErrnoKeeper keepErrno;  // malloc and vsprintf may set it
    ConversionSpec &s = call.spec;
    // No precision (or a negative one) becomes 6; "g" and "G" make 0 into 1.
    if (s.precision < 0) {
        s.precision = DefaultPrecision;
    } else if (s.precision == 0 && (conv == 'g' || conv == 'G')) {
        s.precision = 1;
    }
    const int32_t pointExtra = DecimalPointExtra();
    const char *plain = PlainDirective(s, call.pos);
    if (plain == nullptr) {
        ConvertDirective<false>(call, DirectiveStart(call.pos), pointExtra);
        return;
    }
    const size_t len = static_cast<size_t>(call.pos - plain) + 1;
    if (NeedsNoHeap(s, len, pointExtra)) {
        ConvertInWorkBuffer(call, plain, len, pointExtra);
    } else {
        ConvertDirective<true>(call, plain, pointExtra);
    }
}

}  // namespace kel
