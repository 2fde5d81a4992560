// SPDX-License-Identifier: Apache-2.0
// Character and string conversions ("c" "C" "s" "S"), wide text through the
// emission step, and the wctomb / mbtowc wrappers. Every test runs under the
// C.UTF-8 locale, so wide characters become UTF-8.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>
#include <atomic>
#include <thread>

#include <cerrno>
#include <langinfo.h>

#include "guard_page.h"
#include "kel_format.h"
#include "long_text.h"
#include "multibyte.h"
#include "test_locale.h"
#include "test_support.h"

using namespace std::string_literals;
using kel_test::Canvas;
using kel_test::Engine;

namespace {

class Utf8Locale : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
};
const ::testing::Environment *const kLocale =
    ::testing::AddGlobalTestEnvironment(new Utf8Locale);

constexpr size_t Roomy = 64;

// Checks one engine result and its destination:
//   n >= 0: the n expected bytes, a NUL, and nothing after it touched;
//   -2:     the first size - 1 bytes of the output and a NUL at the end;
//   -1:     a NUL at dest[0] (the bytes after it are not specified).
// The canaries around the destination must be intact in every case.
void ExpectOutcome(const Canvas &c, int got, int result, const std::string &bytes)
{
    EXPECT_EQ(got, result);
    EXPECT_TRUE(c.GuardsIntact());
    if (result >= 0) {
        EXPECT_EQ(c.Bytes(static_cast<size_t>(result) + 1), bytes + '\0');
        EXPECT_EQ(c.TouchedPrefix(), static_cast<size_t>(result) + 1);
    } else if (result == -2) {
        EXPECT_EQ(c.Bytes(c.size()), bytes + '\0');
    } else {
        EXPECT_EQ(c.Bytes(1), "\0"s);
    }
}

// Wide test strings, 0-terminated. é, € and U+1F600 take 2, 3 and 4 bytes.
const wchar_t WideAb[] = L"ab";
const wchar_t WideE[] = {0xE9, 0};
const wchar_t WideEa[] = {0xE9, L'a', 0};
const wchar_t WideAe[] = {L'a', 0xE9, 0};
const wchar_t WideMixed[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0};
const wchar_t WideEuroE[] = {0xE9, 0x20AC, 0};
const wchar_t WideSmiley[] = {0x1F600, 0};
// 0xD800 is a surrogate: no multibyte form under UTF-8.
const wchar_t WideBadMiddle[] = {L'a', 0xD800, L'b', 0};
const wchar_t WideBadFirst[] = {0xD800, 0};
const wchar_t WideAbBad[] = {L'a', L'b', 0xD800, 0};
const wchar_t WideAbcBad[] = {L'a', L'b', L'c', 0xD800, 0};
const wchar_t WideEBad[] = {0xE9, 0xD800, 0};
const wchar_t WideEcBad[] = {0xE9, L'c', 0xD800, 0};
const char Long20[] = "abcdefghijklmnopqrst";  // over 11 bytes: copied as a block

// ---------------------------------------------------------------------------
// Narrow or wide, by modifiers and conversion character.

struct ModifierRow {
    const char *modifiers;
    bool lowerWide;  // "c" and "s"
    bool upperWide;  // "C" and "S"
};

const ModifierRow ModifierRows[] = {
    {"", false, true},     {"h", false, false},    {"l", true, true},
    {"w", true, true},     {"hh", false, true},    {"ll", false, true},
    {"L", false, true},    {"q", false, true},     {"hl", true, true},
    {"lh", true, true},    {"hw", true, true},     {"wh", true, true},
    {"hhl", true, true},   {"lw", true, true},     {"hll", false, false},
    {"hj", false, false},  {"j", false, true},     {"z", false, true},
    {"Z", false, true},    {"t", false, true},     {"I64", false, true},
    {"I32", false, true},  {"N", false, true},     {"Nh", false, false},
};

// 489 is U+01E9: its low byte is 0xE9, its UTF-8 form C7 A9. The wide string
// "ab" read as bytes is "a" (a little-endian 32-bit unit, then a NUL byte).
TEST(TextWidth, ModifiersDecideNarrowOrWide)
{
    for (const ModifierRow &row : ModifierRows) {
        const std::string mod = row.modifiers;
        const struct {
            std::string format;
            bool wide;
            bool isChar;
        } cases[] = {
            {"%" + mod + "c", row.lowerWide, true},
            {"%" + mod + "C", row.upperWide, true},
            {"%" + mod + "s", row.lowerWide, false},
            {"%" + mod + "S", row.upperWide, false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.format);
            Canvas out(Roomy);
            int n;
            std::string expected;
            if (c.isChar) {
                n = Engine(out.data(), out.size(), c.format.c_str(), 489);
                expected = c.wide ? "\xC7\xA9" : "\xE9";
            } else {
                n = Engine(out.data(), out.size(), c.format.c_str(), WideAb);
                expected = c.wide ? "ab" : "a";
            }
            ExpectOutcome(out, n, static_cast<int>(expected.size()), expected);
        }
    }
}

// ---------------------------------------------------------------------------
// Characters.

struct CharRow {
    const char *format;
    int arg;
    size_t size;
    int result;
    std::string bytes;
};

const CharRow CharRows[] = {
    {"%c", 65, Roomy, 1, "A"},
    {"%c", 321, Roomy, 1, "A"},  // low 8 bits
    {"%c", 0, Roomy, 1, "\0"s},
    {"[%c]", 0, Roomy, 3, "[\0]"s},
    {"%5c", 65, Roomy, 5, "    A"},
    {"%-5c|", 65, Roomy, 6, "A    |"},
    {"%05c", 65, Roomy, 5, "    A"},
    {"%-05c|", 65, Roomy, 6, "A    |"},
    {"%.0c", 65, Roomy, 1, "A"},
    {"%.5c", 65, Roomy, 1, "A"},
    {"%+c", 65, Roomy, 1, "A"},
    {"%#c", 65, Roomy, 1, "A"},
    {"% c", 65, Roomy, 1, "A"},
    {"%hC", 489, Roomy, 1, "\xE9"},
    {"%llc", 489, Roomy, 1, "\xE9"},
    {"%Lc", 489, Roomy, 1, "\xE9"},
    {"%C", 233, Roomy, 2, "\xC3\xA9"},
    {"%lc", 233, Roomy, 2, "\xC3\xA9"},
    {"%wc", 233, Roomy, 2, "\xC3\xA9"},
    {"%hhC", 233, Roomy, 2, "\xC3\xA9"},
    {"%llC", 233, Roomy, 2, "\xC3\xA9"},
    // One to four UTF-8 bytes.
    {"%lc", 0x41, Roomy, 1, "A"},
    {"%lc", 0x7FF, Roomy, 2, "\xDF\xBF"},
    {"%lc", 0x20AC, Roomy, 3, "\xE2\x82\xAC"},
    {"%lc", 0x1F600, Roomy, 4, "\xF0\x9F\x98\x80"},
    {"%lc", 0x10FFFF, Roomy, 4, "\xF4\x8F\xBF\xBF"},
    {"%lc", 0, Roomy, 1, "\0"s},
    // The width counts characters, not bytes.
    {"%3lc", 233, Roomy, 4, "  \xC3\xA9"},
    {"%-3lc|", 233, Roomy, 5, "\xC3\xA9  |"},
    {"%05lc", 0x20AC, Roomy, 7, "    \xE2\x82\xAC"},
    {"%1lc", 0x1F600, Roomy, 4, "\xF0\x9F\x98\x80"},
    // No multibyte form: the call fails with an empty destination.
    {"%C", -1, Roomy, -1, ""},
    {"%lc", 0xD800, Roomy, -1, ""},
    {"abc%lc", 0xDFFF, Roomy, -1, ""},
    {"%5lc", 0xD800, Roomy, -1, ""},
    // Room runs out in the leading spaces, before the character is tried.
    {"%5lc", 0xD800, 3, -2, "  "},
    // Cut inside the bytes of one character.
    {"%lc", 233, 2, -2, "\xC3"},
    {"x%lc", 0x1F600, 4, -2, "x\xF0\x9F"},
    {"%lc", 0x1F600, 5, 4, "\xF0\x9F\x98\x80"},
    {"%c", 65, 1, -2, ""},
};

TEST(TextChar, Table)
{
    for (const CharRow &row : CharRows) {
        SCOPED_TRACE(row.format + " arg "s + std::to_string(row.arg));
        Canvas out(row.size);
        const int n = Engine(out.data(), out.size(), row.format, row.arg);
        ExpectOutcome(out, n, row.result, row.bytes);
    }
}

// Under UTF-8 every value that is no Unicode scalar value (a surrogate, a
// value beyond U+10FFFF, a negative one) is a character that cannot be
// converted, whatever the C library's wcrtomb would make of it (glibc writes
// 0x110000 in the old four-byte form, bionic every value up to 0x1FFFFF and
// the surrogates): the call fails with an empty destination, alone, inside
// a text, with a width, and through the entry points.
TEST(TextChar, NonScalarValuesAreRefused)
{
    const uint32_t values[] = {0xD800,   0xDBFF,   0xDC00,     0xDFFF,     0x110000,  0x1FFFFF,
                               0x200000, 0x3FFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (uint32_t v : values) {
        const wchar_t wc = static_cast<wchar_t>(v);
        const wchar_t text[] = {L'a', wc, L'b', 0};
        SCOPED_TRACE("value " + std::to_string(v));
        Canvas alone(Roomy);
        ExpectOutcome(alone, Engine(alone.data(), alone.size(), "%lc", wc), -1, "");
        Canvas inText(Roomy);
        ExpectOutcome(inText, Engine(inText.data(), inText.size(), "x%lsy", text), -1, "");
        Canvas wide(Roomy);
        ExpectOutcome(wide, Engine(wide.data(), wide.size(), "%8ls|", text), -1, "");
        Canvas tail(6);  // the last character tried where fewer than four bytes are left
        ExpectOutcome(tail, Engine(tail.data(), tail.size(), "abc%lc", wc), -1, "");
        char b[1024];
        std::memset(b, 'Z', sizeof b);
        EXPECT_EQ(snprintf_truncated_s(b, sizeof b, "%ls", text), -1);
        EXPECT_EQ(b[0], '\0');
    }
}

// ---------------------------------------------------------------------------
// Strings.

struct StringRow {
    const char *format;
    const void *arg;
    size_t size;
    int result;
    std::string bytes;
};

const StringRow StringRows[] = {
    {"%s", "abc", Roomy, 3, "abc"},
    {"%s", "", Roomy, 0, ""},
    {"%3s|", "", Roomy, 4, "   |"},
    {"%s", Long20, Roomy, 20, Long20},
    {"%.12s", Long20, Roomy, 12, "abcdefghijkl"},
    {"%.30s", "abc", Roomy, 3, "abc"},
    {"%5.2s", "abc", Roomy, 5, "   ab"},
    {"%-6s|", "ab", Roomy, 7, "ab    |"},
    {"%06s", "ab", Roomy, 6, "    ab"},
    {"%05ls", WideAb, Roomy, 5, "   ab"},
    {"%+s", "ab", Roomy, 2, "ab"},
    {"% s", "ab", Roomy, 2, "ab"},
    {"%#s", "ab", Roomy, 2, "ab"},
    {"%hS", "ab", Roomy, 2, "ab"},
    {"%Is|%s", "x", Roomy, 4, "Is|x"},  // "I" ends the directive; its "s" takes no argument
    // Null narrow and wide texts, with precisions and widths.
    {"%s", nullptr, Roomy, 6, "(null)"},
    {"%.3s", nullptr, Roomy, 3, "(nu"},
    {"%.3s|", nullptr, Roomy, 4, "(nu|"},
    {"%.0s", nullptr, Roomy, 0, ""},
    {"%.6s", nullptr, Roomy, 6, "(null)"},
    {"%.7s", nullptr, Roomy, 6, "(null)"},
    {"%5.0s|", nullptr, Roomy, 6, "     |"},
    {"%10s", nullptr, Roomy, 10, "    (null)"},
    {"%-8.2s|", nullptr, Roomy, 9, "(n      |"},
    {"%S", nullptr, Roomy, 6, "(null)"},
    {"%ls", nullptr, Roomy, 6, "(null)"},
    {"%ws", nullptr, Roomy, 6, "(null)"},
    {"%.2ls", nullptr, Roomy, 2, "(n"},
    {"%8ls", nullptr, Roomy, 8, "  (null)"},
    {"%-7.3S|", nullptr, Roomy, 8, "(nu    |"},
    // Wide strings: precision and width count characters.
    {"%S", WideAb, Roomy, 2, "ab"},
    {"%ls", WideAb, Roomy, 2, "ab"},
    {"%ws", WideAb, Roomy, 2, "ab"},
    {"%ls", WideMixed, Roomy, 10, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"%.3ls", WideMixed, Roomy, 6, "a\xC3\xA9\xE2\x82\xAC"},
    {"%.1ls", WideEa, Roomy, 2, "\xC3\xA9"},
    {"%-4ls|", WideE, Roomy, 6, "\xC3\xA9   |"},
    {"%6ls|", WideEuroE, Roomy, 10, "    \xC3\xA9\xE2\x82\xAC|"},
    {"%.0ls|", WideMixed, Roomy, 1, "|"},
    // A wide character with no multibyte form fails the whole call.
    {"%ls", WideBadMiddle, Roomy, -1, ""},
    {"x%lsy", WideBadFirst, Roomy, -1, ""},
    {"%.1ls", WideBadMiddle, Roomy, 1, "a"},  // the precision stops before it
    // Room had already run out in the directive: a cut, not an error.
    {"%ls", WideAbcBad, 2, -2, "a"},
    {"%ls", WideEcBad, 2, -2, "\xC3"},
    // The output reached maxCount exactly but no store failed: still an error.
    {"%ls", WideAbBad, 2, -1, ""},
    {"%ls", WideEBad, 2, -1, ""},
    // Cuts, also inside a multibyte character.
    {"%ls", WideAe, 3, -2, "a\xC3"},
    {"%ls", WideAe, 2, -2, "a"},
    {"%ls", WideAe, 4, 3, "a\xC3\xA9"},
    {"%ls", WideSmiley, 3, -2, "\xF0\x9F"},
    {"%s", "abcdef", 4, -2, "abc"},
    {"%s", Long20, 20, -2, "abcdefghijklmnopqrs"},
    {"%s", Long20, 21, 20, Long20},
    {"%5s", "ab", 3, -2, "  "},
    {"%-5s|", "ab", 5, -2, "ab  "},
};

TEST(TextString, Table)
{
    for (const StringRow &row : StringRows) {
        SCOPED_TRACE("row " + std::to_string(&row - StringRows) + ": " + row.format + " size " +
                     std::to_string(row.size));
        Canvas out(row.size);
        const int n = Engine(out.data(), out.size(), row.format, row.arg);
        ExpectOutcome(out, n, row.result, row.bytes);
    }
}

// A "*" precision comes before the string argument. A negative one means no
// precision; digits after it keep the value negative, and a precision below
// -1 is an unsigned bound far past any string end.
struct StarRow {
    const char *format;
    int star;
    const void *arg;
    int result;
    std::string bytes;
};

const StarRow StarRows[] = {
    {"%.*s", -3, "abc", 3, "abc"},
    {"%.*s", 2, "abc", 2, "ab"},
    {"%.*s", 0, "abc", 0, ""},
    {"%.*s", 4, nullptr, 4, "(nul"},
    {"%.*5s", -3, "abc", 3, "abc"},   // precision -5
    {"%.*0s", -1, Long20, 20, Long20},  // precision -10
    {"%.*1s", 0, "abc", 1, "a"},      // precision 0, then the digit 1
    {"%.*ls", -3, WideAb, 2, "ab"},
    {"%.*5ls", -1, WideMixed, 10, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"%.*ls", 2, WideMixed, 3, "a\xC3\xA9"},
    {"%.*s", 214748360, "abc", 3, "abc"},
};

TEST(TextString, StarPrecision)
{
    for (const StarRow &row : StarRows) {
        SCOPED_TRACE(row.format + " star "s + std::to_string(row.star));
        Canvas out(Roomy);
        const int n = Engine(out.data(), out.size(), row.format, row.star, row.arg);
        ExpectOutcome(out, n, row.result, row.bytes);
    }
}

// ---------------------------------------------------------------------------
// Precision-bounded scans: the argument ends a readable page and the next
// page is inaccessible, so any read past the precision faults.

using kel_test::GuardedPage;

struct GuardedRow {
    const char *format;
    std::string narrow;          // bytes placed at the page end (narrow rows)
    std::vector<wchar_t> wide;   // units placed at the page end (wide rows)
    int result;
    std::string bytes;
};

const GuardedRow GuardedRows[] = {
    {"%.3s", "abc", {}, 3, "abc"},
    {"%.1s", "z", {}, 1, "z"},
    {"%6.3s|", "abc", {}, 7, "   abc|"},
    {"%-4.2s|", "ab", {}, 5, "ab  |"},
    {"%.4s", "ab\0x"s, {}, 2, "ab"},  // a NUL before the bound ends the count
    {"%.12s", "abcdefghijkl", {}, 12, "abcdefghijkl"},
    {"%.3ls", "", {L'a', 0xE9, L'b'}, 4, "a\xC3\xA9" "b"},
    {"%.2ls", "", {0xE9, 0x20AC}, 5, "\xC3\xA9\xE2\x82\xAC"},
    {"%.1S", "", {0x1F600}, 4, "\xF0\x9F\x98\x80"},
    {"%5.2ls|", "", {L'a', L'b'}, 6, "   ab|"},
    // Wide text is read four units at a time while they are one byte each:
    // a bound at, just past and inside such a group, the text ending the
    // page, and a 0 unit as the last readable one.
    {"%.4ls", "", {L'w', L'x', L'y', L'z'}, 4, "wxyz"},
    {"%.5ls", "", {L'v', L'w', L'x', L'y', L'z'}, 5, "vwxyz"},
    {"%.7ls", "", {L'a', L'b', 0xE9, L'c', L'd', L'e', L'f'}, 8, "ab\xC3\xA9" "cdef"},
    {"%.8ls|", "", {L'a', L'b', L'c', L'd', L'e', L'f', L'g', 0x20AC}, 11, "abcdefg\xE2\x82\xAC|"},
    {"%ls|", "", {L'a', L'b', L'c', L'd', L'e', 0}, 6, "abcde|"},
    {"%ls|", "", {L'a', L'b', L'c', 0}, 4, "abc|"},
};

TEST(TextString, PrecisionBoundsTheScan)
{
    GuardedPage guard;
    ASSERT_TRUE(guard.ok());
    for (const GuardedRow &row : GuardedRows) {
        SCOPED_TRACE(row.format);
        const void *arg = row.wide.empty()
                              ? guard.PlaceAtEnd(row.narrow.data(), row.narrow.size())
                              : guard.PlaceAtEnd(row.wide.data(), row.wide.size() * sizeof(wchar_t));
        Canvas out(Roomy);
        const int n = Engine(out.data(), out.size(), row.format, arg);
        ExpectOutcome(out, n, row.result, row.bytes);
    }
    // Precision 0 reads nothing at all, even at an inaccessible address.
    const char *const zeroFormats[] = {"%.0s|", "%.0ls|", "%.0S|", "%3.0s|"};
    for (const char *format : zeroFormats) {
        SCOPED_TRACE(format);
        Canvas out(Roomy);
        const int n = Engine(out.data(), out.size(), format, guard.End());
        ExpectOutcome(out, n, format[1] == '3' ? 4 : 1, format[1] == '3' ? "   |" : "|");
    }
    {
        SCOPED_TRACE("%.*s with 3");
        Canvas out(Roomy);
        const int n = Engine(out.data(), out.size(), "%.*s", 3, guard.PlaceAtEnd("xyz", 3));
        ExpectOutcome(out, n, 3, "xyz");
    }
}

// A string longer than INT32_MAX bytes is emitted as a cut output.
TEST(TextString, LongerThanIntMaxIsCut)
{
    const kel_test::LongText text("", 'a', "aaaaa");
    ASSERT_NE(text.c_str(), nullptr);
    Canvas out(16);
    const int n = Engine(out.data(), out.size(), "%s", text.c_str());
    ExpectOutcome(out, n, -2, std::string(15, 'a'));
}

// ---------------------------------------------------------------------------
// Through the entry points: the engine's cut and error reach the callers.

TEST(TextEntry, WideTextThroughEntryPoints)
{
    {
        Canvas out(3);
        const int n = kel_test::VTruncated(out.data(), out.size(), "%ls", WideAe);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(out.Bytes(3), "a\xC3\0"s);
    }
    {
        Canvas out(Roomy);
        const int n = kel_test::VSnprintfS(out.data(), out.size(), Roomy - 1, "%ls", WideBadMiddle);
        EXPECT_EQ(n, -1);
        EXPECT_EQ(out.Bytes(1), "\0"s);
    }
    {
        // A cut is a failed store: "c" fills a window of one, the surrogate
        // after it is an error; "cd" has been cut before it.
        const wchar_t cBad[] = {L'c', 0xD800, 0};
        const wchar_t cdBad[] = {L'c', L'd', 0xD800, 0};
        Canvas one(1);
        EXPECT_EQ(snprintf_truncated_s(one.data(), one.size(), "%ls", cBad), -1);
        EXPECT_EQ(one.Bytes(1), "\0"s);
        Canvas cut(1);
        EXPECT_EQ(snprintf_truncated_s(cut.data(), cut.size(), "%ls", cdBad), 0);
        EXPECT_EQ(cut.Bytes(1), "\0"s);
        EXPECT_TRUE(one.GuardsIntact() && cut.GuardsIntact());
    }
    {
        Canvas out(Roomy);
        const int n = kel_test::VSnprintfS(out.data(), out.size(), Roomy - 1, "%c|%5.2ls|%-4s|", 0,
                                           WideMixed, nullptr);
        ExpectOutcome(out, n, 16, "\0|   a\xC3\xA9|(null)|"s);
    }
}

// ---------------------------------------------------------------------------
// Long wide text, against the room left in the destination.

// 300 characters of 1, 2, 3, 4 and 1 bytes in UTF-8, in turn: 660 bytes.
std::wstring LongWideText()
{
    const wchar_t cycle[] = {L'a', 0xE9, 0x20AC, 0x1F600, L'z'};
    std::wstring text;
    for (int i = 0; i < 300; ++i) {
        text += cycle[i % 5];
    }
    return text;
}

// The multibyte form of each character, from the C library's wcrtomb.
std::vector<std::string> CharBytes(const std::wstring &text)
{
    std::vector<std::string> out;
    std::mbstate_t state{};
    for (wchar_t c : text) {
        char mb[MB_LEN_MAX];
        const size_t n = std::wcrtomb(mb, c, &state);
        out.push_back(n == static_cast<size_t>(-1) ? std::string() : std::string(mb, n));
    }
    return out;
}

// Every destination size, from 1 to room for the whole text: the text's
// bytes, cut at that size (inside a character, too).
TEST(TextWideRuns, EveryCutOfALongText)
{
    const std::wstring text = LongWideText();
    std::string all;
    for (const std::string &b : CharBytes(text)) {
        all += b;
    }
    ASSERT_EQ(all.size(), 660u);
    for (size_t size = 1; size <= all.size() + 1; ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        Canvas out(size);
        const int n = Engine(out.data(), out.size(), "%ls", text.c_str());
        if (size > all.size()) {
            ExpectOutcome(out, n, static_cast<int>(all.size()), all);
        } else {
            ExpectOutcome(out, n, -2, all.substr(0, size - 1));
        }
    }
}

// An unconvertible character at every position: with room for the bytes
// before it the call fails; when those bytes have already run past the
// destination (more than maxCount of them) the output is cut instead. With
// exactly maxCount bytes before it nothing has failed to fit yet: an error.
TEST(TextWideRuns, UnconvertibleCharacterAtEveryPosition)
{
    const std::wstring good = LongWideText();
    const std::vector<std::string> bytes = CharBytes(good);
    std::string before;  // the bytes of the characters in front of position k
    for (size_t k = 0; k < good.size(); before += bytes[k], ++k) {
        std::wstring text = good;
        text[k] = 0xD800;
        const size_t p = before.size();
        for (size_t size : {p - 1, p, p + 1, p + 2, size_t{700}}) {
            if (size < 1 || size > 700) {
                continue;
            }
            SCOPED_TRACE("bad character " + std::to_string(k) + ", size " + std::to_string(size));
            Canvas out(size);
            const int n = Engine(out.data(), out.size(), "%ls", text.c_str());
            if (p > size) {
                ExpectOutcome(out, n, -2, before.substr(0, size - 1));
            } else {
                ExpectOutcome(out, n, -1, "");
            }
        }
    }
}

// An unconvertible first character right behind a 0 unit in memory (the end
// of an earlier string): the call fails as at any other position, and the
// conversion never looks in front of the text.
TEST(TextWideRuns, UnconvertibleFirstCharacterBehindAZeroUnit)
{
    const wchar_t memory[] = {L'x', 0, 0xD800, L'b', 0};
    for (size_t size : {size_t{1}, size_t{2}, Roomy}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Canvas out(size);
        ExpectOutcome(out, Engine(out.data(), out.size(), "%ls", memory + 2), -1, "");
        Canvas field(size);  // one space of padding (two characters): it fits even at size 1
        ExpectOutcome(field, Engine(field.data(), field.size(), "%3ls", memory + 2), -1, "");
    }
}

// Every Unicode scalar value, in blocks of consecutive values through "%ls":
// the bytes are those of the C library's wcrtomb, one character at a time.
// A surrogate, or a value that wcrtomb cannot convert, is tried on its own
// and fails the call.
TEST(TextWideUtf8, EveryScalarValueAsTheCLibraryConvertsIt)
{
    constexpr uint32_t Block = 4096;
    constexpr uint32_t Beyond = 0x110000;
    uint32_t converted = 0;
    for (uint32_t first = 1; first < Beyond; first += Block) {
        std::wstring text;
        std::string expected;
        for (uint32_t v = first; v < first + Block && v < Beyond; ++v) {
            // A surrogate is no scalar value: the library refuses it (bionic's
            // wcrtomb would encode it, glibc's refuses it too).
            char mb[MB_LEN_MAX];
            std::mbstate_t state{};
            const bool surrogate = v >= 0xD800 && v < 0xE000;
            const size_t n = surrogate ? static_cast<size_t>(-1)
                                       : std::wcrtomb(mb, static_cast<wchar_t>(v), &state);
            if (n == static_cast<size_t>(-1)) {
                SCOPED_TRACE("value " + std::to_string(v));
                const wchar_t alone[] = {static_cast<wchar_t>(v), 0};
                Canvas out(Roomy);
                ExpectOutcome(out, Engine(out.data(), out.size(), "%ls", alone), -1, "");
                continue;
            }
            text += static_cast<wchar_t>(v);
            expected.append(mb, n);
            ++converted;
        }
        SCOPED_TRACE("block from " + std::to_string(first));
        std::vector<char> out(expected.size() + 1, '\x7f');
        ASSERT_EQ(Engine(out.data(), out.size(), "%ls", text.c_str()),
                  static_cast<int>(expected.size()));
        ASSERT_EQ(std::string(out.data(), expected.size() + 1), expected + '\0');
    }
    EXPECT_EQ(converted, 0x110000u - 1 - 0x800);  // all but 0 and the surrogates
}

// The values at the ends of each UTF-8 length and outside the scalar range,
// alone ("%lc") and inside a text ("%ls"), whole and at every cut: what
// wcrtomb gives for the scalar values, and the failure of the call for the
// others.
TEST(TextWideUtf8, EdgeValuesAsTheCLibraryConvertsThem)
{
    const uint32_t values[] = {0x01,     0x7F,      0x80,      0x7FF,      0x800,      0xD7FF,
                               0xD800,   0xDBFF,    0xDC00,    0xDFFF,     0xE000,     0xFFFD,
                               0xFFFF,   0x10000,   0x10FFFF,  0x110000,   0x1FFFFF,   0x200000,
                               0x3FFFFFF, 0x4000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (uint32_t v : values) {
        const wchar_t wc = static_cast<wchar_t>(v);
        // A scalar value takes the bytes that wcrtomb gives it; every other
        // value fails the call, by the library's own rule.
        const bool fails = v >= 0x110000 || (v >= 0xD800 && v < 0xE000);
        char mb[MB_LEN_MAX];
        std::mbstate_t state{};
        const size_t n = fails ? 0 : std::wcrtomb(mb, wc, &state);
        ASSERT_NE(n, static_cast<size_t>(-1)) << v;
        const std::string bytes = std::string(mb, n);
        const wchar_t text[] = {L'a', wc, L'b', 0};
        struct {
            const char *format;
            std::string whole;
        } forms[] = {{"%lc", bytes}, {"%ls", "a" + bytes + "b"}};
        for (const auto &form : forms) {
            SCOPED_TRACE(std::string(form.format) + " of " + std::to_string(v));
            auto run = [&](Canvas &out) {
                return form.format[2] == 'c' ? Engine(out.data(), out.size(), form.format, wc)
                                             : Engine(out.data(), out.size(), form.format, text);
            };
            Canvas roomy(Roomy);
            if (fails) {
                ExpectOutcome(roomy, run(roomy), -1, "");
                continue;
            }
            const std::string &whole = form.whole;
            ExpectOutcome(roomy, run(roomy), static_cast<int>(whole.size()), whole);
            for (size_t size = 1; size <= whole.size(); ++size) {
                SCOPED_TRACE("size " + std::to_string(size));
                Canvas cut(size);
                ExpectOutcome(cut, run(cut), -2, whole.substr(0, size - 1));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Differential check against the C library's snprintf for "c", "s", "lc"
// and "ls", over flags, widths and precisions, with the whole output and
// every cut of it.
//
// The deliberate differences that apply here (width and precision of wide
// text beyond ASCII, the modifiers "h", "w" and the conversions "C", "S")
// are listed in libc_spelling.h and left out of the comparison; a null
// string is compared as the library's null text. A cut output returns the
// full length from snprintf and -2 from the engine: only the stored bytes
// are compared for cuts.

// One argument of the comparison; only the field of its kind is read.
struct DiffArg {
    const char *name;
    int ch;                 // "c", "lc"
    const char *narrow;     // "s"
    const wchar_t *wide;    // "ls"
    bool isNull;            // a null string
    bool ascii;             // every character is ASCII
};
enum class Chars { Ascii, Beyond };
DiffArg CharArg(const char *name, int ch, Chars chars)
{
    return {name, ch, nullptr, nullptr, false, chars == Chars::Ascii};
}
DiffArg NarrowArg(const char *name, const char *str)
{
    return {name, 0, str, nullptr, str == nullptr, true};
}
DiffArg WideArg(const char *name, const wchar_t *str, Chars chars)
{
    return {name, 0, nullptr, str, str == nullptr, chars == Chars::Ascii};
}

void CompareWithCLibrary(const std::string &format, const DiffArg &arg, char conv, bool wide)
{
    SCOPED_TRACE(format + " with " + arg.name);
    // A "0" flag never pads text with zeros (the library's rule; glibc
    // ignores it too, bionic's printf would zero-fill): the C library is
    // handed the directive without it.
    std::string libcFormat = format;
    for (size_t i = libcFormat.find('%') + 1; i < libcFormat.size() && std::strchr("-+ #0", libcFormat[i]) != nullptr;) {
        if (libcFormat[i] == '0') {
            libcFormat.erase(i, 1);
        } else {
            ++i;
        }
    }
    char ref[256];
    int refLen;
    auto run = [&](char *dest, size_t size, bool engine) {
        if (conv == 'c') {
            return engine ? Engine(dest, size, format.c_str(), arg.ch)
                          : std::snprintf(dest, size, libcFormat.c_str(), arg.ch);
        }
        // A null string prints the library's own null text, cut by the
        // precision like any other: the C library is handed that text (what
        // it does with a null pointer is its own rule, and musl's snprintf
        // does not take one).
        if (wide) {
            return engine ? Engine(dest, size, format.c_str(), arg.wide)
                          : std::snprintf(dest, size, libcFormat.c_str(),
                                          arg.wide != nullptr ? arg.wide : L"(null)");
        }
        return engine ? Engine(dest, size, format.c_str(), arg.narrow)
                      : std::snprintf(dest, size, libcFormat.c_str(),
                                      arg.narrow != nullptr ? arg.narrow : "(null)");
    };
    refLen = run(ref, sizeof ref, false);
    ASSERT_GE(refLen, 0);
    ASSERT_LT(refLen, static_cast<int>(sizeof ref));
    const std::string expected(ref, static_cast<size_t>(refLen));
    Canvas full(sizeof ref);
    ExpectOutcome(full, run(full.data(), full.size(), true), refLen, expected);
    for (size_t size = 1; size <= static_cast<size_t>(refLen); ++size) {
        SCOPED_TRACE("size " + std::to_string(size));
        Canvas cut(size);
        ExpectOutcome(cut, run(cut.data(), cut.size(), true), -2, expected.substr(0, size - 1));
    }
}

TEST(TextDifferential, AgainstCLibrarySnprintf)
{
    const char *const flags[] = {"", "-", "0", "-0", "+", " ", "#", "+ #-"};
    const char *const widths[] = {"", "1", "4", "21"};
    const char *const precisions[] = {"", ".0", ".1", ".3", ".6", ".30"};
    const DiffArg charArgs[] = {
        CharArg("'A'", 'A', Chars::Ascii),
        CharArg("' '", ' ', Chars::Ascii),
        CharArg("0", 0, Chars::Ascii),
        CharArg("0xE9", 0xE9, Chars::Ascii),  // narrow: the one byte 0xE9
    };
    const DiffArg wideCharArgs[] = {
        CharArg("L'A'", 'A', Chars::Ascii),
        CharArg("L'\\0'", 0, Chars::Ascii),
        CharArg("U+00E9", 0xE9, Chars::Beyond),
        CharArg("U+1F600", 0x1F600, Chars::Beyond),
    };
    const DiffArg stringArgs[] = {
        NarrowArg("\"\"", ""),
        NarrowArg("\"a\"", "a"),
        NarrowArg("\"abc\"", "abc"),
        NarrowArg("20 bytes", Long20),
        NarrowArg("utf-8 bytes", "\xC3\xA9\xE2\x82\xAC"),
        NarrowArg("null", nullptr),
    };
    const DiffArg wideStringArgs[] = {
        WideArg("L\"\"", L"", Chars::Ascii),
        WideArg("L\"abc\"", L"abc", Chars::Ascii),
        WideArg("L\"hello, wide world!\"", L"hello, wide world!", Chars::Ascii),
        WideArg("mixed", WideMixed, Chars::Beyond),
        WideArg("null", nullptr, Chars::Ascii),
    };
    for (const char *f : flags) {
        for (const char *w : widths) {
            for (const char *p : precisions) {
                const std::string head = "<%"s + f + w + p;
                const bool plain = *w == '\0' && *p == '\0';
                for (const DiffArg &a : charArgs) {
                    CompareWithCLibrary(head + "c>", a, 'c', false);
                }
                for (const DiffArg &a : wideCharArgs) {
                    if (a.ascii || *w == '\0') {
                        CompareWithCLibrary(head + "lc>", a, 'c', true);
                    }
                }
                for (const DiffArg &a : stringArgs) {
                    CompareWithCLibrary(head + "s>", a, 's', false);
                }
                for (const DiffArg &a : wideStringArgs) {
                    if (a.ascii || plain) {
                        CompareWithCLibrary(head + "ls>", a, 's', true);
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The exported wrappers.

struct WctombRow {
    wchar_t wc;
    int result;
    std::string bytes;
};

// Scalar values, whose UTF-8 form every C library gives.
const WctombRow WctombRows[] = {
    {L'a', 1, "a"},
    {0xE9, 2, "\xC3\xA9"},
    {0x20AC, 3, "\xE2\x82\xAC"},
    {0x1F600, 4, "\xF0\x9F\x98\x80"},
    {0, 1, "\0"s},
    {static_cast<wchar_t>(-1), -1, ""},
};

TEST(TextWrappers, Wctomb)
{
    for (const WctombRow &row : WctombRows) {
        SCOPED_TRACE("wc " + std::to_string(static_cast<long>(row.wc)));
        char buf[16];
        std::memset(buf, 0x5A, sizeof buf);
        ASSERT_EQ(wctomb(buf, row.wc), row.result);
        const size_t stored = row.result > 0 ? static_cast<size_t>(row.result) : 0;
        EXPECT_EQ(std::string(buf, stored), row.bytes);
        EXPECT_EQ(std::string(buf + stored, sizeof buf - stored), std::string(sizeof buf - stored, '\x5A'));
    }
    // Other values are the C library's verdict, as its wcrtomb gives it
    // (glibc refuses a surrogate and writes 0x110000 in four bytes; bionic
    // writes both, musl refuses both).
    for (const uint32_t v : {0xD800u, 0xDFFFu, 0x110000u, 0x1FFFFFu, 0x200000u}) {
        SCOPED_TRACE("wc " + std::to_string(v));
        char ours[16];
        char theirs[16];
        std::memset(ours, 0x5A, sizeof ours);
        std::memset(theirs, 0x5A, sizeof theirs);
        EXPECT_EQ(wctomb(ours, static_cast<wchar_t>(v)),
                  static_cast<int>(std::wcrtomb(theirs, static_cast<wchar_t>(v), nullptr)));
        EXPECT_EQ(std::string(ours, sizeof ours), std::string(theirs, sizeof theirs));
    }
    // A null buffer is passed on: the result is wcrtomb's for the same call
    // (under glibc 1, where the C standard's wctomb would answer 0).
    EXPECT_EQ(wctomb(nullptr, L'a'), static_cast<int>(std::wcrtomb(nullptr, L'a', nullptr)));
}

// Each call decodes on its own from the initial state: an incomplete
// sequence gives -2 and leaves nothing pending, so no row depends on the one
// before it (a lone continuation byte is invalid even right after a cut).
struct MbtowcRow {
    const char *bytes;
    size_t n;
    int result;
    wchar_t wc;  // stored when result > 0
};

const MbtowcRow MbtowcRows[] = {
    {"a", 1, 1, L'a'},
    {"\xC3\xA9", 2, 2, 0xE9},
    {"\xE2\x82\xAC", 3, 3, 0x20AC},
    {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
    {"\xF0\x9F\x98\x80", 8, 4, 0x1F600},
    {"\xFF", 1, -1, 0},
    {"\xC3\xA9", 1, -2, 0},   // incomplete: -2, not -1
    {"\xA9", 1, -1, 0},        // nothing pending: a lone continuation byte
    {"\xE2\x82", 2, -2, 0},
    {"\xAC", 1, -1, 0},
    {"\xC3\xA9", 2, 2, 0xE9},
    {"\xE2\x82\xAC", 1, -2, 0},
    {"\xE2\x82\xAC", 3, 3, 0x20AC},
};

TEST(TextWrappers, Mbtowc)
{
    for (const MbtowcRow &row : MbtowcRows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row.bytes)) + " n " + std::to_string(row.n));
        wchar_t wc = 0x5A5A;
        ASSERT_EQ(mbtowc(&wc, row.bytes, row.n), row.result);
        EXPECT_EQ(wc, row.result > 0 ? row.wc : static_cast<wchar_t>(0x5A5A));
    }
    // What a surrogate's or a value's beyond U+10FFFF form decodes to is the
    // C library's verdict: its mbrtowc from the initial state.
    for (const char *bytes : {"\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        std::mbstate_t state{};
        wchar_t theirs = 0x5A5A;
        wchar_t ours = 0x5A5A;
        EXPECT_EQ(mbtowc(&ours, bytes, 4), static_cast<int>(std::mbrtowc(&theirs, bytes, 4, &state)));
        EXPECT_EQ(ours, theirs);
    }
    // No byte examined: glibc's mbrtowc gives -2, bionic's 0.
    {
        std::mbstate_t state{};
        wchar_t wc = 0x5A5A;
        EXPECT_EQ(mbtowc(&wc, "\xC3\xA9", 0), static_cast<int>(std::mbrtowc(&wc, "\xC3\xA9", 0, &state)));
    }
    // The NUL character gives 0; a null result pointer is passed on; a null
    // string resets nothing (there are no shift states) and returns 0.
    wchar_t wc = 0x5A5A;
    EXPECT_EQ(mbtowc(&wc, "", 1), 0);
    EXPECT_EQ(wc, static_cast<wchar_t>(0));
    EXPECT_EQ(mbtowc(nullptr, "\xC3\xA9", 2), 2);
    EXPECT_EQ(mbtowc(nullptr, nullptr, 0), 0);
}

// The two examples of a cut character, in both orders and repeated: the cut
// leaves nothing behind that changes the next call.
TEST(TextWrappers, MbtowcCutCharacterInEitherOrder)
{
    const struct {
        size_t n;
        int result;
    } orders[][3] = {
        {{1, -2}, {2, 2}, {1, -2}},
        {{2, 2}, {1, -2}, {2, 2}},
        {{1, -2}, {1, -2}, {2, 2}},
    };
    for (const auto &order : orders) {
        for (const auto &step : order) {
            SCOPED_TRACE("count " + std::to_string(step.n));
            wchar_t wc = 0x5A5A;
            ASSERT_EQ(mbtowc(&wc, "\xC3\xA9", step.n), step.result);
            EXPECT_EQ(wc, step.result == 2 ? static_cast<wchar_t>(233) : static_cast<wchar_t>(0x5A5A));
        }
    }
}

// The reset after a cut character returns 0, and every call after it
// decodes as before.
TEST(TextWrappers, MbtowcResetAfterCutCharacter)
{
    wchar_t wc = 0;
    ASSERT_EQ(mbtowc(&wc, "\xC3", 1), -2);
    EXPECT_EQ(mbtowc(nullptr, nullptr, 0), 0);
    EXPECT_EQ(mbtowc(&wc, "a", 1), 1);
    EXPECT_EQ(wc, L'a');
    ASSERT_EQ(mbtowc(&wc, "\xE2\x82", 2), -2);
    EXPECT_EQ(mbtowc(nullptr, nullptr, 0), 0);
    EXPECT_EQ(mbtowc(&wc, "\xE2\x82\xAC", 3), 3);
    EXPECT_EQ(wc, static_cast<wchar_t>(0x20AC));
}

// A locale switch right after a cut character: the reset and a NUL byte
// still work (a state shared with mbrtowc would hold the cut byte and make
// glibc's mbrtowc assert). Run in a child process, so that an abort is
// reported as this test's failure.
TEST(TextWrappers, MbtowcLocaleSwitchAfterCutCharacter)
{
    EXPECT_EXIT(
        {
            wchar_t wc = 0;
            int bad = 0;
            bad += mbtowc(&wc, "\xE9", 1) != (MB_CUR_MAX > 1 ? -2 : -1);
            if (std::setlocale(LC_ALL, "C") == nullptr) {
                std::_Exit(3);
            }
            bad += mbtowc(nullptr, nullptr, 0) != 0;
            bad += mbtowc(&wc, "", 1) != 0;
            bad += mbtowc(&wc, "a", 1) != 1 || wc != L'a';
            if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
                std::_Exit(3);
            }
            bad += mbtowc(&wc, "\xC3", 1) != -2;
            bad += std::setlocale(LC_ALL, "C") == nullptr;
            bad += mbtowc(&wc, "", 1) != 0;
            bad += mbtowc(nullptr, nullptr, 0) != 0;
            std::_Exit(bad == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Two threads decode at once, each cutting characters and decoding whole
// ones: neither sees the other's cut.
TEST(TextWrappers, MbtowcFromTwoThreads)
{
    std::atomic<int> wrong{0};
    auto work = [&wrong](const char *bytes, size_t whole, wchar_t expected) {
        for (int i = 0; i < 50000; ++i) {
            wchar_t wc = 0;
            if (mbtowc(&wc, bytes, whole - 1) != -2) {
                ++wrong;
            }
            if (mbtowc(&wc, bytes, whole) != static_cast<int>(whole) || wc != expected) {
                ++wrong;
            }
        }
    };
    std::thread a(work, "\xC3\xA9", 2, static_cast<wchar_t>(0xE9));
    std::thread b(work, "\xF0\x9F\x98\x80", 4, static_cast<wchar_t>(0x1F600));
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------------------
// Wide text under other character sets (locales of the build tree, made the
// thread's locale for the test).

// The C library's snprintf of one wide string: the reference for a text
// converted from a clean state and finished at its end.
std::string LibcWide(const char *format, const wchar_t *text, int *result)
{
    char buf[256];
    *result = std::snprintf(buf, sizeof buf, format, text);
    return *result > 0 ? std::string(buf, static_cast<size_t>(*result)) : std::string();
}

struct CharsetRow {
    const char *format;
    const wchar_t *text;
    int result;
    std::string bytes;
};

void ExpectCharsetRows(const CharsetRow *rows, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const CharsetRow &row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + row.format);
        Canvas out(4 * Roomy);
        ExpectOutcome(out, Engine(out.data(), out.size(), row.format, row.text), row.result,
                      row.bytes);
        if (std::strcmp(row.format, "%ls") == 0) {
            int libc = 0;
            const std::string bytes = LibcWide(row.format, row.text, &libc);
            EXPECT_EQ(libc, row.result);
            EXPECT_EQ(bytes, row.bytes);
        }
    }
}

// BIG5-HKSCS has single codes for Ê with a combining macron or caron, so its
// converter holds Ê back until it sees whether such a mark follows. Each text
// starts from a clean state and is finished at its end: nothing of one call
// reaches the next. The rows run in order.
TEST(TextCharset, HeldBackCharacterStaysInItsOwnText)
{
    ZV_USE_LOCALE(locale, "zh_HK.BIG5-HKSCS");
    const wchar_t e[] = {0xCA, 0};
    const wchar_t eMacron[] = {0xCA, 0x304, 0};
    const wchar_t eX[] = {0xCA, L'x', 0};
    const wchar_t xE[] = {L'x', 0xCA, 0};
    const CharsetRow rows[] = {
        {"%ls", e, 2, "\x88\x66"},
        {"%ls", eMacron, 2, "\x88\x62"},
        {"%ls", e, 2, "\x88\x66"},
        {"%ls", eX, 3, "\x88\x66x"},
        {"%ls", xE, 3, "x\x88\x66"},
        {"%ls", e, 2, "\x88\x66"},
        {"%ls|", e, 3, "\x88\x66|"},
        {"%4ls|", e, 6, "   \x88\x66|"},  // the width counts one character
        {"%-3ls|", e, 5, "\x88\x66  |"},
        {"%.1ls", eMacron, 2, "\x88\x66"},  // the text ends after its first character
    };
    ExpectCharsetRows(rows, sizeof rows / sizeof rows[0]);
    // A character of "%lc" is a text of its own, finished like "%ls" of it.
    Canvas one(Roomy);
    ExpectOutcome(one, Engine(one.data(), one.size(), "[%lc]", 0xCA), 4, "[\x88\x66]");
}

// EUC-JISX0213 holds back a kana that a semi-voiced mark can join.
TEST(TextCharset, HeldBackKanaStaysInItsOwnText)
{
    ZV_USE_LOCALE(locale, "ja_JP.EUC-JISX0213");
    const wchar_t ka[] = {0x304B, 0};
    const wchar_t kaMark[] = {0x304B, 0x309A, 0};
    const CharsetRow rows[] = {
        {"%ls", ka, 2, "\xA4\xAB"},
        {"%ls", kaMark, 2, "\xA4\xF7"},
        {"%ls", ka, 2, "\xA4\xAB"},
        {"%ls", kaMark, 2, "\xA4\xF7"},
    };
    ExpectCharsetRows(rows, sizeof rows / sizeof rows[0]);
}

// Two threads convert texts whose first character is held back: each result
// holds its own text only.
TEST(TextCharset, ThreadsDoNotShareTheConversionState)
{
    ZV_REQUIRE_LOCALE("zh_HK.BIG5-HKSCS");
    locale_t big5 = kel_test::OpenTestLocale("zh_HK.BIG5-HKSCS");
    ASSERT_NE(big5, nullptr);
    const wchar_t e[] = {0xCA, 0};
    const wchar_t eMacron[] = {0xCA, 0x304, 0};
    std::atomic<int> wrong{0};
    auto work = [&](const wchar_t *text, const char *expected) {
        uselocale(big5);
        for (int i = 0; i < 20000; ++i) {
            char out[16];
            const int n = Engine(out, sizeof out, "%ls", text);
            if (n != 2 || std::memcmp(out, expected, 3) != 0) {
                ++wrong;
            }
        }
        uselocale(LC_GLOBAL_LOCALE);
    };
    std::thread a(work, e, "\x88\x66");
    std::thread b(work, eMacron, "\x88\x62");
    a.join();
    b.join();
    freelocale(big5);
    EXPECT_EQ(wrong.load(), 0);
}

// The exported wctomb keeps the C library's shared state for its callers;
// the formatting in between neither reads nor changes it.
TEST(TextCharset, WctombKeepsTheSharedState)
{
    ZV_USE_LOCALE(locale, "zh_HK.BIG5-HKSCS");
    char buf[16] = {};
    ASSERT_EQ(wctomb(buf, 0xCA), 0);  // held back
    const wchar_t x[] = {L'x', 0xE9, 0};
    int libc = 0;
    const std::string bytes = LibcWide("%ls", x, &libc);
    ASSERT_GT(libc, 1);
    Canvas out(Roomy);
    ExpectOutcome(out, Engine(out.data(), out.size(), "%ls", x), libc, bytes);
    ASSERT_EQ(wctomb(buf, 0x304), 2);
    EXPECT_EQ(std::string(buf, 2), "\x88\x62");
}

// A character that the character set stores as no bytes is no error: Shift
// JIS drops Unicode tag characters, and the call goes on.
TEST(TextCharset, CharacterOfNoBytesIsNoError)
{
    ZV_USE_LOCALE(locale, "ja_JP.SJIS");
    const wchar_t tagged[] = {L'a', 0xE004D, L'b', 0};
    const wchar_t tagOnly[] = {0xE004D, 0};
    const CharsetRow rows[] = {
        {"%ls", tagged, 2, "ab"},
        {"%ls", tagOnly, 0, ""},
        {"[%ls]", tagOnly, 2, "[]"},
    };
    ExpectCharsetRows(rows, sizeof rows / sizeof rows[0]);
    Canvas out(Roomy);
    ExpectOutcome(out, Engine(out.data(), out.size(), "[%lc]", 0xE004D), 2, "[]");
    char libc[16];
    EXPECT_EQ(std::snprintf(libc, sizeof libc, "[%lc]", 0xE004D), 2);
    EXPECT_STREQ(libc, "[]");
}

// ISO-8859-1 stores the Unicode tag characters as no bytes too, in texts
// that otherwise take the shortcut for printable ASCII; an unconvertible
// character after one still fails the call.
TEST(TextCharset, CharacterOfNoBytesBesideAsciiShortcut)
{
    ZV_USE_LOCALE(locale, "en_US.ISO-8859-1");
    const wchar_t tagged[] = {L'a', 0xE0066, L'b', 0};
    const wchar_t tagsOnly[] = {0xE0066, 0xE0067, 0};
    const wchar_t tagThenBad[] = {0xE0066, 0x1066A0, L'c', 0};
    const CharsetRow rows[] = {
        {"%ls", tagged, 2, "ab"},
        {"%ls", tagsOnly, 0, ""},
        {"[%ls]", tagsOnly, 2, "[]"},
        {"%ls", tagThenBad, -1, ""},
    };
    ExpectCharsetRows(rows, sizeof rows / sizeof rows[0]);
}

// "KOI-8" ends as "UTF-8" does ("-8" and the NUL at the same places) and is
// a single-byte character set: Zhe is the byte 0xF6 there, and é has no
// form at all.
TEST(TextCharset, CodesetThatEndsLikeUtf8IsNotUtf8)
{
    ZV_USE_LOCALE(locale, "ru_RU.KOI-8");
    const wchar_t zhe[] = {L'a', 0x416, L'b', 0};
    const wchar_t e[] = {L'a', 0xE9, 0};
    const CharsetRow rows[] = {
        {"%ls", zhe, 3, "a\xF6" "b"},
        {"%5ls|", zhe, 6, "  a\xF6" "b|"},
        {"%ls", e, -1, ""},
    };
    ExpectCharsetRows(rows, sizeof rows / sizeof rows[0]);
    Canvas out(Roomy);
    ExpectOutcome(out, Engine(out.data(), out.size(), "[%lc]", 0x416), 3, "[\xF6]");
}

// Printable ASCII is not its own byte in every character set: ANSI X3.110
// stores "#" and "$" as 0xA6 and 0xA4, CSN 369103 "$" as 0xA4.
TEST(TextCharset, PrintableAsciiAsTheCharacterSetStoresIt)
{
    const wchar_t sample[] = L"a#b$c";
    {
        ZV_USE_LOCALE(locale, "en_GB.ANSI_X3.110-1983");
        const CharsetRow rows[] = {
            {"%ls", sample, 5, "a\xA6" "b\xA4" "c"},
            {"%ls", L"$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$", 72,
             std::string(72, '\xA4')},
            {"%-7ls|", sample, 8, "a\xA6" "b\xA4" "c  |"},
        };
        ExpectCharsetRows(rows, sizeof rows / sizeof rows[0]);
        Canvas out(Roomy);
        ExpectOutcome(out, Engine(out.data(), out.size(), "%lc", L'#'), 1, "\xA6");
    }
    {
        ZV_USE_LOCALE(locale, "cs_CZ.CSN_369103");
        const CharsetRow rows[] = {{"%ls", sample, 5, "a#b\xA4" "c"}};
        ExpectCharsetRows(rows, sizeof rows / sizeof rows[0]);
    }
}

// Printable ASCII where it skips the conversion is stored in gathered runs of
// 64 characters: texts of one run less, exactly one, one more and two runs
// around the end of the second, alone and in front of a character that takes
// the conversion, at every destination size, and as the C library prints them.
TEST(TextCharset, AsciiShortcutPastOneGatheredRun)
{
    struct Row {
        const char *locale;
        size_t letters;
        std::wstring tail;  // after the letters
        std::string tailBytes;
    };
    const std::wstring e(1, static_cast<wchar_t>(0xE9));
    const Row rows[] = {
        {"C", 63, L"", ""},
        {"C", 64, L"", ""},
        {"C", 65, L"", ""},
        {"C", 128, L"", ""},
        {"C", 129, L"", ""},
        {"C", 65, L"\x7f" L"z", "\x7f" "z"},  // DEL is no printable ASCII: through wcrtomb
        {"en_US.ISO-8859-1", 63, L"", ""},
        {"en_US.ISO-8859-1", 64, L"", ""},
        {"en_US.ISO-8859-1", 65, L"", ""},
        {"en_US.ISO-8859-1", 129, L"", ""},
        {"en_US.ISO-8859-1", 64, e + L"z", "\xE9z"},
        {"en_US.ISO-8859-1", 65, e + L"z", "\xE9z"},
    };
    for (const Row &row : rows) {
        ZV_USE_LOCALE(locale, row.locale);
        std::wstring text;
        std::string bytes;
        for (size_t i = 0; i < row.letters; ++i) {
            text += static_cast<wchar_t>(L'a' + i % 26);
            bytes += static_cast<char>('a' + i % 26);
        }
        text += row.tail;
        bytes += row.tailBytes + "|42";
        SCOPED_TRACE(std::string(row.locale) + ", " + std::to_string(row.letters) + " letters and " +
                     std::to_string(row.tail.size()) + " more");
        char libc[512];
        ASSERT_EQ(std::snprintf(libc, sizeof libc, "%ls|%d", text.c_str(), 42), static_cast<int>(bytes.size()));
        EXPECT_EQ(std::string(libc), bytes);
        for (size_t size = 1; size <= bytes.size() + 2; ++size) {
            SCOPED_TRACE("size " + std::to_string(size));
            Canvas out(size);
            const int n = Engine(out.data(), out.size(), "%ls|%d", text.c_str(), 42);
            if (size > bytes.size()) {
                ExpectOutcome(out, n, static_cast<int>(bytes.size()), bytes);
            } else {
                ExpectOutcome(out, n, -2, bytes.substr(0, size - 1));
            }
        }
    }
}

// The character sets for which printable ASCII skips the conversion: each
// of them, where a locale has it, converts every one of 0x20 to 0x7E to that
// same byte; the two above are not among them.
TEST(TextCharset, AsciiShortcutOnlyWhereExact)
{
    const char *const locales[] = {"C.UTF-8", "ps_AF.UTF-8", "en_US.ISO-8859-1", "ru_RU.KOI8-R",
                                   "zh_HK.BIG5-HKSCS", "ja_JP.SJIS", "en_GB.ANSI_X3.110-1983",
                                   "cs_CZ.CSN_369103"};
    int shortcuts = 0;
    for (const char *name : locales) {
        SCOPED_TRACE(name);
        ZV_USE_LOCALE(locale, name);
        const char *codeset = nl_langinfo(CODESET);
        if (!kel::CodesetKeepsAscii(codeset)) {
            continue;
        }
        ++shortcuts;
        for (wchar_t c = 0x20; c <= 0x7E; ++c) {
            std::mbstate_t st{};
            char mb[MB_LEN_MAX];
            ASSERT_EQ(std::wcrtomb(mb, c, &st), 1u) << codeset << " " << c;
            EXPECT_EQ(mb[0], static_cast<char>(c)) << codeset;
        }
    }
    EXPECT_EQ(shortcuts, 3);  // the two UTF-8 locales and ISO-8859-1
    EXPECT_TRUE(kel::CodesetKeepsAscii("ANSI_X3.4-1968"));
    EXPECT_TRUE(kel::CodesetKeepsAscii("ASCII"));  // the C locale of musl and bionic
    EXPECT_FALSE(kel::CodesetKeepsAscii("ASCII-8"));
    EXPECT_FALSE(kel::CodesetKeepsAscii("ANSI_X3.110-1983"));
    EXPECT_FALSE(kel::CodesetKeepsAscii("CSN_369103"));
    EXPECT_FALSE(kel::CodesetKeepsAscii("UTF-8X"));
}

// The formatting functions leave errno as the caller had it, also when a
// wide character cannot be converted (wcrtomb sets EILSEQ).
TEST(TextErrno, LeftAsTheCallerHadIt)
{
    const wchar_t bad[] = {L'a', 0xD800, 0};
    char out[Roomy];
    const struct {
        const char *name;
        int (*call)(char *, const wchar_t *);
    } entries[] = {
        {"KelVsnprintfImpl", [](char *d, const wchar_t *t) { return Engine(d, Roomy, "%ls", t); }},
        {"snprintf_s", [](char *d, const wchar_t *t) { return snprintf_s(d, Roomy, Roomy - 1, "%ls", t); }},
        {"vsnprintf_s", [](char *d, const wchar_t *t) { return kel_test::VSnprintfS(d, Roomy, Roomy - 1, "%ls", t); }},
        {"snprintf_truncated_s", [](char *d, const wchar_t *t) { return snprintf_truncated_s(d, Roomy, "%ls", t); }},
        {"vsnprintf_truncated_s", [](char *d, const wchar_t *t) { return kel_test::VTruncated(d, Roomy, "%ls", t); }},
    };
    for (const auto &e : entries) {
        SCOPED_TRACE(e.name);
        errno = EDOM;
        EXPECT_EQ(e.call(out, bad), -1);
        EXPECT_EQ(errno, EDOM);
        errno = 0;
        EXPECT_EQ(e.call(out, bad), -1);
        EXPECT_EQ(errno, 0);
    }
    errno = ERANGE;
    EXPECT_EQ(Engine(out, sizeof out, "%lc", 0xD800), -1);
    EXPECT_EQ(errno, ERANGE);
}

}  // namespace
