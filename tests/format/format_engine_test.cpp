// SPDX-License-Identifier: Apache-2.0
// The engine KelVsnprintfImpl: storing and termination at every boundary,
// the parse of flags, width, precision and length modifiers with their limits,
// malformed directives, and the order in which a field is emitted.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "format_case.h"
#include "kel_format.h"
#include "long_text.h"
#include "test_support.h"

namespace kel_test {
namespace {

constexpr size_t ExtraBytes = 8;  // canary bytes behind dest[maxCount - 1]
constexpr size_t MaxRealBuffer = 1024;

struct EngineRow {
    const char *format;
    Args args;
    size_t maxCount;
    int result;
    std::string written;  // bytes expected from dest[0] on; canaries after them
};

void RunEngine(const EngineRow &row)
{
    SCOPED_TRACE(std::string("format \"") + row.format + "\" maxCount " +
                 std::to_string(row.maxCount));
    Canvas canvas((row.maxCount <= MaxRealBuffer ? row.maxCount : MaxRealBuffer) + ExtraBytes);
    const int n = ApplyArgs(
        [&](auto... v) { return Engine(canvas.data(), row.maxCount, row.format, v...); },
        row.args);
    EXPECT_EQ(n, row.result);
    ExpectCanvas(canvas, row.written);
}

void RunEngineRows(const std::vector<EngineRow> &rows)
{
    for (const EngineRow &row : rows) {
        RunEngine(row);
    }
}

std::string Spaces(size_t n) { return std::string(n, ' '); }
std::string Zeros(size_t n) { return std::string(n, '0'); }
// 40 bytes of text, longer than the runs that the output window copies
// inline, alone and after "%d".
constexpr char Tail40[] = "0123456789abcdefghijklmnopqrstuvwxyz.!?:";
constexpr char DecimalTail40[] = "%d0123456789abcdefghijklmnopqrstuvwxyz.!?:";
static_assert(sizeof(Tail40) == 41 && sizeof(DecimalTail40) == 43, "40 bytes of text");

// Called directly, the engine refuses what its callers never pass.
TEST(EngineDirect, RefusesInvalidArguments)
{
    EXPECT_EQ(Engine(nullptr, 10, "abc"), -1);
    {
        Canvas canvas(16);
        EXPECT_EQ(Engine(canvas.data(), 10, nullptr), -1);
        ExpectCanvas(canvas, "");
    }
    for (size_t maxCount : {size_t{0}, size_t{0x80000000u}, SIZE_MAX}) {
        SCOPED_TRACE(maxCount);
        Canvas canvas(16);
        EXPECT_EQ(Engine(canvas.data(), maxCount, "abc"), -1);
        ExpectCanvas(canvas, "");
    }
    RunEngine({"abc", {}, 0x7fffffff, 3, B("abc\0")});
    RunEngine({"%d", {Arg::I(123)}, 0x7fffffff, 3, B("123\0")});
}

// Every character goes through the storing rule; an output of exactly
// maxCount characters leaves no room for the NUL and is a cut.
TEST(EngineTermination, Boundaries)
{
    RunEngineRows({
        {"", {}, 1, 0, B("\0")},
        {"", {}, 5, 0, B("\0")},
        {"a", {}, 1, -2, B("\0")},
        {"a", {}, 2, 1, B("a\0")},
        {"abc", {}, 4, 3, B("abc\0")},
        {"abc", {}, 3, -2, B("ab\0")},
        {"abcd", {}, 3, -2, B("ab\0")},
        {"abc", {}, 1, -2, B("\0")},
        {"%5d", {Arg::I(42)}, 6, 5, B("   42\0")},
        {"%5d", {Arg::I(42)}, 5, -2, B("   4\0")},
        {"%5d", {Arg::I(42)}, 2, -2, B(" \0")},
        {"%5d", {Arg::I(42)}, 1, -2, B("\0")},
        {"%d", {Arg::I(12345)}, 6, 5, B("12345\0")},
        {"%d", {Arg::I(12345)}, 5, -2, B("1234\0")},
        {"ab%d", {Arg::I(7)}, 3, -2, B("ab\0")},
        {"ab%d", {Arg::I(7)}, 4, 3, B("ab7\0")},
        {"%d%d", {Arg::I(1), Arg::I(2)}, 2, -2, B("1\0")},
        // A cut is a failed store: an error found while every store so far
        // has succeeded is an error, also when the output fills the window.
        {"abcd%5%", {}, 5, -1, B("\0bcd")},
        {"abcd%5%", {}, 4, -1, B("\0bcd")},
        {"abcd%5%", {}, 3, -2, B("ab\0")},
        // Text runs of 11 and 12 bytes (the block copy starts above 11),
        // each whole, exactly filling and one over.
        {"%.11d", {Arg::I(1)}, 12, 11, B("00000000001\0")},
        {"%.11d", {Arg::I(1)}, 11, -2, B("0000000000\0")},
        {"%.12d", {Arg::I(1)}, 13, 12, B("000000000001\0")},
        {"%.12d", {Arg::I(1)}, 12, -2, B("00000000000\0")},
        {"%.12d", {Arg::I(1)}, 5, -2, B("0000\0")},
        {"x%.20d", {Arg::I(9)}, 22, 21, "x" + Zeros(19) + B("9\0")},
        {"x%.20d", {Arg::I(9)}, 21, -2, "x" + Zeros(19) + B("\0")},
        // Text that ends the format, after a directive and as the whole
        // format: fitting with its NUL, exactly filling, one over.
        {"%dxyz", {Arg::I(7)}, 5, 4, B("7xyz\0")},
        {"%dxyz", {Arg::I(7)}, 4, -2, B("7xy\0")},
        {DecimalTail40, {Arg::I(7)}, 42, 41, "7" + std::string(Tail40) + B("\0")},
        {DecimalTail40, {Arg::I(7)}, 41, -2, "7" + std::string(Tail40, 39) + B("\0")},
        {Tail40, {}, 41, 40, Tail40 + B("\0")},
        {Tail40, {}, 40, -2, std::string(Tail40, 39) + B("\0")},
        {Tail40, {}, 39, -2, std::string(Tail40, 38) + B("\0")},
    });
}

// When the destination fills up inside a run, nothing of the later runs of
// the field (prefix, zeros, text, trailing spaces) follows, and nothing of the
// rest of the format.
TEST(EngineTermination, CutInsideField)
{
    RunEngineRows({
        {"%#10x", {Arg::I(255)}, 4, -2, B("   \0")},         // in leading spaces
        {"%#10x", {Arg::I(255)}, 7, -2, B("      \0")},      // just before the prefix
        {"%#10x", {Arg::I(255)}, 8, -2, B("      0\0")},     // inside the prefix
        {"%#010x", {Arg::I(255)}, 2, -2, B("0\0")},          // inside the prefix
        {"%#010x", {Arg::I(255)}, 5, -2, B("0x00\0")},       // in the zeros
        {"%+08d", {Arg::I(-5)}, 1, -2, B("\0")},             // before the sign
        {"%-8x|", {Arg::I(0xabcdef)}, 4, -2, B("abc\0")},    // inside the text
        {"%-6d|", {Arg::I(42)}, 5, -2, B("42  \0")},         // in trailing spaces
        {"%-6d|", {Arg::I(42)}, 7, -2, B("42    \0")},       // right after the field
        {"%-6d|", {Arg::I(42)}, 8, 7, B("42    |\0")},
        {"%5d%5d", {Arg::I(1), Arg::I(2)}, 8, -2, B("    1  \0")},
    });
}

// Plain text longer than a 32-bit count is stored in blocks of 2^30 bytes:
// a run of 2^31 bytes is cut at the destination's end inside its first
// block, and nothing of the directive after it is stored.
TEST(EngineTermination, PlainTextLongerThanIntMaxIsCut)
{
    const LongText format("ab", 'c', "%d");
    ASSERT_NE(format.c_str(), nullptr);
    Canvas canvas(16 + ExtraBytes);
    const int n = Engine(canvas.data(), 16, format.c_str(), 7);
    EXPECT_EQ(n, -2);
    ExpectCanvas(canvas, "ab" + std::string(13, 'c') + B("\0"));
}

// Outside a directive every byte but "%" is plain text, stored as it is,
// whether it starts the format or follows a conversion; a cut keeps exactly
// the bytes that fit.
TEST(EngineParse, EveryByteButPercentIsPlainText)
{
    std::string text;
    for (int c = 1; c < 256; ++c) {
        if (c != '%') {
            text += static_cast<char>(c);
        }
    }
    const std::string afterDirective = "%d" + text;
    const std::string expectedAfter = "7" + text;
    for (size_t maxCount : {text.size() + 1, text.size(), size_t{200}, size_t{128}, size_t{2}}) {
        SCOPED_TRACE("maxCount " + std::to_string(maxCount));
        Canvas plain(maxCount + ExtraBytes);
        const int n = Engine(plain.data(), maxCount, text.c_str());
        Canvas after(maxCount + ExtraBytes);
        const int m = Engine(after.data(), maxCount, afterDirective.c_str(), 7);
        if (maxCount > text.size()) {
            EXPECT_EQ(n, static_cast<int>(text.size()));
            ExpectCanvas(plain, text + B("\0"));
            EXPECT_EQ(m, -2);  // one more character than text
            ExpectCanvas(after, expectedAfter.substr(0, maxCount - 1) + B("\0"));
        } else {
            EXPECT_EQ(n, -2);
            ExpectCanvas(plain, text.substr(0, maxCount - 1) + B("\0"));
            EXPECT_EQ(m, -2);
            ExpectCanvas(after, expectedAfter.substr(0, maxCount - 1) + B("\0"));
        }
    }
    Canvas roomy(text.size() + 2 + ExtraBytes);
    EXPECT_EQ(Engine(roomy.data(), text.size() + 2, afterDirective.c_str(), 7),
              static_cast<int>(text.size() + 1));
    ExpectCanvas(roomy, expectedAfter + B("\0"));
}

TEST(EngineParse, PercentSign)
{
    RunEngineRows({
        {"%%", {}, 16, 1, B("%\0")},
        {"a%%b", {}, 16, 3, B("a%b\0")},
        {"%%%%", {}, 16, 2, B("%%\0")},
        {"%%d", {}, 16, 2, B("%d\0")},
        {"%%%d", {Arg::I(5)}, 16, 2, B("%5\0")},
        {"%d%%", {Arg::I(5)}, 16, 2, B("5%\0")},
        {"%%", {}, 1, -2, B("\0")},
        {"%%%", {}, 16, -1, B("\0")},
        {"%5%", {}, 16, -1, B("\0")},
        {"%-%", {}, 16, -1, B("\0")},
        {"%.%", {}, 16, -1, B("\0")},
        {"%l%", {}, 16, -1, B("\0")},
    });
}

// A byte whose transition is Invalid ends the call with -1; what was stored
// before stays behind the NUL at dest[0].
TEST(EngineParse, MalformedDirectives)
{
    RunEngineRows({
        {"ab%..d", {Arg::I(1)}, 16, -1, B("\0b")},
        {"%5*d", {Arg::I(1), Arg::I(2)}, 16, -1, B("\0")},
        {"%.5*d", {Arg::I(1), Arg::I(2)}, 16, -1, B("\0")},
        {"%**d", {Arg::I(1), Arg::I(2)}, 16, -1, B("\0")},
        {"%.5.d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%.-5d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%.5-d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%l-d", {Arg::I(1)}, 16, -1, B("\0")},   // flag after a length modifier
        {"%h d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%l0d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%l5d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%l.d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%l*d", {Arg::I(1)}, 16, -1, B("\0")},
        {"%N d", {Arg::I(42)}, 16, -1, B("\0")},
        {"%a", {}, 16, -1, B("\0")},
        {"%5k", {}, 16, -1, B("\0")},
        {"%-y", {}, 16, -1, B("\0")},
        {"%.5b", {}, 16, -1, B("\0")},
        {"%lk", {}, 16, -1, B("\0")},
        {"%n", {}, 16, -1, B("\0")},
        {"% \n", {}, 16, -1, B("\0")},
        {"%\x80", {}, 16, -1, B("\0")},
        {"%\xff" "d", {}, 16, -1, B("\0")},
        {"12%d|%5%", {Arg::I(34)}, 16, -1, B("\0" "234|")},
    });
}

TEST(EngineParse, FormatEndsInsideDirective)
{
    RunEngineRows({
        {"abc%", {}, 16, -1, B("\0bc")},
        {"abc%5", {}, 16, -1, B("\0bc")},
        {"%l", {}, 16, -1, B("\0")},
        {"%hh", {}, 16, -1, B("\0")},
        {"%-", {}, 16, -1, B("\0")},
        {"%#0", {}, 16, -1, B("\0")},
        {"%.", {}, 16, -1, B("\0")},
        {"%5.3", {}, 16, -1, B("\0")},
        {"%*", {Arg::I(3)}, 16, -1, B("\0")},
        {"%.*", {Arg::I(3)}, 16, -1, B("\0")},
        {"%I64", {}, 16, -1, B("\0")},
        {"%I32", {}, 16, -1, B("\0")},
        {"%d%", {Arg::I(7)}, 16, -1, B("\0")},
    });
}

TEST(EngineParse, FlagsAndWidthOrder)
{
    RunEngineRows({
        {"%5-3d|", {Arg::I(42)}, 32, 4, B("42 |\0")},    // a flag after width digits
        {"%5-d|", {Arg::I(42)}, 32, 6, B("42   |\0")},
        {"%5 d", {Arg::I(42)}, 32, 5, B("   42\0")},
        {"%5 3d|", {Arg::I(42)}, 32, 4, B(" 42|\0")},
        {"%-05d|", {Arg::I(42)}, 32, 6, B("42   |\0")},   // "-" wins over "0"
        {"%0-5d|", {Arg::I(42)}, 32, 6, B("42   |\0")},
        {"%08d|", {Arg::I(-42)}, 32, 9, B("-0000042|\0")},
        {"%#08x|", {Arg::I(255)}, 32, 9, B("0x0000ff|\0")},
        {"%#8x|", {Arg::I(255)}, 32, 9, B("    0xff|\0")},
        {"%#-8X|", {Arg::I(255)}, 32, 9, B("0XFF    |\0")},
        {"%+05d", {Arg::I(42)}, 32, 5, B("+0042\0")},
        {"% 05d", {Arg::I(42)}, 32, 5, B(" 0042\0")},
        {"%-+5d|", {Arg::I(42)}, 32, 6, B("+42  |\0")},
        {"%--++  ##005d", {Arg::I(42)}, 32, 5, B("+42  \0")},
        {"%5d", {Arg::I(-42)}, 32, 5, B("  -42\0")},
        {"%1d", {Arg::I(12345)}, 32, 5, B("12345\0")},
        {"%0d", {Arg::I(7)}, 32, 1, B("7\0")},
        {"%00005d", {Arg::I(7)}, 32, 5, B("00007\0")},
        {"%050d|", {Arg::I(7)}, 64, 51, Zeros(49) + B("7|\0")},
        {"%.0d|%.d|", {Arg::I(0), Arg::I(0)}, 32, 2, B("||\0")},
        {"%.05d", {Arg::I(7)}, 32, 5, B("00007\0")},
        {"%Nd", {Arg::I(42)}, 32, 2, B("42\0")},
        {"%NNd", {Arg::I(42)}, 32, 2, B("42\0")},
        {"%5Nd", {Arg::I(42)}, 32, 5, B("   42\0")},
        {"%wd", {Arg::I(42)}, 32, 2, B("42\0")},
        {"a%db%xc", {Arg::I(1), Arg::I(255)}, 32, 6, B("a1bffc\0")},
    });
}

// Width and precision digits: a digit is refused once the value already
// exceeds 21474836, so 214748369 is the largest value they can give.
// Large widths are cut at a small maxCount so that the test stays fast.
TEST(EngineLimits, DigitWidthAndPrecision)
{
    RunEngineRows({
        {"%214748369d", {Arg::I(1)}, 8, -2, Spaces(7) + B("\0")},
        {"%-214748369d", {Arg::I(1)}, 8, -2, "1" + Spaces(6) + B("\0")},
        {"%0214748369d", {Arg::I(1)}, 8, -2, Zeros(7) + B("\0")},
        {"%214748370d", {Arg::I(1)}, 8, -1, B("\0")},
        {"%2147483647d", {Arg::I(1)}, 8, -1, B("\0")},
        {"%99999999999999d", {Arg::I(1)}, 8, -1, B("\0")},
        {"ab%214748370d", {Arg::I(1)}, 8, -1, B("\0b")},
        {"%21474836d|", {Arg::I(1)}, 4, -2, Spaces(3) + B("\0")},
        // Precision digits: the same limits; an integer's precision is then
        // capped at 512.
        {"%.214748369d", {Arg::I(1)}, 8, -2, Zeros(7) + B("\0")},
        {"%.214748369d", {Arg::I(1)}, 600, 512, Zeros(511) + B("1\0")},
        {"%.214748370d", {Arg::I(1)}, 8, -1, B("\0")},
        {"%.2147483647d", {Arg::I(1)}, 8, -1, B("\0")},
        {"%.0000000000000000001d", {Arg::I(5)}, 8, 1, B("5\0")},
    });
}

// "*" takes the width or precision from an int argument. A negative width
// left-justifies (down to -214748360); a positive one has no upper limit.
// A negative precision means none; above 214748360 is refused.
TEST(EngineLimits, StarWidthAndPrecision)
{
    RunEngineRows({
        {"%*d|", {Arg::I(5), Arg::I(42)}, 32, 6, B("   42|\0")},
        {"%*d|", {Arg::I(-5), Arg::I(42)}, 32, 6, B("42   |\0")},
        {"%0*d|", {Arg::I(-5), Arg::I(42)}, 32, 6, B("42   |\0")},
        {"%0*d|", {Arg::I(5), Arg::I(42)}, 32, 6, B("00042|\0")},
        {"%*d|", {Arg::I(0), Arg::I(42)}, 32, 3, B("42|\0")},
        {"%*d", {Arg::I(-214748360), Arg::I(1)}, 8, -2, "1" + Spaces(6) + B("\0")},
        {"%*d", {Arg::I(-214748361), Arg::I(1)}, 8, -1, B("\0")},
        {"%*d", {Arg::I(INT_MIN), Arg::I(1)}, 8, -1, B("\0")},
        {"%*d", {Arg::I(INT_MAX), Arg::I(1)}, 8, -2, Spaces(7) + B("\0")},
        {"%*d", {Arg::I(214748370), Arg::I(1)}, 8, -2, Spaces(7) + B("\0")},
        {"%-*d", {Arg::I(INT_MAX), Arg::I(1)}, 8, -2, "1" + Spaces(6) + B("\0")},
        {"%.*d|", {Arg::I(4), Arg::I(7)}, 32, 5, B("0007|\0")},
        {"%.*d", {Arg::I(214748360), Arg::I(1)}, 8, -2, Zeros(7) + B("\0")},
        {"%.*d", {Arg::I(214748360), Arg::I(1)}, 600, 512, Zeros(511) + B("1\0")},
        {"%.*d", {Arg::I(214748361), Arg::I(1)}, 8, -1, B("\0")},
        {"%.*d", {Arg::I(INT_MAX), Arg::I(1)}, 8, -1, B("\0")},
        {"%.*d|", {Arg::I(-1), Arg::I(0)}, 32, 2, B("0|\0")},
        {"%.*d|", {Arg::I(INT_MIN), Arg::I(0)}, 32, 2, B("0|\0")},
        {"%.*d|", {Arg::I(0), Arg::I(0)}, 32, 1, B("|\0")},
        // A negative precision is no precision, so "0" still pads.
        {"%05.*d", {Arg::I(-3), Arg::I(42)}, 32, 5, B("00042\0")},
        {"%05.*d", {Arg::I(0), Arg::I(42)}, 32, 5, B("   42\0")},
        {"%*.*d|", {Arg::I(-6), Arg::I(3), Arg::I(5)}, 32, 7, B("005   |\0")},
        // The argument after the "*" ones is the value.
        {"%*d|%d", {Arg::I(3), Arg::I(1), Arg::I(2)}, 32, 5, B("  1|2\0")},
    });
}

// Digits after a "*" continue the argument's value.
TEST(EngineLimits, DigitsAfterStar)
{
    RunEngineRows({
        {"%*5d|", {Arg::I(2), Arg::I(42)}, 64, 26, Spaces(23) + B("42|\0")},
        {"%*5d|", {Arg::I(-2), Arg::I(42)}, 64, 26, "42" + Spaces(23) + B("|\0")},
        {"%*0d|", {Arg::I(3), Arg::I(1)}, 64, 31, Spaces(29) + B("1|\0")},
        {"%*3d", {Arg::I(21474836), Arg::I(1)}, 4, -2, Spaces(3) + B("\0")},  // 214748363
        {"%*3d", {Arg::I(21474837), Arg::I(1)}, 4, -1, B("\0")},
        {"%*3d", {Arg::I(-21474837), Arg::I(1)}, 4, -1, B("\0")},
        {"%*1d", {Arg::I(INT_MAX), Arg::I(1)}, 4, -1, B("\0")},
        {"%.*5d", {Arg::I(2), Arg::I(1)}, 64, 25, Zeros(24) + B("1\0")},
        {"%.*0d", {Arg::I(21474836), Arg::I(1)}, 600, 512, Zeros(511) + B("1\0")},
        {"%.*0d", {Arg::I(21474837), Arg::I(1)}, 8, -1, B("\0")},
    });
}

// Digits after a negative "*" precision extend the -1 that stands for "no
// precision" and so stay negative; a digit is refused once the value is below
// -21474836, so the precision cannot overflow however many digits follow.
TEST(EngineLimits, DigitsAfterNegativeStarPrecision)
{
    RunEngineRows({
        {"%.*5d|", {Arg::I(-3), Arg::I(7)}, 32, 2, B("7|\0")},
        {"%05.*5d|", {Arg::I(-3), Arg::I(42)}, 32, 6, B("00042|\0")},
        {"%.*5d|", {Arg::I(INT_MIN), Arg::I(7)}, 32, 2, B("7|\0")},  // -1, then -5
        {"%.*99999999999999999999d|", {Arg::I(-1), Arg::I(7)}, 32, 2, B("7|\0")},  // stays -1
        {"%.*00000000d|", {Arg::I(-1), Arg::I(7)}, 32, 2, B("7|\0")},  // -100000000
        {"%.*000000000d|", {Arg::I(-1), Arg::I(7)}, 32, -1, B("\0")},
        // -1, -3, -22, -215, -2148, -21475, -214749, -2147484, -21474836:
        // the lowest value that still takes a digit, then -214748360.
        {"%.*785251640d|", {Arg::I(-1), Arg::I(7)}, 32, 2, B("7|\0")},
        {"%.*7852516400d|", {Arg::I(-1), Arg::I(7)}, 32, -1, B("\0")},
        {"%.*785251630d|", {Arg::I(-1), Arg::I(7)}, 32, -1, B("\0")},  // -21474837 refuses
    });
}

// "I" must be followed by "64", "32" or an integer conversion; otherwise the
// "I" is plain text and nothing else of the directive is stored.
TEST(EngineParse, ILookAhead)
{
    RunEngineRows({
        {"%Ia", {}, 16, 2, B("Ia\0")},
        {"%I", {}, 16, 1, B("I\0")},
        {"%I3d", {}, 16, 3, B("I3d\0")},
        {"%I6d", {}, 16, 3, B("I6d\0")},
        {"%I3", {}, 16, 2, B("I3\0")},
        {"%I6", {}, 16, 2, B("I6\0")},
        {"%II64d", {}, 16, 5, B("II64d\0")},
        {"%-5.3Ia|", {}, 16, 3, B("Ia|\0")},
        {"%Ip", {}, 16, 2, B("Ip\0")},
        {"%Is", {}, 16, 2, B("Is\0")},
        {"%I%d", {Arg::I(42)}, 16, 3, B("I42\0")},
        {"%Ia", {}, 2, -2, B("I\0")},
        {"%Ia", {}, 1, -2, B("\0")},
        {"%I32d", {Arg::I(5)}, 16, 1, B("5\0")},
        {"%I32d|%d", {Arg::I(-5), Arg::I(7)}, 16, 4, B("-5|7\0")},
        {"%I32x", {Arg::I(-1)}, 16, 8, B("ffffffff\0")},
        {"%I64d", {Arg::L(-5)}, 16, 2, B("-5\0")},
        {"%Id", {Arg::L(-5)}, 16, 2, B("-5\0")},
        {"%I64d|%d", {Arg::L(0x100000005LL), Arg::I(7)}, 32, 12, B("4294967301|7\0")},
        {"%Id|%d", {Arg::L(0x100000005LL), Arg::I(7)}, 32, 12, B("4294967301|7\0")},
        {"%Iu", {Arg::L(-1)}, 32, 20, B("18446744073709551615\0")},
        {"%Ii", {Arg::L(INT64_MIN)}, 32, 20, B("-9223372036854775808\0")},
        {"%Io", {Arg::L(-1)}, 32, 22, B("1777777777777777777777\0")},
        {"%Ix", {Arg::L(0x123456789abLL)}, 32, 11, B("123456789ab\0")},
        {"%IX", {Arg::L(0x123456789abLL)}, 32, 11, B("123456789AB\0")},
        {"%I64I32d", {Arg::I(-5)}, 16, 2, B("-5\0")},
        {"%I32I64d", {Arg::L(-5)}, 16, 2, B("-5\0")},
        {"%hI64d", {Arg::L(0x100000005LL)}, 32, 10, B("4294967301\0")},
    });
}

}  // namespace
}  // namespace kel_test
