// SPDX-License-Identifier: Apache-2.0
// Floating-point conversions: the text against the C library's snprintf for
// the same directive, the result-buffer and directive-copy sizes at their
// boundaries, the "*" arguments handed on, the precision limits, dropped
// directives, and every heap block of the conversion released.
//
// The executable is linked with --wrap=malloc, --wrap=free and
// --wrap=vsprintf: the calls that the engine's objects make go through the
// probes below, which count the heap requests (and refuse one on demand) and
// record the directive copy that reaches vsprintf (and replace its result on
// demand). Calls made inside shared libraries are not wrapped.
#include <gtest/gtest.h>

#include <printf.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert_float.h"
#include "format_case.h"
#include "kel_format.h"
#include "long_text.h"
#include "test_locale.h"
#include "test_support.h"

extern "C" {
void *__real_malloc(size_t size);
void __real_free(void *p);
int __real_vsprintf(char *dest, const char *format, va_list list);
}

namespace {

#if defined(__GLIBC__)
// glibc's own account (parse_printf_format) of the type it reads for the
// value of a one-directive format, independent of the library's.
kel::FloatArg CopyReading(const char *format)
{
    int types[8];
    const size_t n = parse_printf_format(format, 8, types);
    if (n == 0 || n > 8 || (types[n - 1] & ~PA_FLAG_MASK) != PA_DOUBLE) {
        return kel::FloatArg::Nothing;
    }
    return (types[n - 1] & PA_FLAG_LONG_DOUBLE) != 0 ? kel::FloatArg::LongDouble
                                                     : kel::FloatArg::Double;
}
#else
// bionic reads a long double only for "L".
kel::FloatArg CopyReading(const char *format)
{
    return std::strchr(format, 'L') != nullptr ? kel::FloatArg::LongDouble : kel::FloatArg::Double;
}
#endif

constexpr int MaxRecorded = 8;

// Heap use while armed: every request, the blocks still held, and an
// optional request (counted from 1) that is refused.
struct HeapProbe {
    bool armed = false;
    int refuseRequest = 0;
    int requests = 0;
    size_t sizes[MaxRecorded] = {};
    void *live[MaxRecorded] = {};
    int liveCount = 0;
};
HeapProbe g_heap;

// vsprintf while armed: the copy it was handed, the int arguments in front
// of the value (one per "*" of the copy), and an optional forced result.
struct FormatterProbe {
    bool armed = false;
    bool forceResult = false;
    int forcedResult = 0;
    int setErrno = 0;  // stored in errno after the call when not 0
    int calls = 0;
    char copy[64] = {};
    std::vector<int> ints;
    long double value = 0;  // the value, read in the type the C library reads for the copy
};
FormatterProbe g_formatter;

}  // namespace

extern "C" void *__wrap_malloc(size_t size)
{
    if (!g_heap.armed) {
        return __real_malloc(size);
    }
    const int n = ++g_heap.requests;
    if (n <= MaxRecorded) {
        g_heap.sizes[n - 1] = size;
    }
    if (n == g_heap.refuseRequest) {
        errno = ENOMEM;  // as malloc does
        return nullptr;
    }
    void *p = __real_malloc(size);
    if (p != nullptr && g_heap.liveCount < MaxRecorded) {
        g_heap.live[g_heap.liveCount++] = p;
    }
    return p;
}

extern "C" void __wrap_free(void *p)
{
    for (int i = 0; p != nullptr && i < g_heap.liveCount; ++i) {
        if (g_heap.live[i] == p) {
            g_heap.live[i] = g_heap.live[--g_heap.liveCount];
            break;
        }
    }
    __real_free(p);
}

extern "C" int __wrap_vsprintf(char *dest, const char *format, va_list list)
{
    if (!g_formatter.armed) {
        return __real_vsprintf(dest, format, list);
    }
    ++g_formatter.calls;
    snprintf(g_formatter.copy, sizeof(g_formatter.copy), "%s", format);
    va_list ints;
    va_copy(ints, list);
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p == '*') {
            g_formatter.ints.push_back(va_arg(ints, int));
        }
    }
    switch (CopyReading(format)) {
    case kel::FloatArg::LongDouble: g_formatter.value = va_arg(ints, long double); break;
    case kel::FloatArg::Double: g_formatter.value = va_arg(ints, double); break;
    case kel::FloatArg::Nothing: break;
    }
    va_end(ints);
    const int n = __real_vsprintf(dest, format, list);
    if (g_formatter.setErrno != 0) {
        errno = g_formatter.setErrno;
    }
    return g_formatter.forceResult ? g_formatter.forcedResult : n;
}

namespace kel_test {
namespace {

// Arms both probes for the lifetime of the object (one engine call).
class Probes {
public:
    explicit Probes(int refuseRequest = 0)
    {
        g_heap = HeapProbe();
        g_heap.refuseRequest = refuseRequest;
        g_formatter = FormatterProbe();
        g_heap.armed = true;
        g_formatter.armed = true;
    }
    ~Probes() { Disarm(); }
    void Disarm()
    {
        g_heap.armed = false;
        g_formatter.armed = false;
    }
    void SetErrno(int e) { g_formatter.setErrno = e; }
    void ForceResult(int n)
    {
        g_formatter.forceResult = true;
        g_formatter.forcedResult = n;
    }
    std::vector<size_t> Requests() const
    {
        const int n = g_heap.requests < MaxRecorded ? g_heap.requests : MaxRecorded;
        return std::vector<size_t>(g_heap.sizes, g_heap.sizes + n);
    }
    int LiveBlocks() const { return g_heap.liveCount; }
};

// Row arguments: an int (a "*" width or precision), a double or a long double.
Arg I(int v) { return Arg::I(v); }
Arg D(double v) { return Arg::D(v); }
Arg LD(long double v) { return Arg::LD(v); }

int RunEngine(char *dest, size_t maxCount, const char *format, const Args &args)
{
    return ApplyFloatArgs([&](auto... v) { return Engine(dest, maxCount, format, v...); }, args);
}

// The C library's snprintf, reached through a function of its own so that a
// call without variable arguments is no format-security concern.
int LibcSnprintf(char *dest, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(dest, size, format, args);
    va_end(args);
    return n;
}

// The oracle: snprintf with the value in the type glibc reads for `format`.
std::string OracleText(const char *format, Args args)
{
    const kel::FloatArg reading = CopyReading(format);
    for (Arg &a : args) {
        if (a.kind != Arg::Int && reading != kel::FloatArg::Nothing) {
            a.kind = reading == kel::FloatArg::LongDouble ? Arg::LDbl : Arg::Dbl;
        }
    }
    const int n =
        ApplyFloatArgs([&](auto... v) { return LibcSnprintf(nullptr, 0, format, v...); }, args);
    std::string text(static_cast<size_t>(n) + 1, '\0');
    ApplyFloatArgs([&](auto... v) { return LibcSnprintf(&text[0], text.size(), format, v...); }, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

struct OracleRow {
    const char *format;
    Args args;  // as a C caller of this library passes them
};

// Same bytes as glibc's snprintf, with room to spare and cut one short.
void ExpectOracle(const OracleRow &row)
{
    SCOPED_TRACE(row.format);
    const std::string expected = OracleText(row.format, row.args);
    Canvas full(expected.size() + 1);
    EXPECT_EQ(RunEngine(full.data(), full.size(), row.format, row.args),
              static_cast<int>(expected.size()));
    ExpectCanvas(full, expected + B("\0"));
    if (!expected.empty()) {
        Canvas cut(expected.size());
        EXPECT_EQ(RunEngine(cut.data(), cut.size(), row.format, row.args), -2);
        ExpectCanvas(cut, expected.substr(0, expected.size() - 1) + B("\0"));
    }
}

// One directive per row, so that the oracle can hand its value over in the
// type that glibc reads for it.
TEST(FloatOracle, SameTextAsTheCLibrary)
{
    const OracleRow rows[] = {
        {"%f", {D(1.5)}},
        {"%e", {D(-1234.5)}},
        {"%E", {D(6.02214076e23)}},
        {"%g", {D(0.0001)}},
        {"%G", {D(1e-5)}},
        {"%g", {D(123456789.0)}},
        {"%F", {D(INFINITY)}},
        {"%f", {D(-INFINITY)}},
        {"%e", {D(NAN)}},
        {"%G", {D(-NAN)}},
        {"%+.3e", {D(2.5)}},
        {"% f", {D(3.0)}},
        {"%#.0f", {D(4.0)}},
        {"%#g", {D(1.0)}},
        {"%-12.4G|", {D(1e-10)}},
        {"%012.3f", {D(-3.25)}},
        {"%+08.2f", {D(7.125)}},
        {"%.0f", {D(0.5)}},
        {"%.0f", {D(2.5)}},
        {"%.1e", {D(9.96)}},
        {"%f", {D(DBL_MAX)}},
        {"%.20e", {D(DBL_MIN / 4)}},  // subnormal
        {"%.17g", {D(0.1)}},
        {"%-0*.*e|", {I(14), I(2), D(-0.0)}},
        {"%Lf", {LD(2.75L)}},
        {"%.3Le", {LD(-1e300L)}},
        {"%Lf", {LD(LDBL_MAX)}},
        {"%.30Lg", {LD(1.0L / 3)}},
        {"%qe", {LD(1e-4000L)}},
        // Modifiers that this library reads as a double and glibc as a
        // long double, as a double, or not at all (literal text).
        {"%llf", {D(2.5)}},
        {"%lle", {D(-0.125)}},
        {"%lf", {D(1.5)}},
        {"%hf", {D(2.5)}},
        {"%hhg", {D(3.5)}},
        {"%jf", {D(4.5)}},
        {"%zE", {D(5.5)}},
        {"%Zf", {D(6.5)}},
        {"%tf", {D(7.5)}},
        {"%I64f", {D(1.5)}},
        {"%I32e", {D(2.5)}},
        {"%I64Lf", {LD(3.5L)}},
        {"%I64llf", {D(4.5)}},
        {"%wf", {D(1.0)}},
        {"%Nf", {D(1.0)}},
        {"%hlf", {D(1.0)}},
        {"%lLf", {LD(1.0L)}},
        {"%.3I64f", {D(1.0)}},
    };
    for (const OracleRow &row : rows) {
        ExpectOracle(row);
    }
}

// Whole formats with several directives and literal text: the same text as
// snprintf, so each directive reads its own argument.
TEST(FloatOracle, DirectivesInSequence)
{
    const OracleRow rows[] = {
        {"x=%f, y=%e, z=%g.", {D(1.5), D(-2.25), D(1e-7)}},
        {"[%10.3f][%-10.3f][%*.*g]", {D(3.14159), D(2.71828), I(9), I(4), D(1234.5678)}},
        {"%Lf and %f and %Le", {LD(1.25L), D(2.5), LD(-3.75L)}},
    };
    for (const OracleRow &row : rows) {
        SCOPED_TRACE(row.format);
        std::string expected(512, '\0');
        const int n = ApplyFloatArgs(
            [&](auto... v) { return LibcSnprintf(&expected[0], expected.size(), row.format, v...); },
            row.args);
        expected.resize(static_cast<size_t>(n));
        Canvas canvas(expected.size() + 1);
        EXPECT_EQ(RunEngine(canvas.data(), canvas.size(), row.format, row.args), n);
        ExpectCanvas(canvas, expected + B("\0"));
    }
}

// Directives whose value the conversion must hand over in the type that the
// C library reads for the copy: every modifier sequence of up to two
// characters behind assorted flags, widths and precisions, every directive
// of up to four flag, width, precision, "I" and "l" bytes, and the spellings
// that glibc reads in a way of its own.
std::vector<std::string> TypeDirectives()
{
    std::vector<std::string> out;
    const char *const prefixes[] = {"", "5", "*", ".3", ".*", "*.*", "-08", "5-", "*5", "I64", "+.0"};
    const std::string mods = "hlLqjzZtwNI";
    std::vector<std::string> seqs = {""};
    for (char a : mods) {
        seqs.push_back(std::string(1, a));
        for (char b : mods) {
            seqs.push_back(std::string(1, a) + b);
        }
    }
    for (const char *prefix : prefixes) {
        for (const std::string &seq : seqs) {
            for (char conv : std::string("eEfFgG")) {
                out.push_back(std::string("%") + prefix + seq + conv);
            }
        }
    }
    const std::string bytes = "-+ #05.*Il";
    std::vector<std::string> middles = {""};
    for (size_t from = 0, to = 1; middles.back().size() < 4; from = to, to = middles.size()) {
        for (size_t i = from; i < to; ++i) {
            for (char c : bytes) {
                middles.push_back(middles[i] + c);
            }
        }
    }
    for (const std::string &middle : middles) {
        for (char conv : std::string("fG")) {
            out.push_back("%" + middle + conv);
        }
    }
    for (const char *d : {"%I32llg", "%-0*.*Lf", "%LI64f", "%.2I64f", "%lllf", "%5-3Lf", "%I64I64f",
                          "%I32hf", "%-I64Lf", "%0I32lf", "%I64Nf"}) {
        out.push_back(d);
    }
    return out;
}

// vsprintf reads the value in the type that the C library reads for the copy
// it is handed (glibc: parse_printf_format on the copy; bionic: a long double
// for "L" only): read back that way by the probe, the value is the one
// passed. The engine reads a long double for "L" and "q" and a double
// otherwise.
TEST(FloatValueType, ValueInTheTypeTheCopyIsReadIn)
{
    int i = 0;
    for (const std::string &d : TypeDirectives()) {
        SCOPED_TRACE(d);
        const long double value = 1.0L + ++i / 1024.0L;  // exact as a double, one per directive
        Args args;
        for (char c : d) {
            if (c == '*') {
                args.push_back(I(3));
            }
        }
        const bool longDouble = d.find_first_of("Lq") != std::string::npos;
        args.push_back(longDouble ? LD(value) : D(value));
        Canvas canvas(600);
        Probes probes;
        RunEngine(canvas.data(), canvas.size(), d.c_str(), args);
        probes.Disarm();
        if (g_formatter.calls == 0) {
            continue;  // malformed, or "I" as text: no conversion
        }
        ASSERT_EQ(g_formatter.calls, 1);
        SCOPED_TRACE(std::string("copy ") + g_formatter.copy);
        if (CopyReading(g_formatter.copy) != kel::FloatArg::Nothing) {
            EXPECT_EQ(g_formatter.value, value);
        }
    }
}

#if defined(__GLIBC__)
// What glibc reads for the copies that the conversion hands over: the
// reference of the test above, checked against glibc's documented readings.
TEST(FloatValueType, GlibcReadings)
{
    using kel::FloatArg;
    const struct {
        const char *directive;
        FloatArg reading;
    } rows[] = {
        {"%f", FloatArg::Double},        {"%Lf", FloatArg::LongDouble},
        {"%qf", FloatArg::LongDouble},   {"%llf", FloatArg::LongDouble},
        {"%lf", FloatArg::Double},       {"%hhg", FloatArg::Double},
        {"%jE", FloatArg::Double},       {"%Ze", FloatArg::Double},
        {"%64f", FloatArg::Double},      {"%64Lf", FloatArg::LongDouble},
        {"%32llg", FloatArg::LongDouble}, {"%-0*.*Lf", FloatArg::LongDouble},
        {"%wf", FloatArg::Nothing},      {"%Nf", FloatArg::Nothing},
        {"%hlf", FloatArg::Nothing},     {"%LI64f", FloatArg::Nothing},
        {"%.2I64f", FloatArg::Nothing},  {"%lllf", FloatArg::Nothing},
        {"%*5f", FloatArg::Nothing},     {"%5-3Lf", FloatArg::Nothing},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.directive);
        EXPECT_EQ(CopyReading(row.directive), row.reading);
    }
}
#endif


// What one directive hands to vsprintf and takes from the heap.
struct ConversionRow {
    const char *format;
    Args args;
    std::string output;
    std::vector<size_t> requests;  // heap request sizes, in order
    const char *copy;              // the directive copy handed to vsprintf
    std::vector<int> ints;         // the "*" arguments handed on
};

void ExpectConversion(const ConversionRow &row)
{
    SCOPED_TRACE(row.format);
    Canvas canvas(row.output.size() + 1);
    Probes probes;
    const int n = RunEngine(canvas.data(), canvas.size(), row.format, row.args);
    probes.Disarm();
    EXPECT_EQ(n, static_cast<int>(row.output.size()));
    ExpectCanvas(canvas, row.output + B("\0"));
    EXPECT_EQ(probes.Requests(), row.requests);
    EXPECT_EQ(probes.LiveBlocks(), 0);
    EXPECT_EQ(g_formatter.calls, 1);
    EXPECT_STREQ(g_formatter.copy, row.copy);
    EXPECT_EQ(g_formatter.ints, row.ints);
}

std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string OneAndAHalf(size_t zeros) { return "1.5" + std::string(zeros, '0'); }

TEST(FloatConversion, BuffersCopiesAndStarArguments)
{
    const ConversionRow rows[] = {
        {"%f", {D(1.5)}, "1.500000", {}, "%f", {}},
        {"%.161f", {D(1.5)}, OneAndAHalf(160), {}, "%.161f", {}},
        {"%.162f", {D(1.5)}, OneAndAHalf(161), {513}, "%.162f", {}},
        {"%Lf", {LD(2.75L)}, "2.750000", {4980}, "%Lf", {}},
        {"%.0Le", {LD(2.75L)}, "3e+00", {4974}, "%.0Le", {}},
        {"%356f", {D(1.5)}, Spaces(348) + "1.500000", {}, "%356f", {}},
        {"%357f", {D(1.5)}, Spaces(349) + "1.500000", {}, "%357f", {}},
        {"%510f", {D(1.5)}, Spaces(502) + "1.500000", {}, "%510f", {}},
        {"%511f", {D(1.5)}, Spaces(503) + "1.500000", {513}, "%511f", {}},
        {"%-511f|", {D(1.5)}, "1.500000" + Spaces(503) + "|", {513}, "%-511f", {}},
        {"%.0g", {D(123.0)}, "1e+02", {}, "%.0g", {}},
        {"%.0G", {D(0.000123)}, "0.0001", {}, "%.0G", {}},
        {"%*.*f", {I(10), I(3), D(3.14159)}, "     3.142", {}, "%*.*f", {10, 3}},
        {"%*f", {I(-10), D(3.14159)}, "3.141590  ", {}, "%*f", {-10}},
        {"%-*f", {I(10), D(3.14159)}, "3.141590  ", {}, "%-*f", {-10}},
        {"%-*f", {I(-10), D(3.14159)}, "3.141590  ", {}, "%-*f", {-10}},
        {"%.*f", {I(-5), D(3.14159)}, "3.141590", {}, "%.*f", {6}},
        {"%.*g", {I(0), D(3.14159)}, "3", {}, "%.*g", {1}},
        {"%.*G", {I(-1), D(3.14159)}, "3.14159", {}, "%.*G", {6}},
        {"%*.*Le", {I(-12), I(2), LD(-2.5L)}, "-2.50e+00   ", {4976}, "%*.*Le", {-12, 2}},
        {"%0000000000010f", {D(1.5)}, "001.500000", {}, "%0000000000010f", {}},
        {"%00000000000010f", {D(1.5)}, "001.500000", {17}, "%00000000000010f", {}},
        {"%00000000000.162f", {D(1.5)}, OneAndAHalf(161), {513, 18}, "%00000000000.162f", {}},
        {"%llf", {D(2.5)}, "2.500000", {}, "%llf", {}},
        {"%qf", {LD(2.5L)}, "2.500000", {4980}, "%qf", {}},
        {"%hf", {D(2.5)}, "2.500000", {}, "%hf", {}},
    };
    for (const ConversionRow &row : rows) {
        ExpectConversion(row);
    }
}

// Where this library deliberately differs from handing the directive over
// as written: digits after a "*", and a "*" whose value a later width
// replaced. The engine's width and precision are what counts (as for the
// integer conversions), so the copy is rebuilt from them without any "*"
// and no int argument is handed on; as written, glibc would print such a
// directive as literal text after reading an int that the table of "*"
// arguments does not pass.
TEST(FloatConversion, StarsTheEngineDidNotKeep)
{
    const ConversionRow rows[] = {
        {"%*5f|", {I(2), D(1.5)}, Spaces(17) + "1.500000|", {}, "%25.6f", {}},
        {"%*5f|", {I(-2), D(1.5)}, "1.500000" + Spaces(17) + "|", {}, "%-25.6f", {}},
        {"%.*5f", {I(2), D(1.5)}, OneAndAHalf(24), {}, "%.25f", {}},
        {"%.*5f", {I(-1), D(1.5)}, "1.500000", {}, "%.6f", {}},  // precision -5: none
        {"%.*0g", {I(0), D(1.5)}, "2", {}, "%.1g", {}},
        {"%*-12f|", {I(3), D(1.5)}, "1.500000    |", {}, "%-12.6f", {}},
        {"%*-*f|", {I(3), I(12), D(1.5)}, "1.500000    |", {}, "%-12.6f", {}},
        {"%* 12f|", {I(-3), D(1.5)}, " 1.500000   |", {}, "%- 12.6f", {}},
        {"%+*5.*3Le", {I(1), I(1), LD(2.5L)}, "+2.5000000000000e+00", {4987}, "%+15.13Le", {}},
        // A rebuilt copy of 17 characters takes a heap block of 18 (the "0"
        // of a left-justified field is then left out of it); glibc prints it
        // as literal text ("I" after a precision).
        {"%-+ #0*5.*5I64Lf", {I(2), I(10), LD(2.5L)},
         OracleText("%-+ #25.105I64Lf", {LD(2.5L)}), {5079, 18}, "%-+ #25.105I64Lf", {}},
    };
    for (const ConversionRow &row : rows) {
        ExpectConversion(row);
    }
}


// A flag may follow the width, as in every other family ("%5-12d" is width
// 12, left-justified; "%12 d" width 12 with the space flag). The C library
// reads no flag there and would print such a directive back as text, so the
// copy is rebuilt in its canonical order from the engine's record.
TEST(FloatConversion, FlagsAfterTheWidth)
{
    const ConversionRow rows[] = {
        {"[%5-12f]", {D(1.5)}, "[1.500000    ]", {}, "%-12.6f", {}},
        {"[%12 e]", {D(1.5)}, "[ 1.500000e+00]", {}, "% 12.6e", {}},
        {"[%*-f]", {I(12), D(1.5)}, "[1.500000    ]", {}, "%-12.6f", {}},
        {"[%*+f]", {I(-12), D(1.5)}, "[+1.500000   ]", {}, "%-+12.6f", {}},
        {"[%12#.0f]", {D(2.0)}, "[          2.]", {}, "%#12.0f", {}},
        {"[%3+.2Lf]", {LD(2.5L)}, "[+2.50]", {4976}, "%+3.2Lf", {}},
        {"%5-*f", {I(7), D(1.25)}, "1.250000", {}, "%-7.6f", {}},
        {"%5-3f", {D(1.25)}, "1.250000", {}, "%-3.6f", {}},
        {"[%5-*g]", {I(9), D(0.5)}, "[0.5      ]", {}, "%-9.6g", {}},
    };
    for (const ConversionRow &row : rows) {
        ExpectConversion(row);
    }
    // The same spellings and values give the same fields as the integer
    // family's.
    Canvas a(64), b(64);
    EXPECT_EQ(Engine(a.data(), a.size(), "[%5-12f][%12 e]", 1.5, 1.5),
              LibcSnprintf(b.data(), b.size(), "[%-12f][% 12e]", 1.5, 1.5));
    EXPECT_EQ(a.CString(), b.CString());
    Canvas c(64);
    EXPECT_EQ(Engine(c.data(), c.size(), "[%5-12d][%12 d]", 1, 2), 28);
    EXPECT_EQ(c.CString(), "[1           ][           2]");
}

// "-" wins over "0": a left-justified field is filled with spaces on the
// right. The "0" is left out of the copy, since glibc zero-fills on the
// right for some spellings of it ("%0*he" with -20); the copy keeps the
// storage of the directive as written.
TEST(FloatConversion, LeftJustifiedFieldHasNoZeros)
{
    const ConversionRow rows[] = {
        {"[%0*he]", {I(-20), D(6718.25)}, "[6.718250e+03        ]", {}, "%*he", {-20}},
        {"[%0*e]", {I(-20), D(6718.25)}, "[6.718250e+03        ]", {}, "%*e", {-20}},
        {"[%-012.3f]", {D(-1.5)}, "[-1.500      ]", {}, "%-12.3f", {}},
        {"[%0-12.3f]", {D(-1.5)}, "[-1.500      ]", {}, "%-12.3f", {}},
        {"[%0*.*Lg]", {I(-10), I(3), LD(2.5L)}, "[2.5       ]", {4977}, "%*.*Lg", {-10, 3}},
        {"[%00-0*5f]", {I(1), D(1.5)}, "[1.500000       ]", {}, "%-15.6f", {}},  // rebuilt
        {"[%012.3f]", {D(-1.5)}, "[-0000001.500]", {}, "%012.3f", {}},  // not left: zeros stay
    };
    for (const ConversionRow &row : rows) {
        ExpectConversion(row);
    }
}

// The formatting functions leave errno as the caller had it: a refused heap
// block (malloc sets ENOMEM) and a vsprintf that sets errno change nothing
// that the caller sees.
TEST(FloatErrno, LeftAsTheCallerHadIt)
{
    {
        Canvas canvas(32);
        Probes probes(1);
        errno = EDOM;
        EXPECT_EQ(Engine(canvas.data(), canvas.size(), "ab%.162fcd", 1.5), 4);
        EXPECT_EQ(errno, EDOM);
    }
    {
        Canvas canvas(32);
        Probes probes;
        probes.SetErrno(EOVERFLOW);
        errno = 0;
        EXPECT_EQ(Engine(canvas.data(), canvas.size(), "%f|%Lf", 1.5, 2.5L), 17);
        EXPECT_EQ(errno, 0);
        errno = ERANGE;
        EXPECT_EQ(snprintf_truncated_s(canvas.data(), canvas.size(), "%e", 1.5), 12);
        EXPECT_EQ(errno, ERANGE);
        EXPECT_EQ(snprintf_s(canvas.data(), canvas.size(), 31, "%g", 1.5), 3);
        EXPECT_EQ(errno, ERANGE);
    }
}

// A directive that glibc prints back as literal text can be longer than
// any number: the result buffer then takes the directive's length plus 28
// bytes (its "%", flags, "*" values as numbers and conversion written out
// anew take at most 27 characters more).
TEST(FloatConversion, LiteralTextOfLongDirectives)
{
    const struct {
        std::string format;
        Args args;
        std::vector<size_t> requests;  // result block, directive copy
    } rows[] = {
        {"%" + std::string(1000, 'h') + "f", {D(1.5)}, {1002 + 28, 1003}},
        {"%#-+0*.*" + std::string(400, 'w') + "Lf", {I(-2147483), I(2147483), LD(1.5L)},
         {2147483 + 4974, 411}},
        // the work buffer while the directive has at most 484 characters
        {"%" + std::string(482, 'h') + "f", {D(1.5)}, {485}},
        {"%" + std::string(483, 'h') + "f", {D(1.5)}, {513, 486}},
        {"%.*" + std::string(500, 'N') + "e", {I(3), D(1.5)}, {504 + 28, 505}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format.substr(0, 12));
        const std::string expected = OracleText(row.format.c_str(), row.args);
        Canvas canvas(expected.size() + 1);
        Probes probes;
        const int n = RunEngine(canvas.data(), canvas.size(), row.format.c_str(), row.args);
        probes.Disarm();
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        ExpectCanvas(canvas, expected + B("\0"));
        EXPECT_EQ(probes.Requests(), row.requests);
        EXPECT_EQ(probes.LiveBlocks(), 0);
    }
}

#if defined(__GLIBC__)
// A rebuilt directive keeps a width of 1 ("%1-wf" is width 1, left-justified,
// with a flag after the width): glibc prints a copy with "w" back as text,
// so the width shows in the output as well as in the copy.
TEST(FloatConversion, RebuiltCopyKeepsAWidthOfOne)
{
    const ConversionRow rows[] = {
        {"%1-wf", {D(1.5)}, "%-1.6wf", {}, "%-1.6wf", {}},
        {"%1 wf|", {D(1.5)}, "% 1.6wf|", {}, "% 1.6wf", {}},
        {"[%1-f]", {D(1.5)}, "[1.500000]", {}, "%-1.6f", {}},
        {"[%1+.2e]", {D(1.5)}, "[+1.50e+00]", {}, "%+1.2e", {}},
    };
    for (const ConversionRow &row : rows) {
        ExpectConversion(row);
    }
}
#endif

// A directive longer than INT32_MAX bytes ("%", 2^31 + 2 "h", "f") has no
// result size that a signed 32-bit count can hold: it is dropped without a
// heap request, and the text after it is stored.
TEST(FloatConversion, DirectiveLongerThanIntMaxIsDropped)
{
    const kel_test::LongText format("%hh", 'h', "f|");
    ASSERT_NE(format.c_str(), nullptr);
    Canvas canvas(8);
    Probes probes;
    const int n = RunEngine(canvas.data(), canvas.size(), format.c_str(), Args{D(1.5)});
    probes.Disarm();
    EXPECT_EQ(n, 1);
    ExpectCanvas(canvas, B("|\0"));
    EXPECT_EQ(probes.Requests(), std::vector<size_t>{});
    EXPECT_EQ(probes.LiveBlocks(), 0);
}

#if defined(__GLIBC__)
// glibc's own "I" flag (the locale's alternative digits) is left out of the
// copy; glibc reads the rest as before, so in a locale without such digits
// the text is glibc's for the directive as written.
TEST(FloatConversion, LocaleDigitsFlagLeftOut)
{
    const ConversionRow rows[] = {
        {"%I64f", {D(1.5)}, Spaces(56) + "1.500000", {}, "%64f", {}},
        {"%-I32e|", {D(2.5)}, "2.500000e+00" + Spaces(20) + "|", {}, "%-32e", {}},
        {"%0I64Lf", {LD(3.5L)}, std::string(56, '0') + "3.500000", {4980}, "%064Lf", {}},
        {"%I64llg", {D(0.5)}, Spaces(61) + "0.5", {}, "%64llg", {}},
        {"%I64I64f", {D(0.5)}, "%64I64f", {}, "%64I64f", {}},  // literal text in glibc
    };
    for (const ConversionRow &row : rows) {
        ExpectConversion(row);
    }
}

// In a locale with multibyte alternative digits (Persian: two bytes each in
// UTF-8) glibc's "%I64f" of DBL_MAX takes 632 bytes, more than the 357 of
// its result buffer. Left out, the flag cannot make the text outgrow it.
// The locale is built from the C library's locale sources for this test.
TEST(FloatLocale, AlternativeDigitsStayInsideTheResultBuffer)
{
    char dir[] = "/tmp/kel-float-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string build =
        std::string("localedef -i fa_IR -f UTF-8 ") + dir + "/fa_IR.UTF-8 >/dev/null 2>&1";
    const std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(build.c_str()) != 0) {
        std::system(cleanup.c_str());
        GTEST_SKIP() << "no fa_IR locale sources (Debian package locales)";
    }
    setenv("LOCPATH", dir, 1);
    ASSERT_NE(setlocale(LC_ALL, "fa_IR.UTF-8"), nullptr);
    EXPECT_EQ(LibcSnprintf(nullptr, 0, "%I64f", DBL_MAX), 632);  // the flag's reach in glibc
    const OracleRow rows[] = {
        {"%64f", {D(DBL_MAX)}},
        {"%64Lf", {LD(LDBL_MAX)}},
    };
    const char *const directives[] = {"%I64f", "%I64Lf"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(directives[i]);
        const std::string expected = OracleText(rows[i].format, rows[i].args);
        Canvas canvas(expected.size() + 1);
        EXPECT_EQ(RunEngine(canvas.data(), canvas.size(), directives[i], rows[i].args),
                  static_cast<int>(expected.size()));
        ExpectCanvas(canvas, expected + B("\0"));
    }
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    std::system(cleanup.c_str());
}

// In ps_AF the decimal point is U+066B, two bytes in UTF-8, and glibc counts
// it as one character of the field: a field of width w takes w + 1 bytes.
// The result buffer is the C locale's size plus the bytes the decimal point
// takes beyond one, so that each text below fits (the C locale's sizes of the
// same directives are checked above).
TEST(FloatLocale, LongDecimalPointFitsTheResultBuffer)
{
    ZV_USE_LOCALE(locale, "ps_AF.UTF-8");
    ASSERT_EQ(std::strlen(localeconv()->decimal_point), 2u);
    const struct {
        const char *format;
        Args args;
        std::vector<size_t> requests;
    } rows[] = {
        {"%*.*f|", {I(550), I(200), D(1.5)}, {552}},
        {"%550.200f|", {D(1.5)}, {552}},
        {"%*.*Lf|", {I(5173), I(200), LD(1.5L)}, {5175}},
        {"%511.161f|", {D(1.5)}, {513}},  // C locale: the work buffer
        {"%510.161f|", {D(1.5)}, {513}},  // C locale: the work buffer
        {"%.161f|", {D(1.5)}, {513}},
        {"%.160f|", {D(1.5)}, {}},
        {"%509.160f|", {D(1.5)}, {}},
        {"%*f|", {I(-356), D(-2.5)}, {}},
        {"%.3f|%e|%g", {D(1.5), D(2.5), D(3.5)}, {}},
        {"%#.0f|%#.0Le", {D(7.0), LD(8.0L)}, {4975}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        std::string expected(8192, '\0');
        const int n = ApplyFloatArgs(
            [&](auto... v) { return LibcSnprintf(&expected[0], expected.size(), row.format, v...); },
            row.args);
        ASSERT_GT(n, 0);
        expected.resize(static_cast<size_t>(n));
        ASSERT_NE(expected.find("\xD9\xAB"), std::string::npos);
        Canvas canvas(expected.size() + 1);
        Probes probes;
        const int got = RunEngine(canvas.data(), canvas.size(), row.format, row.args);
        probes.Disarm();
        EXPECT_EQ(got, n);
        ExpectCanvas(canvas, expected + B("\0"));
        EXPECT_EQ(probes.Requests(), row.requests);
        EXPECT_EQ(probes.LiveBlocks(), 0);
    }
}
#endif

// What the probes do to one call: refuse one heap request, or replace the
// result of vsprintf.
struct Fault {
    int refuseRequest;  // the request, counted from 1, that is refused; 0: none
    bool replaceResult;
    int result;         // vsprintf's result when replaceResult
};
constexpr Fault NoFault = {0, false, 0};
constexpr Fault RefuseRequest(int n) { return {n, false, 0}; }
constexpr Fault FormatterReturns(int n) { return {0, true, n}; }

// A directive that produces no text: the call goes on with the literal text
// and the later directives, each reading its own argument.
struct DropRow {
    const char *format;
    Args args;
    Fault fault;
    size_t size;                   // maxCount
    int result;
    std::string written;           // bytes from dest[0]; canaries behind them
    std::vector<size_t> requests;  // heap requests, in order
};

void ExpectDrop(const DropRow &row)
{
    SCOPED_TRACE(row.format);
    Canvas canvas(row.size);
    Probes probes(row.fault.refuseRequest);
    if (row.fault.replaceResult) {
        probes.ForceResult(row.fault.result);
    }
    const int n = RunEngine(canvas.data(), canvas.size(), row.format, row.args);
    probes.Disarm();
    EXPECT_EQ(n, row.result);
    ExpectCanvas(canvas, row.written);
    EXPECT_EQ(probes.Requests(), row.requests);
    EXPECT_EQ(probes.LiveBlocks(), 0);
}

TEST(FloatDrop, RefusedBlocksAndFailedFormatting)
{
    const DropRow rows[] = {
        // a refused result block: nothing else is requested
        {"ab%.162fcd%f", {D(1.5), D(2.0)}, RefuseRequest(1), 32, 12, B("abcd2.000000\0"), {513}},
        // a refused directive copy releases the result block granted before it
        {"ab%00000000000.162fcd%f", {D(1.5), D(2.0)}, RefuseRequest(2), 32, 12, B("abcd2.000000\0"),
         {513, 18}},
        {"ab%00000000000010fcd%f", {D(1.5), D(2.0)}, RefuseRequest(1), 32, 12, B("abcd2.000000\0"), {17}},
        {"ab%Lfcd%Lf", {LD(1.5L), LD(2.0L)}, RefuseRequest(1), 32, 12, B("abcd2.000000\0"), {4980, 4980}},
        // vsprintf failing, or reporting as many characters as the buffer holds
        {"ab%fcd", {D(1.5)}, FormatterReturns(-1), 32, 4, B("abcd\0"), {}},
        {"ab%.162fcd", {D(1.5)}, FormatterReturns(-1), 32, 4, B("abcd\0"), {513}},
        {"ab%fcd", {D(1.5)}, FormatterReturns(357), 32, 4, B("abcd\0"), {}},
        {"ab%Lfcd", {LD(1.5L)}, FormatterReturns(4980), 32, 4, B("abcd\0"), {4980}},
        // a cut inside a text from a heap block still releases the block
        {"%.162f", {D(1.5)}, NoFault, 8, -2, B("1.50000\0"), {513}},
    };
    for (const DropRow &row : rows) {
        ExpectDrop(row);
    }
}

// A result one below the buffer size is accepted: that many bytes of the
// buffer are stored, the bytes behind vsprintf's own NUL included.
TEST(FloatDrop, ResultOneBelowBufferSize)
{
    Canvas canvas(400);
    Probes probes;
    probes.ForceResult(356);
    const int n = Engine(canvas.data(), canvas.size(), "ab%fcd", 1.5);
    probes.Disarm();
    EXPECT_EQ(n, 360);
    const std::string out = canvas.Bytes(361);
    EXPECT_EQ(out.substr(0, 11), B("ab1.500000\0"));
    EXPECT_EQ(out.substr(358), B("cd\0"));
    EXPECT_EQ(canvas.TouchedPrefix(), 361u);
    EXPECT_TRUE(canvas.GuardsIntact());
}

// A width for which the width plus 2 would pass INT_MAX leaves no result
// size that a signed 32-bit count holds: the directive is dropped without a
// request. One less, and the full INT_MAX bytes are asked for (and refused
// here).
TEST(FloatDrop, WidthsNearIntMax)
{
    const DropRow rows[] = {
        {"a%*fb|%f", {I(INT_MAX), D(1.5), D(2.0)}, NoFault, 32, 11, B("ab|2.000000\0"), {}},
        {"a%-*fb|%f", {I(INT_MAX - 1), D(1.5), D(2.0)}, NoFault, 32, 11, B("ab|2.000000\0"), {}},
        {"a%*Lfb|%Lf", {I(INT_MAX - 1), LD(1.5L), LD(2.0L)}, NoFault, 32, 11, B("ab|2.000000\0"),
         {4980}},
        {"a%*fb|%f", {I(INT_MAX - 2), D(1.5), D(2.0)}, RefuseRequest(1), 32, 11, B("ab|2.000000\0"),
         {static_cast<size_t>(INT_MAX)}},
    };
    for (const DropRow &row : rows) {
        ExpectDrop(row);
    }
}

// A flag after the width makes the directive be handed over rebuilt; a
// rebuilt directive of 16 characters or more ("%-+ #01000000.6f": five flags,
// the "0" counted though left out) takes a heap block of its length and NUL, and when that is
// refused the directive is dropped, its result block released.
TEST(FloatDrop, RefusedRebuiltDirective)
{
    ExpectDrop({"ab%1000000-+ #0fcd%f", {D(1.5), D(2.0)}, RefuseRequest(2), 32, 12, B("abcd2.000000\0"),
                {1000002, 17}});
}

// Under a decimal point of two bytes (ps_AF.UTF-8: U+066B) the result buffer
// holds one byte more than in the C locale, so the widest width that the C
// locale can still size (INT_MAX - 2, a block of INT_MAX) is too wide there:
// the directive is dropped and nothing is requested.
TEST(FloatLocale, WidthTooWideForALongDecimalPointIsDropped)
{
    ZV_USE_LOCALE(locale, "ps_AF.UTF-8");
    ExpectDrop({"a%*fb|%.1f", {I(INT_MAX - 2), D(1.5), D(2.0)}, NoFault, 32, 7, B("ab|2\xd9\xab" "0\0"), {}});
}

// The precision limits. Over a limit nothing is requested; at a limit the
// request is made: granted once for a double (214748013 characters, cut to
// the destination), refused for a long double.
TEST(FloatDrop, PrecisionLimits)
{
    const DropRow rows[] = {
        {"ab%.214748012fcd|%f", {D(1.5), D(2.0)}, NoFault, 32, 13, B("abcd|2.000000\0"), {}},
        {"ab%.214743389Lfcd|%Lf", {LD(1.5L), LD(2.0L)}, NoFault, 32, 13, B("abcd|2.000000\0"),
         {4980}},
        {"ab%.*fcd|%f", {I(214748012), D(1.5), D(2.0)}, NoFault, 32, 13, B("abcd|2.000000\0"), {}},
        {"ab%.214743388Lfcd|%Lf", {LD(1.5L), LD(2.0L)}, RefuseRequest(1), 32, 13, B("abcd|2.000000\0"),
         {214748362, 4980}},
        {"ab%.214748011fcd", {D(1.5)}, NoFault, 16, -2, B("ab1.50000000000\0"), {214748362}},
    };
    for (const DropRow &row : rows) {
        ExpectDrop(row);
    }
}

// The text is stored by single stores up to the first that fails; a cut
// inside it ends the call with the truncation result and the characters
// that fit.
TEST(FloatStore, CutInsideTextAndAfter)
{
    const struct {
        const char *format;
        Args args;
        size_t size;
        int result;
        std::string written;
    } rows[] = {
        {"%f", {D(1.5)}, 9, 8, B("1.500000\0")},
        {"%f", {D(1.5)}, 8, -2, B("1.50000\0")},
        {"xy%10.2f", {D(-3.5)}, 13, 12, B("xy     -3.50\0")},
        {"xy%10.2f", {D(-3.5)}, 12, -2, B("xy     -3.5\0")},
        {"xy%10.2f", {D(-3.5)}, 5, -2, B("xy  \0")},
        {"%e%d", {D(1.0), I(7)}, 14, 13, B("1.000000e+007\0")},
        {"%e%d", {D(1.0), I(7)}, 13, -2, B("1.000000e+00\0")},
        {"%e%d", {D(1.0), I(7)}, 12, -2, B("1.000000e+0\0")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        Canvas canvas(row.size);
        EXPECT_EQ(RunEngine(canvas.data(), canvas.size(), row.format, row.args), row.result);
        ExpectCanvas(canvas, row.written);
    }
}

// long double is x87's 80-bit format on x86-64 (64-bit mantissa) and IEEE
// quad on AArch64 (113-bit mantissa), so the same "%Lg"/"%Le" directive
// shows different digits. The expected text is stated for each machine.
TEST(FloatArchitecture, LongDoubleDigitsPerMachine)
{
    const struct {
        const char *format;
        long double value;
        const char *x86_64;
        const char *aarch64;
    } rows[] = {
        {"%.30Lg", 1.0L / 3, "0.333333333333333333342368351437", "0.333333333333333333333333333333"},
        {"%.25Le", 0.1L, "1.0000000000000000000135525e-01", "1.0000000000000000000000000e-01"},
        {"%.20Lf", 2.0L / 3, "0.66666666666666666668", "0.66666666666666666667"},
        // A double value is the same on both: 53-bit mantissa either way.
        {"%.20f", 0.1L, "0.10000000000000000555", "0.10000000000000000555"},
    };
#if defined(__x86_64__)
    constexpr int Machine = 0;
#elif defined(__aarch64__)
    constexpr int Machine = 1;
#else
    GTEST_SKIP() << "expected digits are stated for x86-64 and AArch64 only";
    constexpr int Machine = -1;
#endif
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        const char *expected = Machine == 0 ? row.x86_64 : row.aarch64;
        Canvas canvas(64);
        const bool isDouble = std::strchr(row.format, 'L') == nullptr;
        const int n = isDouble ? Engine(canvas.data(), canvas.size(), row.format, static_cast<double>(row.value))
                               : Engine(canvas.data(), canvas.size(), row.format, row.value);
        EXPECT_EQ(n, static_cast<int>(std::strlen(expected)));
        EXPECT_EQ(canvas.CString(), expected);
    }
}

}  // namespace
}  // namespace kel_test
