// SPDX-License-Identifier: Apache-2.0
// Integer and pointer conversions: "d" "i" "u" "o" "x" "X" "p" with their
// flags, precision (capped at 512), alternate forms, and the order in which
// the size flags decide how wide an argument is read.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format_case.h"
#include "kel_format.h"
#include "test_support.h"

namespace kel_test {
namespace {

constexpr size_t ExtraBytes = 8;

struct IntegerRow {
    const char *format;
    Args args;
    std::string output;  // the whole output, without the NUL
};

// Formats the row at maxCount = roomy, exact fit, one short and 1, and checks
// the result and every byte of a canary-filled destination each time.
void RunInteger(const IntegerRow &row)
{
    SCOPED_TRACE(std::string("format \"") + row.format + "\"");
    const size_t len = row.output.size();
    std::vector<size_t> sizes = {len + 5, len + 1, 1};
    if (len > 0) {
        sizes.push_back(len);
    }
    for (size_t maxCount : sizes) {
        SCOPED_TRACE("maxCount " + std::to_string(maxCount));
        Canvas canvas(maxCount + ExtraBytes);
        const int n = ApplyArgs(
            [&](auto... v) { return Engine(canvas.data(), maxCount, row.format, v...); },
            row.args);
        if (maxCount > len) {
            EXPECT_EQ(n, static_cast<int>(len));
            ExpectCanvas(canvas, row.output + std::string(1, '\0'));
        } else {
            EXPECT_EQ(n, -2);
            ExpectCanvas(canvas, row.output.substr(0, maxCount - 1) + std::string(1, '\0'));
        }
    }
}

void RunIntegerRows(const std::vector<IntegerRow> &rows)
{
    for (const IntegerRow &row : rows) {
        RunInteger(row);
    }
}

uintptr_t Ptr(uintptr_t v) { return v; }

// The row at every maxCount from 1 to well past the whole output and past
// the room that the shorter paths need (20 characters).
void RunIntegerAtEverySize(const IntegerRow &row)
{
    SCOPED_TRACE(std::string("format \"") + row.format + "\"");
    const size_t len = row.output.size();
    for (size_t maxCount = 1; maxCount <= len + 24; ++maxCount) {
        SCOPED_TRACE("maxCount " + std::to_string(maxCount));
        Canvas canvas(maxCount + ExtraBytes);
        const int n = ApplyArgs(
            [&](auto... v) { return Engine(canvas.data(), maxCount, row.format, v...); },
            row.args);
        const size_t kept = maxCount > len ? len : maxCount - 1;
        EXPECT_EQ(n, maxCount > len ? static_cast<int>(len) : -2);
        ExpectCanvas(canvas, row.output.substr(0, kept) + std::string(1, '\0'));
    }
}

// "%d", "%i" and "%u" with nothing between the "%" and the conversion have
// their digits written straight into the destination when the whole field
// fits, and into the work buffer and stored part by part otherwise: every
// digit count on both sides of each power of ten, both signs, and every room
// around the field's end, with text in front that moves it. The C library is
// the oracle.
TEST(IntegerConversion, PlainDecimalAtEveryRoom)
{
    std::vector<int> values = {0, 1, -1, INT_MAX, INT_MIN, INT_MIN + 1};
    for (int p = 10; p <= 1000000000; p *= 10) {
        for (int v : {p - 1, p, p + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
        if (p == 1000000000) {
            break;
        }
    }
    for (const char *format : {"%d", "%i", "%u", "abcd%d|", "x%u%%", "%d%d"}) {
        for (int v : values) {
            // The second argument, for "%d%d": the two's-complement negation.
            const int w = static_cast<int>(0u - static_cast<unsigned>(v));
            char expected[64];
            std::snprintf(expected, sizeof expected, format, v, w);
            RunIntegerAtEverySize({format, {Arg::I(v), Arg::I(w)}, expected});
        }
    }
}

// The same for "%ld", "%lld", "%lu" and the like, up to a 64-bit value's 20
// characters.
TEST(IntegerConversion, PlainLongDecimalAtEveryRoom)
{
    std::vector<long long> values = {0, 1, -1, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1, INT_MIN, UINT_MAX};
    for (long long p = 10; p <= 1000000000000000000LL; p *= 10) {
        for (long long v : {p - 1, p, p + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
        if (p == 1000000000000000000LL) {
            break;
        }
    }
    for (const char *format : {"%ld", "%lld", "%li", "%lu", "%llu", "abcd%lld|", "x%lu%%", "%ld%lld"}) {
        for (long long v : values) {
            const long long w = static_cast<long long>(0ull - static_cast<unsigned long long>(v));
            char expected[64];
            std::snprintf(expected, sizeof expected, format, v, w);
            RunIntegerAtEverySize({format, {Arg::L(v), Arg::L(w)}, expected});
        }
    }
}

// "%p" with nothing between the "%" and the "p" is stored straight into the
// destination when it has room for any pointer's text (18 characters): every
// count of hexadecimal digits, the null pointer, and every room around it.
TEST(PointerConversion, PlainAtEveryRoom)
{
    std::vector<uintptr_t> values = {0, UINTPTR_MAX};
    for (int bits = 0; bits < 64; bits += 4) {
        const uintptr_t p = uintptr_t{1} << bits;
        values.push_back(p);
        values.push_back(p - 1);
        values.push_back(p | 0xa5);
    }
    // The library's own spelling of a pointer: "(nil)" for the null pointer
    // (glibc prints the same, musl "0", bionic "0x0"), else "0x" and the
    // lowercase hexadecimal digits.
    auto text = [](uintptr_t v) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "0x%jx", static_cast<uintmax_t>(v));
        return v == 0 ? std::string("(nil)") : std::string(digits);
    };
    for (uintptr_t v : values) {
        const struct {
            const char *format;
            std::string expected;
        } rows[] = {
            {"%p", text(v)},
            {"abcd%p|", "abcd" + text(v) + "|"},
            {"%p%p", text(v) + text(~v)},
        };
        for (const auto &row : rows) {
            RunIntegerAtEverySize({row.format, {Arg::P(v), Arg::P(~v)}, row.expected});
        }
    }
}

TEST(IntegerConversion, EdgeTable)
{
    RunIntegerRows({
        {"%d\n", {Arg::I(255)}, "255\n"},
        {"%d", {Arg::I(INT_MIN)}, "-2147483648"},
        {"%u", {Arg::I(-1)}, "4294967295"},
        {"%lu", {Arg::L(-1)}, "18446744073709551615"},
        {"%lld", {Arg::L(INT64_MIN)}, "-9223372036854775808"},
        {"%x", {Arg::I(-1)}, "ffffffff"},
        {"%o", {Arg::I(-1)}, "37777777777"},
        {"%#x", {Arg::I(255)}, "0xff"},
        {"%#X", {Arg::I(255)}, "0XFF"},
        {"%#x", {Arg::I(0)}, "0"},
        {"%#.0x", {Arg::I(0)}, ""},
        {"%.0d", {Arg::I(0)}, ""},
        {"%+.0d", {Arg::I(0)}, "+"},
        {"%+d", {Arg::I(0)}, "+0"},
        {"% d", {Arg::I(5)}, " 5"},
        {"%+ d", {Arg::I(5)}, "+5"},
        {"%+u", {Arg::I(5)}, "5"},
        {"%#d", {Arg::I(42)}, "42"},
        {"%#o", {Arg::I(8)}, "010"},
        {"%#o", {Arg::I(0)}, "0"},
        {"%#.0o", {Arg::I(0)}, "0"},
        {"%.0o", {Arg::I(0)}, ""},
        {"%#.4o", {Arg::I(8)}, "0010"},
        {"%05d", {Arg::I(-42)}, "-0042"},
        {"%-05d", {Arg::I(-42)}, "-42  "},
        {"%05.3d", {Arg::I(7)}, "  007"},
        {"%06.2d", {Arg::I(-3)}, "   -03"},
        {"%.3d", {Arg::I(-7)}, "-007"},
        {"%#05x", {Arg::I(1)}, "0x001"},
        {"%#5x", {Arg::I(0)}, "    0"},
        {"%#.3x", {Arg::I(0)}, "000"},
        {"%#.3x", {Arg::I(1)}, "0x001"},
        {"%hhd", {Arg::I(128)}, "-128"},
        {"%hhd", {Arg::I(384)}, "-128"},
        {"%hhu", {Arg::I(511)}, "255"},
        {"%hd", {Arg::I(98304)}, "-32768"},
        {"%hu", {Arg::I(-1)}, "65535"},
        {"%hld", {Arg::L(131071)}, "131071"},
        {"%hzd", {Arg::I(131071)}, "-1"},
        {"%p", {Arg::P(0)}, "(nil)"},
        {"%8p", {Arg::P(0)}, "   (nil)"},
        {"%08p", {Arg::P(0)}, "   (nil)"},
        {"%p", {Arg::P(0x7f00)}, "0x7f00"},
        {"%.10p", {Arg::P(0x7f00)}, "0x7f00"},
        {"%+p", {Arg::P(0x10)}, "0x10"},
        {"%07p", {Arg::P(0xabc)}, "0x00abc"},
        {"%-7p", {Arg::P(0xabc)}, "0xabc  "},
        {"%.600d", {Arg::I(1)}, std::string(511, '0') + "1"},
        {"%.511d", {Arg::I(-1)}, "-" + std::string(510, '0') + "1"},
        {"%#.600o", {Arg::I(1)}, std::string(511, '0') + "1"},
    });
}

TEST(IntegerConversion, SignsAndBases)
{
    RunIntegerRows({
        {"%d", {Arg::I(INT_MAX)}, "2147483647"},
        {"%d|%d|%d|%d|", {Arg::I(9), Arg::I(10), Arg::I(99), Arg::I(100)}, "9|10|99|100|"},
        {"%u|%lu", {Arg::I(-1), Arg::L(0x100000000LL)}, "4294967295|4294967296"},
        {"%lu", {Arg::L(10000000000000000000ULL)}, "10000000000000000000"},
        {"%i", {Arg::I(-7)}, "-7"},
        {"%d", {Arg::I(0)}, "0"},
        {"%u", {Arg::I(0)}, "0"},
        {"%x", {Arg::I(0)}, "0"},
        {"%o", {Arg::I(0)}, "0"},
        {"%ld", {Arg::L(INT64_MAX)}, "9223372036854775807"},
        {"%lx", {Arg::L(-1)}, "ffffffffffffffff"},
        {"%llo", {Arg::L(-1)}, "1777777777777777777777"},
        {"%#llo", {Arg::L(-1)}, "01777777777777777777777"},
        {"%lX", {Arg::L(0xDEADBEEFCAFELL)}, "DEADBEEFCAFE"},
        {"%x", {Arg::I(0x12abcdef)}, "12abcdef"},
        {"%X", {Arg::I(0x12abcdef)}, "12ABCDEF"},
        {"%#o", {Arg::I(0777)}, "0777"},
        {"%#5o", {Arg::I(8)}, "  010"},
        {"%#-5o|", {Arg::I(8)}, "010  |"},
        {"%#05o", {Arg::I(8)}, "00010"},
        {"%#.3o", {Arg::I(8)}, "010"},
        {"%#.2o", {Arg::I(8)}, "010"},
        {"%#.1o", {Arg::I(0)}, "0"},
        // Signs only for "d" and "i".
        {"%+i", {Arg::I(5)}, "+5"},
        {"% i", {Arg::I(-5)}, "-5"},
        {"%+ x", {Arg::I(5)}, "5"},
        {"% o", {Arg::I(8)}, "10"},
        {"%+X", {Arg::I(255)}, "FF"},
        {"%+lu", {Arg::L(-1)}, "18446744073709551615"},
        {"%+05d", {Arg::I(0)}, "+0000"},
        {"% 5d", {Arg::I(0)}, "    0"},
        {"% -5d|", {Arg::I(3)}, " 3   |"},
        {"%+.3d", {Arg::I(-3)}, "-003"},
        {"%+08.3d", {Arg::I(5)}, "    +005"},
        {"%#010X", {Arg::I(0xbeef)}, "0X0000BEEF"},
        {"%#-10x|", {Arg::I(0xbeef)}, "0xbeef    |"},
        {"%#.6x", {Arg::I(0xbeef)}, "0x00beef"},
        {"%#08.6x", {Arg::I(0xbeef)}, "0x00beef"},
        {"%#010.6x", {Arg::I(0xbeef)}, "  0x00beef"},
        {"%#010x", {Arg::I(0)}, "0000000000"},
        {"%#10.0x|", {Arg::I(0)}, "          |"},
        {"%5.0d|", {Arg::I(0)}, "     |"},
        // A directive after one that had a prefix, sign or other base starts afresh.
        {"%#x %d %+d %x", {Arg::I(255), Arg::I(-1), Arg::I(2), Arg::I(0)},
         "0xff -1 +2 0"},
    });
}

// The first size flag that is set, in a fixed order, decides how the argument
// is read: ll/L/q/I/I64, l, hh, h, t, z/Z, j, then int for "d"/"i" and
// unsigned int otherwise. Each directive consumes exactly one argument, so a
// following "%d" shows that the width read was the expected one.
TEST(IntegerConversion, SizeFlagOrder)
{
    const long long Wide = 0x100000005LL;  // 4294967301
    RunIntegerRows({
        {"%lld|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%ld|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%Ld|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%qd|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%jd|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%zd|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%Zd|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%td|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%tu", {Arg::L(-1)}, "18446744073709551615"},
        {"%zx", {Arg::L(-1)}, "ffffffffffffffff"},
        {"%jo", {Arg::L(INT64_MIN)}, "1000000000000000000000"},
        {"%ji", {Arg::L(INT64_MIN)}, "-9223372036854775808"},
        {"%d|%d", {Arg::I(-1), Arg::I(7)}, "-1|7"},
        {"%u|%d", {Arg::I(-1), Arg::I(7)}, "4294967295|7"},
        {"%hd|%d", {Arg::I(98304), Arg::I(7)}, "-32768|7"},
        {"%hhd|%d", {Arg::I(0x17f), Arg::I(7)}, "127|7"},
        {"%hhx", {Arg::I(-1)}, "ff"},
        {"%hho", {Arg::I(0x1ff)}, "377"},
        {"%hhi", {Arg::I(0x80)}, "-128"},
        {"%hhd", {Arg::I(0xff)}, "-1"},
        {"%hhd", {Arg::I(0x100)}, "0"},
        {"%hX", {Arg::I(-2)}, "FFFE"},
        {"%hi", {Arg::I(0x18000)}, "-32768"},
        {"%hd", {Arg::I(0x7fff)}, "32767"},
        // Combinations: "l" is tested before "h", "hh" before "h", and both
        // "h" and "hh" before "t", "z" and "j".
        {"%hld|%d", {Arg::L(131071), Arg::I(7)}, "131071|7"},
        {"%lhd|%d", {Arg::L(131071), Arg::I(7)}, "131071|7"},
        {"%hlld|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%hhld|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%hzd|%d", {Arg::I(131071), Arg::I(7)}, "-1|7"},
        {"%hzu|%d", {Arg::I(131071), Arg::I(7)}, "65535|7"},
        {"%hjd|%d", {Arg::I(131071), Arg::I(7)}, "-1|7"},
        {"%jhd|%d", {Arg::I(131071), Arg::I(7)}, "-1|7"},
        {"%htd|%d", {Arg::I(98304), Arg::I(7)}, "-32768|7"},
        {"%hhjd|%d", {Arg::I(0x1ff), Arg::I(7)}, "-1|7"},
        {"%hhzu|%d", {Arg::I(0x1ff), Arg::I(7)}, "255|7"},
        {"%hhhd|%d", {Arg::I(384), Arg::I(7)}, "-128|7"},
        {"%hhhu|%d", {Arg::I(0x1ff), Arg::I(7)}, "255|7"},
        {"%ztd|%d", {Arg::L(-Wide), Arg::I(7)}, "-4294967301|7"},
        {"%lqd|%d", {Arg::L(-Wide), Arg::I(7)}, "-4294967301|7"},
        {"%wld|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%Nhd|%d", {Arg::I(98304), Arg::I(7)}, "-32768|7"},
    });
}

// The size that modifiers give after flags, width and precision, and with
// "I64" and "I32": the directive is walked through the tables there, and the
// argument read must be the one that the modifiers say; the "%d" after it
// shows that the list moved on by exactly that argument.
TEST(IntegerConversion, SizeAfterFlagsWidthAndI)
{
    const long long Wide = 0x100000005LL;  // 4294967301
    RunIntegerRows({
        {"%-8hd|%d", {Arg::I(98304), Arg::I(7)}, "-32768  |7"},
        {"%012lld|%d", {Arg::L(-Wide), Arg::I(7)}, "-04294967301|7"},
        {"%+.3hhd|%d", {Arg::I(0x105), Arg::I(7)}, "+005|7"},
        {"%#10.2hx|%d", {Arg::I(0x1000f), Arg::I(7)}, "      0x0f|7"},
        {"% 5zd|%d", {Arg::L(Wide), Arg::I(7)}, " 4294967301|7"},
        {"%-3hhu|%d", {Arg::I(0x1ff), Arg::I(7)}, "255|7"},
        {"%I64d|%d", {Arg::L(-Wide), Arg::I(7)}, "-4294967301|7"},
        {"%I32d|%d", {Arg::I(-1), Arg::I(7)}, "-1|7"},
        {"%I64I32d|%d", {Arg::I(-1), Arg::I(7)}, "-1|7"},
        {"%I32I64u|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%I32lld|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%hI64d|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%I64hd|%d", {Arg::L(Wide), Arg::I(7)}, "4294967301|7"},
        {"%5I32hd|%d", {Arg::I(98304), Arg::I(7)}, "-32768|7"},
        {"%Ix|%d", {Arg::L(Wide), Arg::I(7)}, "100000005|7"},
        {"%hhp|%d", {Arg::P(0x100000005), Arg::I(7)}, "0x100000005|7"},
    });
}

// An "l" or "ll" directive ends at its own conversion character: a
// conversion character right after it is plain text, as is any other byte.
// Each row at every room, both sides of the room the plain 64-bit path needs.
TEST(IntegerConversion, TextAfterLongDirective)
{
    for (const IntegerRow &row : std::vector<IntegerRow>{
             {"%ldu", {Arg::L(-1)}, "-1u"},
             {"%ldd", {Arg::L(5)}, "5d"},
             {"%lui", {Arg::L(7)}, "7i"},
             {"[%ldu]", {Arg::L(-1)}, "[-1u]"},
             {"%lda", {Arg::L(-1)}, "-1a"},
             {"%ldl", {Arg::L(-1)}, "-1l"},
             {"%lldu", {Arg::L(-1)}, "-1u"},
             {"%llud", {Arg::L(7)}, "7d"},
             {"%lldx", {Arg::L(INT64_MIN)}, "-9223372036854775808x"},
             {"%llua", {Arg::L(7)}, "7a"},
             {"%lxX", {Arg::L(255)}, "ffX"},
             {"%llXx", {Arg::L(255)}, "FFx"},
             {"%loo", {Arg::L(8)}, "10o"},
             {"%lip", {Arg::L(-3)}, "-3p"},
             {"%ldu%ldd", {Arg::L(-1), Arg::L(2)}, "-1u2d"},
             {"%ld%%u", {Arg::L(-1)}, "-1%u"},
         }) {
        RunIntegerAtEverySize(row);
    }
    // Through the entry point the issue was seen with.
    char out[64];
    EXPECT_EQ(snprintf_s(out, sizeof out, sizeof out - 1, "%ldu", -1L), 3);
    EXPECT_STREQ(out, "-1u");
}

TEST(PointerConversion, Forms)
{
    RunIntegerRows({
        {"%p", {Arg::P(Ptr(UINTPTR_MAX))}, "0xffffffffffffffff"},
        {"%p", {Arg::P(Ptr(0x123456789abcULL))}, "0x123456789abc"},
        {"%p|%d", {Arg::P(Ptr(0x10)), Arg::I(7)}, "0x10|7"},
        {"%hhp|%d", {Arg::P(Ptr(0x123456789abcULL)), Arg::I(7)}, "0x123456789abc|7"},
        {"%hp", {Arg::P(Ptr(0x123456789abcULL))}, "0x123456789abc"},
        {"% p", {Arg::P(Ptr(0x10))}, "0x10"},
        {"%#p", {Arg::P(Ptr(0x10))}, "0x10"},
        {"%.0p", {Arg::P(Ptr(0x10))}, "0x10"},
        {"%.*p|%d", {Arg::I(8), Arg::P(Ptr(0x10)), Arg::I(7)}, "0x10|7"},
        {"%10.0p|", {Arg::P(0)}, "     (nil)|"},
        {"%-8p|", {Arg::P(0)}, "(nil)   |"},
        {"%3p", {Arg::P(0)}, "(nil)"},
        {"%010p", {Arg::P(Ptr(0x7f00))}, "0x00007f00"},
        {"%-010p|", {Arg::P(Ptr(0x7f00))}, "0x7f00    |"},
        {"%08.3p", {Arg::P(Ptr(0xabc))}, "0x000abc"},
    });
}

// Precision is capped at 512 characters of digits; sign and prefix come on
// top and the width then pads the whole field.
TEST(IntegerConversion, PrecisionCap)
{
    const std::string z511(511, '0');
    RunIntegerRows({
        {"%.512d", {Arg::I(1)}, z511 + "1"},
        {"%.513d", {Arg::I(1)}, z511 + "1"},
        {"%.2147483d", {Arg::I(1)}, z511 + "1"},
        {"%.*d", {Arg::I(INT32_C(100000)), Arg::I(1)}, z511 + "1"},
        {"%+.600d", {Arg::I(1)}, "+" + z511 + "1"},
        {"%.600d", {Arg::I(-1)}, "-" + z511 + "1"},
        {"%.600d", {Arg::I(0)}, z511 + "0"},
        {"%#.600x", {Arg::I(1)}, "0x" + z511 + "1"},
        {"%.600lu", {Arg::L(-1)}, std::string(492, '0') + "18446744073709551615"},
        {"%.600lo", {Arg::L(-1)}, std::string(490, '0') + "1777777777777777777777"},
        {"%#.512o", {Arg::I(0)}, z511 + "0"},
        {"%#.511o", {Arg::I(8)}, std::string(509, '0') + "10"},
        {"%#.510lo", {Arg::L(-1)}, std::string(488, '0') + "1777777777777777777777"},
        {"%600.600d", {Arg::I(1)}, std::string(88, ' ') + z511 + "1"},
        {"%-600.600d|", {Arg::I(1)}, z511 + "1" + std::string(88, ' ') + "|"},
        {"%0600.600d", {Arg::I(1)}, std::string(88, ' ') + z511 + "1"},
        {"%.600d|%.600d", {Arg::I(1), Arg::I(2)}, z511 + "1|" + z511 + "2"},
    });
}

}  // namespace
}  // namespace kel_test
