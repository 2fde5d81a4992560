// SPDX-License-Identifier: Apache-2.0
// Exported entry points: argument checks, the limit handed to the engine, the
// mapping of the engine's results, and the exact destination state after each
// kind of failure (untouched, empty string, or the cut text of vsnprintf_s).

// The cases hand runtime formats from their tables to the entry points (some
// with no argument at all) and pass "%hhd" an int on purpose: the compiler's
// printf check has nothing to say about them.
#define KEL_FORMAT_NO_PRINTF_CHECK

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "format_case.h"
#include "kel_format.h"
#include "test_support.h"

namespace kel_test {
namespace {

constexpr size_t Big = 0x7fffffff;       // largest destMax accepted
constexpr size_t BigCount = 0x7ffffffe;  // largest count accepted
constexpr size_t ExtraBytes = 8;         // canary bytes behind dest[destMax - 1]
constexpr size_t MaxRealBuffer = 64;

// Rows with a destMax larger than the real buffer rely on the engine storing
// only what the output needs: the canvas then checks that nothing beyond the
// output (and its NUL) was touched.
size_t CanvasSizeFor(size_t destMax)
{
    return (destMax <= MaxRealBuffer ? destMax : MaxRealBuffer) + ExtraBytes;
}

struct CountedRow {
    const char *format;  // null for a null format
    Args args;
    size_t destMax;
    size_t count;
    int result;
    std::string written;  // bytes expected from dest[0] on; canaries after them
};

void RunCounted(const CountedRow &row)
{
    SCOPED_TRACE(std::string("format \"") + (row.format ? row.format : "(null)") +
                 "\" destMax " + std::to_string(row.destMax) + " count " +
                 std::to_string(row.count));
    {
        SCOPED_TRACE("snprintf_s");
        Canvas canvas(CanvasSizeFor(row.destMax));
        const int n = ApplyArgs(
            [&](auto... v) {
                return snprintf_s(canvas.data(), row.destMax, row.count, row.format, v...);
            },
            row.args);
        EXPECT_EQ(n, row.result);
        ExpectCanvas(canvas, row.written);
    }
    {
        SCOPED_TRACE("vsnprintf_s");
        Canvas canvas(CanvasSizeFor(row.destMax));
        const int n = ApplyArgs(
            [&](auto... v) {
                return VSnprintfS(canvas.data(), row.destMax, row.count, row.format, v...);
            },
            row.args);
        EXPECT_EQ(n, row.result);
        ExpectCanvas(canvas, row.written);
    }
}

struct TruncatedRow {
    const char *format;
    Args args;
    size_t destMax;
    int result;
    std::string written;
};

void RunTruncated(const TruncatedRow &row)
{
    SCOPED_TRACE(std::string("format \"") + (row.format ? row.format : "(null)") +
                 "\" destMax " + std::to_string(row.destMax));
    {
        SCOPED_TRACE("snprintf_truncated_s");
        Canvas canvas(CanvasSizeFor(row.destMax));
        const int n = ApplyArgs(
            [&](auto... v) {
                return snprintf_truncated_s(canvas.data(), row.destMax, row.format, v...);
            },
            row.args);
        EXPECT_EQ(n, row.result);
        ExpectCanvas(canvas, row.written);
    }
    {
        SCOPED_TRACE("vsnprintf_truncated_s");
        Canvas canvas(CanvasSizeFor(row.destMax));
        const int n = ApplyArgs(
            [&](auto... v) {
                return VTruncated(canvas.data(), row.destMax, row.format, v...);
            },
            row.args);
        EXPECT_EQ(n, row.result);
        ExpectCanvas(canvas, row.written);
    }
}

TEST(EntryArguments, CountedChecks)
{
    const CountedRow rows[] = {
        // destMax out of range: nothing is stored.
        {"abc", {}, 0, 0, -1, ""},
        {"abc", {}, 0, 5, -1, ""},
        {"abc", {}, 0x80000000u, 5, -1, ""},
        {"abc", {}, SIZE_MAX, 5, -1, ""},
        {"abc", {}, 0, 0x7fffffff, -1, ""},
        {nullptr, {}, 0, 5, -1, ""},
        {nullptr, {}, 0x80000000u, 5, -1, ""},
        // destMax usable but another argument invalid: dest[0] = NUL only.
        {"abc", {}, 10, 0x7fffffff, -1, B("\0")},
        {"abc", {}, 10, SIZE_MAX, -1, B("\0")},
        {"abc", {}, Big, 0x7fffffff, -1, B("\0")},
        {"abc", {}, 1, 0x80000000u, -1, B("\0")},
        {nullptr, {}, 10, 5, -1, B("\0")},
        {nullptr, {}, 1, 0, -1, B("\0")},
        {nullptr, {}, Big, BigCount, -1, B("\0")},
        // The largest values accepted.
        {"abc", {}, 10, BigCount, 3, B("abc\0")},
        {"abc", {}, Big, 5, 3, B("abc\0")},
        {"abc", {}, Big, BigCount, 3, B("abc\0")},
        {"%d", {Arg::I(-42)}, Big, BigCount, 3, B("-42\0")},
        {"abc", {}, 1, BigCount, -1, B("\0")},
    };
    for (const CountedRow &row : rows) {
        RunCounted(row);
    }
}

TEST(EntryArguments, NullDestination)
{
    EXPECT_EQ(snprintf_s(nullptr, 10, 5, "abc"), -1);
    EXPECT_EQ(VSnprintfS(nullptr, 10, 5, "abc"), -1);
    EXPECT_EQ(VSnprintfS(nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(VSnprintfS(nullptr, Big, BigCount, "%d", 1), -1);
    EXPECT_EQ(snprintf_truncated_s(nullptr, 10, "abc"), -1);
    EXPECT_EQ(VTruncated(nullptr, 10, "abc"), -1);
    EXPECT_EQ(VTruncated(nullptr, 0, nullptr), -1);
    EXPECT_EQ(VTruncated(nullptr, Big, "%d", 1), -1);
}

TEST(EntryArguments, TruncatedChecks)
{
    const TruncatedRow rows[] = {
        {"abc", {}, 0, -1, ""},
        {"abc", {}, 0x80000000u, -1, ""},
        {"abc", {}, SIZE_MAX, -1, ""},
        {nullptr, {}, 0, -1, ""},
        {nullptr, {}, 0x80000000u, -1, ""},
        {nullptr, {}, 10, -1, B("\0")},
        {nullptr, {}, 1, -1, B("\0")},
        {nullptr, {}, Big, -1, B("\0")},
        {"abc", {}, Big, 3, B("abc\0")},
        {"%x", {Arg::I(255)}, Big, 2, B("ff\0")},
    };
    for (const TruncatedRow &row : rows) {
        RunTruncated(row);
    }
}

// Outputs of every length around the two limits of vsnprintf_s.
TEST(EntryBoundaries, CountedResults)
{
    const CountedRow rows[] = {
        {"%d\n", {Arg::I(255)}, 20, 19, 4, B("255\n\0")},
        // count < destMax: the count is the limit and a cut output keeps
        // its first `count` characters although the call fails.
        {"abc", {}, 5, 3, 3, B("abc\0")},
        {"abcd", {}, 5, 3, -1, B("abc\0")},
        {"abcdefg", {}, 5, 3, -1, B("abc\0")},
        {"abcd", {}, 5, 4, 4, B("abcd\0")},
        {"abcde", {}, 5, 4, -1, B("abcd\0")},
        {"", {}, 5, 4, 0, B("\0")},
        {"a", {}, 5, 1, 1, B("a\0")},
        {"ab", {}, 5, 1, -1, B("a\0")},
        // count = 0: only the empty output fits.
        {"", {}, 5, 0, 0, B("\0")},
        {"a", {}, 5, 0, -1, B("\0")},
        {"%d", {Arg::I(7)}, 5, 0, -1, B("\0")},
        {"", {}, 1, 0, 0, B("\0")},
        {"a", {}, 1, 0, -1, B("\0")},
        // count >= destMax: the buffer is the limit and an output that does
        // not fit leaves an empty string (the bytes behind dest[0] keep what
        // the engine had stored).
        {"abcd", {}, 5, 10, 4, B("abcd\0")},
        {"abcde", {}, 5, 10, -1, B("\0bcd\0")},
        {"abcdefg", {}, 5, 10, -1, B("\0bcd\0")},
        {"abcd", {}, 5, 5, 4, B("abcd\0")},
        {"abcde", {}, 5, 5, -1, B("\0bcd\0")},
        {"abcdefg", {}, 5, 5, -1, B("\0bcd\0")},
        {"abcdefg", {}, 5, BigCount, -1, B("\0bcd\0")},
        {"", {}, 1, 1, 0, B("\0")},
        {"a", {}, 1, 1, -1, B("\0")},
        {"a", {}, 1, 5, -1, B("\0")},
        {"a", {}, 2, 2, 1, B("a\0")},
        {"ab", {}, 2, 2, -1, B("\0\0")},
        {"%5d", {Arg::I(42)}, 6, 6, 5, B("   42\0")},
        {"%5d", {Arg::I(42)}, 5, 5, -1, B("\0  4\0")},
        {"%5d", {Arg::I(42)}, 6, 4, -1, B("   4\0")},
    };
    for (const CountedRow &row : rows) {
        RunCounted(row);
    }
}

TEST(EntryBoundaries, TruncatedResults)
{
    const TruncatedRow rows[] = {
        {"abc", {}, 5, 3, B("abc\0")},
        {"abcd", {}, 5, 4, B("abcd\0")},
        {"abcde", {}, 5, 4, B("abcd\0")},
        {"abcdefg", {}, 5, 4, B("abcd\0")},
        {"", {}, 1, 0, B("\0")},
        {"a", {}, 1, 0, B("\0")},
        {"abc", {}, 1, 0, B("\0")},
        {"a", {}, 2, 1, B("a\0")},
        {"abc", {}, 2, 1, B("a\0")},
        {"%5d|", {Arg::I(42)}, 4, 3, B("   \0")},
        {"%5d|", {Arg::I(42)}, 7, 6, B("   42|\0")},
    };
    for (const TruncatedRow &row : rows) {
        RunTruncated(row);
    }
}

// A malformed format (here: one that ends inside a directive) fails every
// entry point with an empty destination as long as the text before it fits;
// once the output has been cut the parse stops before it reaches the fault,
// so the cut decides the result.
TEST(EntryBoundaries, MalformedFormats)
{
    const CountedRow counted[] = {
        {"ab%", {}, 10, 5, -1, B("\0b")},
        {"ab%", {}, 10, 20, -1, B("\0b")},
        {"ab%", {}, Big, BigCount, -1, B("\0b")},
        {"ab%5%", {}, 10, 5, -1, B("\0b")},
        {"%d|%", {Arg::I(42)}, 10, 9, -1, B("\0" "2|")},
        {"abc%", {}, 4, 3, -1, B("\0bc")},
        {"abcdef%", {}, 5, 3, -1, B("abc\0")},   // cut at count: text kept
        {"abcdef%", {}, 5, 10, -1, B("\0bcd\0")},  // cut at the buffer
    };
    for (const CountedRow &row : counted) {
        RunCounted(row);
    }
    const TruncatedRow truncated[] = {
        {"ab%", {}, 10, -1, B("\0b")},
        {"ab%", {}, Big, -1, B("\0b")},
        {"abc%", {}, 4, -1, B("\0bc")},
        {"%l", {}, 4, -1, B("\0")},
        {"abcdef%", {}, 5, 4, B("abcd\0")},  // cut before the fault is reached
    };
    for (const TruncatedRow &row : truncated) {
        RunTruncated(row);
    }
}

// snprintf_s and snprintf_truncated_s hand their variadic arguments on in
// order, whatever their types.
TEST(EntryArguments, VariadicForwarding)
{
    char buf[64];
    EXPECT_EQ(snprintf_s(buf, sizeof buf, sizeof buf - 1, "%d %lld %p %x %hhd", -1,
                         static_cast<long long>(INT64_MIN), reinterpret_cast<void *>(0x1234),
                         0xabcdu, 0x180),
              40);
    EXPECT_STREQ(buf, "-1 -9223372036854775808 0x1234 abcd -128");
    EXPECT_EQ(snprintf_truncated_s(buf, 12, "%d %lld %p", -1,
                                   static_cast<long long>(INT64_MIN),
                                   reinterpret_cast<void *>(0x1234)),
              11);
    EXPECT_STREQ(buf, "-1 -9223372");
}

// The list-taking entry points read the arguments from where the caller's
// list stands, with no copy of their own: here the caller has already taken
// `skip` ints from it.
enum class ListEntry { Counted, Truncated, Engine };
int FromListAfter(ListEntry entry, char *dest, size_t size, int skip, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    for (int i = 0; i < skip; ++i) {
        (void)va_arg(args, int);
    }
    int n = -3;
    switch (entry) {
    case ListEntry::Counted: n = vsnprintf_s(dest, size, size - 1, format, args); break;
    case ListEntry::Truncated: n = vsnprintf_truncated_s(dest, size, format, args); break;
    case ListEntry::Engine: n = KelVsnprintfImpl(dest, size, format, args); break;
    }
    va_end(args);
    return n;
}

TEST(EntryArguments, ListReadWhereTheCallerLeftIt)
{
    struct Row {
        ListEntry entry;
        int skip;
        const char *name;
    };
    const Row rows[] = {
        {ListEntry::Counted, 0, "vsnprintf_s"},     {ListEntry::Counted, 3, "vsnprintf_s"},
        {ListEntry::Truncated, 2, "vsnprintf_truncated_s"},
        {ListEntry::Engine, 4, "KelVsnprintfImpl"}, {ListEntry::Engine, 6, "KelVsnprintfImpl"},
    };
    // Seven ints first: with `skip` of them taken, the rest and the two
    // after them go past the six argument registers of x86-64.
    const char *const format = "%d|%d|%d|%d|%d|%d|%d|%s|%p";
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " after " + std::to_string(row.skip) + " ints");
        char buf[96];
        std::memset(buf, 0x5a, sizeof buf);
        const int n = FromListAfter(row.entry, buf, sizeof buf, row.skip, format + 3 * row.skip,
                                    10, 11, 12, 13, 14, 15, 16, "text", reinterpret_cast<void *>(0xbeef));
        std::string expected;
        for (int i = row.skip; i < 7; ++i) {
            expected += std::to_string(10 + i) + "|";
        }
        expected += "text|0xbeef";
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        EXPECT_STREQ(buf, expected.c_str());
    }
}

// Floating-point values among integers, past the argument registers of both
// architectures (eight vector registers, six or eight general ones), each
// read from its own place: the plain directives hand the C library a copy
// of the list standing at the value, the others take it themselves. The C
// library's own text is the reference.
TEST(EntryArguments, FloatsAmongIntegersPastTheRegisters)
{
    const char *const format =
        "%.1f %d %e %d %g %d %f %d %.3f %d %5.2f %d %.0f %d %+f %d %lf %d %.2f %d %*.1f";
    char expected[512];
    char buf[512];
    const int want = std::snprintf(expected, sizeof expected, format, 1.5, 1, 2.25, 2, 3e10, 3,
                                   -4.0, 4, 5.125, 5, 6.5, 6, 7.0, 7, 8.75, 8, 9.5, 9, 10.25, 10,
                                   8, 11.5);
    ASSERT_GT(want, 0);
    EXPECT_EQ(snprintf_s(buf, sizeof buf, sizeof buf - 1, format, 1.5, 1, 2.25, 2, 3e10, 3, -4.0, 4,
                         5.125, 5, 6.5, 6, 7.0, 7, 8.75, 8, 9.5, 9, 10.25, 10, 8, 11.5),
              want);
    EXPECT_STREQ(buf, expected);
    // The same with the last value cut off by the count.
    EXPECT_EQ(snprintf_truncated_s(buf, static_cast<size_t>(want), format, 1.5, 1, 2.25, 2, 3e10, 3,
                                   -4.0, 4, 5.125, 5, 6.5, 6, 7.0, 7, 8.75, 8, 9.5, 9, 10.25, 10, 8,
                                   11.5),
              want - 1);
    EXPECT_EQ(std::string(buf), std::string(expected, static_cast<size_t>(want - 1)));
}

TEST(Version, NumberAndText)
{
    const char *const expectedText = "Zevra Kelmor V100R001C01SPC009B003";
    const char *text = GetQmKelmorVersion(nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, expectedText);

    // Only the one unsigned short is written.
    unsigned short around[3] = {0xdead, 0xbeef, 0xcafe};
    const char *again = GetQmKelmorVersion(&around[1]);
    EXPECT_EQ(around[0], 0xdead);
    EXPECT_EQ(around[1], 0x0509);
    EXPECT_EQ(around[2], 0xcafe);
    EXPECT_EQ(again, text);  // one static text
    EXPECT_STREQ(again, expectedText);
}

}  // namespace
}  // namespace kel_test
