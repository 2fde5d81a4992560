// SPDX-License-Identifier: Apache-2.0
// The formatter's branches for bionic, built on this machine with
// KEL_TEST_BIONIC_BRANCHES and run here: the directive copies that the float
// family hands to vsprintf, held against a model of how bionic's vfprintf
// reads a directive (libc/stdio/vfprintf.cpp and printf_common.h: its parse
// switch, "w" with w_to_flag, which calls __fortify_fatal for a size other
// than 8, 16, 32 and 64 from Android 14 on), the value in the type that copy
// is read in, the decimal point through localeconv, and wide text, which
// bionic converts as UTF-8 in every locale (libc/bionic/c32rtomb.cpp).
//
// Linked with --wrap=vsprintf and --wrap=__vsprintf_chk: the probe records
// each copy and reads the value back in the type the model gives.
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <clocale>
#include <string>
#include <vector>

#include "kel_format.h"
#include "test_locale.h"
#include "test_support.h"

extern "C" int __real_vsprintf(char *dest, const char *format, va_list list);

namespace {

using kel_test::Canvas;
using kel_test::Engine;

// How bionic's vfprintf reads a one-directive format.
enum class Bionic {
    Double,      // the value read as a double
    LongDouble,  // as a long double (LONGDBL: "L")
    Text,        // an unknown character printed back, no value read
    Aborts,      // __fortify_fatal: "%w" without 8, 16, 32 or 64
};

// bionic's parse of the directive at format[0] == '%', case by case as in
// its switch: flags, "*", digits, "." and a precision, then the modifiers
// h hh l ll j q t z L and "w" [f] digits; a conversion of the float family
// reads a long double only when LONGDBL ("L") is set.
Bionic BionicReading(const char *format)
{
    const char *p = format + 1;
    bool longDouble = false;
    for (;;) {
        const char c = *p++;
        switch (c) {
        case ' ': case '#': case '\'': case '*': case '-': case '+': case '.':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
        case 'h': case 'j': case 'l': case 'q': case 't': case 'z':
            break;
        case 'L': longDouble = true; break;
        case 'w': {
            int n = 0;
            if (*p == 'f') {
                ++p;
            }
            while (*p >= '0' && *p <= '9') {
                n = n * 10 + (*p++ - '0');
            }
            if (n != 8 && n != 16 && n != 32 && n != 64) {
                return Bionic::Aborts;
            }
            break;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            return longDouble ? Bionic::LongDouble : Bionic::Double;
        default: return Bionic::Text;  // "%?" prints ?, and NUL ends the format
        }
    }
}

struct CopyProbe {
    bool armed = false;
    int calls = 0;
    char copy[64] = {};
    Bionic reading = Bionic::Text;
    long double value = 0;
};
CopyProbe g_probe;

}  // namespace

extern "C" int __wrap_vsprintf(char *dest, const char *format, va_list list)
{
    if (!g_probe.armed) {
        return __real_vsprintf(dest, format, list);
    }
    ++g_probe.calls;
    std::snprintf(g_probe.copy, sizeof g_probe.copy, "%s", format);
    g_probe.reading = BionicReading(format);
    va_list args;
    va_copy(args, list);
    for (const char *p = format; *p != '\0'; ++p) {
        if (*p == '*') {
            static_cast<void>(va_arg(args, int));
        }
    }
    if (g_probe.reading == Bionic::LongDouble) {
        g_probe.value = va_arg(args, long double);
    } else if (g_probe.reading == Bionic::Double) {
        g_probe.value = va_arg(args, double);
    }
    va_end(args);
    return __real_vsprintf(dest, format, list);
}

namespace {

// The model against the readings that bionic's sources and its stdio tests
// (printf_w_*, printf_wf_*) state.
TEST(BionicModel, ReadsAsBionicsVfprintf)
{
    const struct {
        const char *format;
        Bionic reading;
    } rows[] = {
        {"%f", Bionic::Double},       {"%Lf", Bionic::LongDouble},  {"%lf", Bionic::Double},
        {"%llf", Bionic::Double},     {"%qf", Bionic::Double},      {"%hhf", Bionic::Double},
        {"%jf", Bionic::Double},      {"%zf", Bionic::Double},      {"%tf", Bionic::Double},
        {"%w8f", Bionic::Double},     {"%w64f", Bionic::Double},    {"%wf16f", Bionic::Double},
        {"%-08.3Le", Bionic::LongDouble},
        {"%wf", Bionic::Aborts},      {"%5wf", Bionic::Aborts},     {"%lwf", Bionic::Aborts},
        {"%whf", Bionic::Aborts},     {"%wLf", Bionic::Aborts},     {"%w5f", Bionic::Aborts},
        {"%w128f", Bionic::Aborts},   {"%-1.6wf", Bionic::Aborts},
        {"%I64f", Bionic::Text},      {"%Nf", Bionic::Text},        {"%Zf", Bionic::Text},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(BionicReading(row.format), row.reading);
    }
}

// Every float directive of up to two modifier letters (and "I64", "I32"),
// after flags, widths, precisions and "*" in the orders the engine takes,
// a flag after the width among them.
std::vector<std::string> FloatDirectives()
{
    const char *const prefixes[] = {"",    "5",   "1-", "*",  ".3",  ".*",
                                    "*.*", "-08", "5-", "*5", "12 ", "+.0"};
    const std::string letters = "hlLqjzZtwNI";
    std::vector<std::string> seqs = {"", "I64", "I32", "LI64", "wI32"};
    for (char a : letters) {
        seqs.push_back(std::string(1, a));
        for (char b : letters) {
            seqs.push_back(std::string(1, a) + b);
        }
    }
    std::vector<std::string> out;
    for (const char *prefix : prefixes) {
        for (const std::string &seq : seqs) {
            for (char conv : std::string("eEfFgG")) {
                out.push_back(std::string("%") + prefix + seq + conv);
            }
        }
    }
    return out;
}

// Calls f with the "*" values and then the value, as a long double or as a
// double.
template <typename F>
int WithValue(F f, const std::vector<int> &stars, bool longDouble, long double v)
{
    const double d = static_cast<double>(v);
    switch (stars.size()) {
    case 0: return longDouble ? f(v) : f(d);
    case 1: return longDouble ? f(stars[0], v) : f(stars[0], d);
    default: return longDouble ? f(stars[0], stars[1], v) : f(stars[0], stars[1], d);
    }
}

// The C library's snprintf of the copy (glibc reads these standard copies
// as bionic does), with the value in the type bionic reads.
std::string LibcText(const char *copy, const std::vector<int> &stars, Bionic reading, long double v)
{
    char out[600];
    const int n = WithValue(
        [&](auto... a) { return kel_test::CLibrarySnprintf(out, sizeof out, copy, a...); }, stars,
        reading == Bionic::LongDouble, v);
    return n < 0 ? std::string() : std::string(out, static_cast<size_t>(n));
}

int EngineWith(char *dest, size_t size, const char *format, const std::vector<int> &stars,
               bool longDouble, long double v)
{
    return WithValue([&](auto... a) { return Engine(dest, size, format, a...); }, stars,
                     longDouble, v);
}

// No copy holds a sequence that bionic's vfprintf aborts on or prints back
// as text: each is read as a number, as a long double exactly when the
// directive has "L" or "q" (the type the engine reads), and the value
// arrives unchanged. The output is that number's text.
TEST(BionicFloatCopy, EveryCopyIsReadAsTheValue)
{
    int i = 0;
    int converted = 0;
    for (const std::string &d : FloatDirectives()) {
        SCOPED_TRACE(d);
        const long double value = 1.0L + ++i / 1024.0L;  // exact as a double
        std::vector<int> stars;
        for (char c : d) {
            if (c == '*') {
                stars.push_back(stars.empty() ? 9 : 3);
            }
        }
        const bool longDouble = d.find_first_of("Lq") != std::string::npos;
        Canvas out(600);
        g_probe = CopyProbe();
        g_probe.armed = true;
        const int n = EngineWith(out.data(), out.size(), d.c_str(), stars, longDouble, value);
        g_probe.armed = false;
        if (g_probe.calls == 0) {
            continue;  // malformed for the engine ("%hlf" and the like), or "I" as text
        }
        ++converted;
        ASSERT_EQ(g_probe.calls, 1);
        SCOPED_TRACE(std::string("copy ") + g_probe.copy);
        ASSERT_NE(g_probe.reading, Bionic::Aborts);
        ASSERT_NE(g_probe.reading, Bionic::Text);
        EXPECT_EQ(g_probe.reading, longDouble ? Bionic::LongDouble : Bionic::Double);
        EXPECT_EQ(g_probe.value, value);
        // A rebuilt copy holds no "*": its stars' values are written into it.
        std::vector<int> passed;
        for (const char *p = g_probe.copy; *p != '\0'; ++p) {
            if (*p == '*') {
                passed.push_back(stars[passed.size()]);
            }
        }
        const std::string expected = LibcText(g_probe.copy, passed, g_probe.reading, value);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        EXPECT_EQ(out.CString(), expected);
    }
    EXPECT_GT(converted, 1000);
}

// The directives with "w" that glibc prints back as text and that would
// abort on Android 14 and later: here they print the number.
TEST(BionicFloatCopy, WideModifierPrintsTheNumber)
{
    const struct {
        const char *format;
        const char *copy;
        const char *output;
    } rows[] = {
        {"%wf", "%f", "1.500000"},        {"%5wf", "%5f", "1.500000"},
        {"%12wf|", "%12f", "    1.500000|"}, {"%lwe", "%e", "1.500000e+00"},
        {"%whg", "%g", "1.5"},            {"%1-wf|", "%-1.6f", "1.500000|"},
        {"%-9.2wf|", "%-9.2f", "1.50     |"}, {"%qf", "%Lf", "1.500000"},
        {"%I64f|", "%f", "1.500000|"},    {"%Nf", "%f", "1.500000"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        Canvas out(64);
        g_probe = CopyProbe();
        g_probe.armed = true;
        const bool ld = std::strchr(row.format, 'q') != nullptr;
        const int n = ld ? Engine(out.data(), out.size(), row.format, 1.5L)
                         : Engine(out.data(), out.size(), row.format, 1.5);
        g_probe.armed = false;
        EXPECT_STREQ(g_probe.copy, row.copy);
        EXPECT_EQ(n, static_cast<int>(std::strlen(row.output)));
        EXPECT_EQ(out.CString(), row.output);
    }
}

// The decimal point through localeconv (bionic has no nl_langinfo before
// API 26): a two-byte point (ps_AF.UTF-8, where the C library has that
// locale) still fits the result buffer of the widest field.
TEST(BionicFloatCopy, LongDecimalPointThroughLocaleconv)
{
    ZV_USE_LOCALE(locale, "ps_AF.UTF-8");
    const char *point = std::localeconv()->decimal_point;
    if (std::strlen(point) < 2) {
        GTEST_SKIP() << "the C library gives ps_AF.UTF-8 the decimal point \"" << point << "\"";
    }
    for (const char *format : {"%.161f", "%356f", "%12.2f|"}) {
        SCOPED_TRACE(format);
        char ref[600];
        std::snprintf(ref, sizeof ref, format, 1.5);
        const std::string expected(ref);  // glibc's count is one short for a padded field
        Canvas out(600);
        EXPECT_EQ(Engine(out.data(), out.size(), format, 1.5), static_cast<int>(expected.size()));
        EXPECT_EQ(out.CString(), expected);
    }
}

// bionic's wcrtomb writes UTF-8 in every locale, its C locale included: the
// scalar values get their UTF-8 bytes there too, and every other value (which
// bionic would encode up to 0x1FFFFF, surrogates included) fails the call.
TEST(BionicWideText, Utf8InEveryLocale)
{
    const wchar_t text[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0};
    for (const char *name : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(std::setlocale(LC_ALL, name), nullptr);
        Canvas out(64);
        EXPECT_EQ(Engine(out.data(), out.size(), "%ls|%lc", text, 0xE9), 13);
        EXPECT_EQ(out.CString(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|\xC3\xA9");
        for (unsigned v : {0xD800u, 0xDFFFu, 0x110000u, 0x1FFFFFu, 0x200000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(v);
            const wchar_t bad[] = {L'a', static_cast<wchar_t>(v), 0};
            Canvas failed(64);
            EXPECT_EQ(Engine(failed.data(), failed.size(), "%ls", bad), -1);
            EXPECT_EQ(failed.Bytes(1), std::string(1, '\0'));
        }
    }
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
}

}  // namespace
