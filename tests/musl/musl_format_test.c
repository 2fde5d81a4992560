// SPDX-License-Identifier: Apache-2.0
// The formatter built against musl (scripts/musl.sh): its expectations run
// on a second C library. The formatter needs no C++ runtime, so this C
// program drives it, linked with musl statically.
//
// Each section says who decides what it checks:
//  - the library's own rules (entry points, integers and pointers, "(nil)",
//    "(null)", the results -1 and -2, UTF-8 wide text, the float copy): fixed
//    expectations, the same as on glibc;
//  - the C library (float digits, multibyte conversion outside UTF-8, the
//    character set a locale name gives): compared with musl's own snprintf,
//    wcrtomb and mbrtowc.
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "kel_format.h"

// The library's CodesetKeepsAscii, through tests/musl/codeset_probe.cpp.
int zv_musl_codeset_keeps_ascii(const char *codeset);

// The counters run through the whole program: CHECK raises checks, Fail raises failures, and main
// prints both and derives the exit status from failures. Fail is also called directly in places,
// so failures can grow without a matching check.
static int checks;
static int failures;
// Each test function sets this first, and Fail prints it in front of its message. A function that
// forgot to set it would report its failures under the previous section's name.
static const char *section = "";

// Reports and counts, then returns, so one failure does not end the run. A caller that cannot go
// on must leave by itself, as Text does without its locale and FloatCopies does for a refused
// copy.
static void Fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fprintf(stderr, "FAIL [%s] ", section);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    ++failures;
}

// The condition is evaluated once, so it may contain the call under test; the message arguments
// are evaluated only on failure. The message is itself a printf format, so a literal percent sign
// in it has to be doubled.
#define CHECK(cond, ...)          \
    do {                          \
        ++checks;                 \
        if (!(cond)) {            \
            Fail(__VA_ARGS__);    \
        }                         \
    } while (0)

// The engine and the entry points through functions without a format
// attribute, so that the directives the C standard does not know ("%wf")
// are no compiler warning here.
static int Eng(char *dest, size_t maxCount, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The engine's result is handed on unchanged, so callers can tell a cut text (-2) from a
    // failed one (-1).
    const int n = KelVsnprintfImpl(dest, maxCount, format, args);
    va_end(args);
    return n;
}
static int SnS(char *dest, size_t destMax, size_t count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf_s(dest, destMax, count, format, args);
    va_end(args);
    return n;
}
static int Trunc(char *dest, size_t destMax, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf_truncated_s(dest, destMax, format, args);
    va_end(args);
    return n;
}
static int Libc(char *dest, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // This is the reference side of the comparisons. vsnprintf returns the full length even when
    // size cuts the text, and callers use that length to compare bytes, so their reference buffers
    // must hold the longest text their formats can produce.
    const int n = vsnprintf(dest, size, format, args);
    va_end(args);
    return n;
}

// Not zero, so a missing NUL shows up. Comparisons cast to unsigned char, because 0xA5 in a plain
// char can be negative.
#define CANARY 0xA5
// Every Fresh returns this same buffer, so a result must be checked before the next Fresh wipes
// it, and two results cannot be held side by side.
static char canvas[4096];
static char *Fresh(void)
{
    memset(canvas, CANARY, sizeof canvas);
    return canvas;
}

// A result and the destination: `len` bytes and a NUL (for n >= 0 and -2),
// or a NUL at dest[0] (for -1), the byte after them untouched.
static void ExpectOut(const char *what, int got, int want, const char *dest, const char *bytes, size_t len)
{
    CHECK(got == want, "%s: result %d, expected %d", what, got, want);
    // The branch follows the expected result, not the actual one, so a wrong result still gets its
    // bytes checked. For -1 only the first byte counts; cases where a failed call keeps text need
    // their own CHECK.
    if (want == -1) {
        CHECK(dest[0] == '\0', "%s: dest[0] is not NUL", what);
        return;
    }
    CHECK(memcmp(dest, bytes, len) == 0 && dest[len] == '\0', "%s: bytes differ (got \"%.*s\")", what,
          (int)len, dest);
    // This reads one byte beyond the NUL, so len may be at most the canvas size minus 2. With
    // destMax 5 and "abcd" the NUL sits at index 4, and index 5 is the first byte outside the
    // allowed size.
    CHECK((unsigned char)dest[len + 1] == CANARY, "%s: stored past its NUL", what);
}
// The length comes from strlen, so the text must not be NULL or contain a NUL, even where -1 is
// expected. The text argument is expanded twice and should have no side effects.
#define EXPECT_TEXT(what, got, want, dest, text) ExpectOut(what, got, want, dest, text, strlen(text))

// --- The library's own rules ----------------------------------------------

static void EntryPoints(void)
{
    section = "entry points (the library's rules)";
    char *d = Fresh();
    EXPECT_TEXT("snprintf_s %d\\n", snprintf_s(d, 20, 19, "%d\n", 255), 4, d, "255\n");
    d = Fresh();
    // Count 3 is below destMax 5, so the cut text stays although the result is -1. EXPECT_TEXT
    // would demand an empty destination for -1, hence the direct comparison; its 4 bytes include
    // the NUL.
    CHECK(SnS(d, 5, 3, "%s", "abcdefg") == -1 && memcmp(d, "abc", 4) == 0,
          "destMax 5 count 3 of 7 characters: -1, the first three kept");
    d = Fresh();
    EXPECT_TEXT("destMax 5 count 4, 4 chars", SnS(d, 5, 4, "%s", "abcd"), 4, d, "abcd");
    d = Fresh();
    SnS(d, 5, 4, "%s", "abcde");
    CHECK(memcmp(d, "abcd", 5) == 0, "count 4 of 5 chars keeps four");
    d = Fresh();
    EXPECT_TEXT("destMax 5 count 10, 4 chars", SnS(d, 5, 10, "%s", "abcd"), 4, d, "abcd");
    d = Fresh();
    // Here count does not limit the text to what fits in destMax, so overlong text empties the
    // destination. The next case puts the border at count equal to destMax: with destMax 5, count
    // 4 keeps "abcd" and count 5 keeps nothing.
    EXPECT_TEXT("destMax 5 count 10, 7 chars", SnS(d, 5, 10, "%s", "abcdefg"), -1, d, "");
    d = Fresh();
    EXPECT_TEXT("destMax 5 count 5, 7 chars", SnS(d, 5, 5, "%s", "abcdefg"), -1, d, "");
    d = Fresh();
    EXPECT_TEXT("count 0, empty", SnS(d, 8, 0, "%s", ""), 0, d, "");
    d = Fresh();
    EXPECT_TEXT("count 0, one char", SnS(d, 8, 0, "%s", "a"), -1, d, "");
    d = Fresh();
    EXPECT_TEXT("count 0x7ffffffe", SnS(d, 16, 0x7ffffffe, "%s", "ab"), 2, d, "ab");
    d = Fresh();
    // One more than the largest accepted count. The call is refused for the count alone, since
    // "ab" would fit easily in 16 bytes.
    EXPECT_TEXT("count 0x7fffffff", SnS(d, 16, 0x7fffffff, "%s", "ab"), -1, d, "");
    d = Fresh();
    CHECK(SnS(d, 0x80000000u, 4, "%s", "ab") == -1 && (unsigned char)d[0] == CANARY,
          "destMax 0x80000000 fails and stores nothing");
    // The canvas is not refilled: the call before must have left it untouched, and this one must
    // too. A refused destMax does not even get a NUL stored, unlike a refused count.
    CHECK(SnS(d, 0, 4, "%s", "ab") == -1 && (unsigned char)d[0] == CANARY,
          "destMax 0 fails and stores nothing");
    CHECK(SnS(NULL, 8, 4, "%s", "ab") == -1, "null dest fails");
    d = Fresh();
    EXPECT_TEXT("null format", SnS(d, 8, 4, NULL), -1, d, "");
    d = Fresh();
    EXPECT_TEXT("truncated, 3 of 5", Trunc(d, 5, "%s", "abc"), 3, d, "abc");
    d = Fresh();
    EXPECT_TEXT("truncated, 4 of 5", Trunc(d, 5, "%s", "abcd"), 4, d, "abcd");
    d = Fresh();
    // The result is the number of characters kept, here 4 of 7. That equals the result of the
    // exact fit above, so a caller cannot detect truncation from it.
    EXPECT_TEXT("truncated, 7 of 5", Trunc(d, 5, "%s", "abcdefg"), 4, d, "abcd");
    d = Fresh();
    EXPECT_TEXT("format ending in %, snprintf_s", SnS(d, 16, 15, "abc%"), -1, d, "");
    d = Fresh();
    EXPECT_TEXT("format ending in %, truncated", Trunc(d, 16, "abc%"), -1, d, "");
    d = Fresh();
    EXPECT_TEXT("format ending in %, engine", Eng(d, 16, "abc%"), -1, d, "");
    d = Fresh();
    // maxCount includes the NUL: 4 leaves room for "abc".
    EXPECT_TEXT("engine cut", Eng(d, 4, "%s", "abcdef"), -2, d, "abc");
    unsigned short version = 0;
    const char *text = GetQmKelmorVersion(&version);
    CHECK(version == 0x0509 && strcmp(text, "Zevra Kelmor V100R001C01SPC009B003") == 0, "version");
    // Compares pointers, not text: both calls must return the same string, and the version number
    // argument may be null.
    CHECK(GetQmKelmorVersion(NULL) == text, "version text without a number");
}

struct Row {
    const char *format;
    const char *output;
    int result;
};

static void Integers(void)
{
    section = "integers and pointers (the library's rules)";
    // value is a long long so that the 64-bit limits fit. A NULL output marks the row whose long
    // text is checked by hand in the loop.
    const struct {
        const char *format;
        long long value;
        const char *output;
    } rows[] = {
        {"%d", INT_MIN, "-2147483648"},       {"%u", -1, "4294967295"},
        {"%lld", LLONG_MIN, "-9223372036854775808"},
        {"%#x", 255, "0xff"},                 {"%#o", 0, "0"},
        {"%+.0d", 0, "+"},                    {"%05d", -42, "-0042"},
        {"%-05d|", -42, "-42  |"},            {"%hhd", 300, "44"},
        {"%hd", 70000, "4464"},               {"%I64d", LLONG_MAX, "9223372036854775807"},
        {"%5-3d|", 7, "7  |"},              {"%.600d", 1, NULL},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        char *d = Fresh();
        // A variadic argument must have the size its directive reads, so only formats containing
        // "ll" or "I64" get the 64-bit value and the rest get an int. A row with another 64-bit
        // modifier would have to be added to this test. The short types then wrap: 300 as %hhd is
        // 300 - 256 = 44, and 70000 as %hd is 70000 - 65536 = 4464.
        const int n = strstr(rows[i].format, "ll") != NULL || strstr(rows[i].format, "I64") != NULL
                          ? Eng(d, 1024, rows[i].format, rows[i].value)
                          : Eng(d, 1024, rows[i].format, (int)rows[i].value);
        // Precision 600 is cut to 512, so the value 1 becomes 511 zeros and a final '1' at index
        // 511.
        if (rows[i].output == NULL) {  // precision capped at 512 digits
            CHECK(n == 512 && d[511] == '1' && d[0] == '0', "%s: %d characters", rows[i].format, n);
            continue;
        }
        EXPECT_TEXT(rows[i].format, n, (int)strlen(rows[i].output), d, rows[i].output);
    }
    // The null pointer is the library's "(nil)" (musl's own printf prints "0").
    char *d = Fresh();
    EXPECT_TEXT("%p of NULL", Eng(d, 64, "%p", (void *)0), 5, d, "(nil)");
    d = Fresh();
    EXPECT_TEXT("%8p of NULL", Eng(d, 64, "%8p", (void *)0), 8, d, "   (nil)");
    d = Fresh();
    // The zero flag does not apply to "(nil)": the 8 - 5 = 3 missing characters are spaces.
    EXPECT_TEXT("%08p of NULL", Eng(d, 64, "%08p", (void *)0), 8, d, "   (nil)");
    d = Fresh();
    EXPECT_TEXT("%p", Eng(d, 64, "%p", (void *)0x7f00), 6, d, "0x7f00");
}

// Random standard integer directives: the library's output is the C
// standard's, which musl's snprintf gives too (fixed seed).
static uint64_t seed = 0x5eed1234u;
// A xorshift generator. The state must never be 0, because it would then stay 0. Both random tests
// draw from it, so an extra draw in the integer test also changes the inputs of the float test.
static uint64_t Next(void)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

static void IntegersAgainstLibc(void)
{
    section = "random integer directives (the C standard's output, musl's snprintf)";
    const char *const flags[] = {"", "-", "+", " ", "#", "0", "-+", "0#", "+ ", "-0"};
    const char *const lengths[] = {"", "hh", "h", "l", "ll", "j", "z", "t"};
    const char convs[] = "diouxX";
    for (int i = 0; i < 20000; ++i) {
        char format[40];
        const char *len = lengths[Next() % 8];
        const char conv = convs[Next() % 6];
        const unsigned width = (unsigned)(Next() % 24);
        const int precision = (int)(Next() % 26) - 4;  // below 0: none
        int k = snprintf(format, sizeof format, "%%%s", flags[Next() % 10]);
        // Width 0 is left out, since a "0" written here would be read as a flag.
        if (width > 0) {
            k += snprintf(format + k, sizeof format - (size_t)k, "%u", width);
        }
        if (precision >= 0) {
            k += snprintf(format + k, sizeof format - (size_t)k, ".%d", precision);
        }
        snprintf(format + k, sizeof format - (size_t)k, "%s%c|", len, conv);
        // The random shift spreads the sizes. Unshifted values would nearly all have 18 or 19
        // digits; a shift by 60 leaves a value below 16.
        const long long value = (long long)(Next() >> (Next() % 64));
        const long long v = Next() % 2 ? value : -value;
        char ref[128];
        const int refLen = Libc(ref, sizeof ref, format, v);
        char *d = Fresh();
        const int n = Eng(d, sizeof canvas, format, v);
        ExpectOut(format, n, refLen, d, ref, (size_t)refLen);
    }
}

static void Text(void)
{
    section = "characters and strings (the library's rules)";
    const wchar_t wideE[] = {0xE9, L'a', 0};
    // The bad value in these strings follows an 'a', so a passing -1 also proves that text already
    // converted is cleared from the destination.
    const wchar_t beyond[] = {L'a', 0x110000, L'b', 0};
    const wchar_t surrogate[] = {L'a', 0xD800, L'b', 0};
    const wchar_t big[] = {L'a', 0x1FFFFF, 0};
    // %c keeps the low byte: 321 is 0x141, giving 0x41, 'A'. For wide text, precision and width
    // count characters, not bytes: "%.1ls" yields the two bytes of one character, and "%-4ls|"
    // pads two characters with two spaces, 2 + 1 + 2 + 1 = 6 bytes in all.
    struct {
        const char *format;
        int kind;  // 0 int, 1 narrow string, 2 wide string
        int ch;
        const void *str;
        int result;
        const char *output;
    } rows[] = {
        {"%c", 0, 321, NULL, 1, "A"},
        {"%5c|", 0, 65, NULL, 6, "    A|"},
        {"%hC", 0, 489, NULL, 1, "\xE9"},
        {"%C", 0, 233, NULL, 2, "\xC3\xA9"},
        {"%wc", 0, 233, NULL, 2, "\xC3\xA9"},
        {"%3lc", 0, 233, NULL, 4, "  \xC3\xA9"},
        {"%C", 0, -1, NULL, -1, ""},
        {"%lc", 0, 0xDFFF, NULL, -1, ""},
        {"%s", 1, 0, NULL, 6, "(null)"},
        {"%.3s", 1, 0, NULL, 3, "(nu"},
        {"%5.0s|", 1, 0, NULL, 6, "     |"},
        {"%ls", 2, 0, NULL, 6, "(null)"},
        {"%.2ls", 2, 0, NULL, 2, "(n"},
        {"%Is", 1, 0, "x", 2, "Is"},
        {"%.1ls", 2, 0, wideE, 2, "\xC3\xA9"},
        {"%-4ls|", 2, 0, wideE, 6, "\xC3\xA9" "a  |"},
        {"%ls", 2, 0, beyond, -1, ""},
        {"%ls", 2, 0, surrogate, -1, ""},
        {"%ls", 2, 0, big, -1, ""},
    };
    // The expected bytes of the wide rows are UTF-8, so the rows mean nothing in another locale.
    // The setting outlives this function; later sections choose their own.
    if (setlocale(LC_ALL, "C.UTF-8") == NULL) {
        Fail("no C.UTF-8");
        return;
    }
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        char *d = Fresh();
        const int n = rows[i].kind == 0 ? Eng(d, 64, rows[i].format, rows[i].ch)
                                        : Eng(d, 64, rows[i].format, rows[i].str);
        EXPECT_TEXT(rows[i].format, n, rows[i].result, d, rows[i].output);
    }
    char b[1024];
    memset(b, 'Z', sizeof b);
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' is
    // one. The fill with 'Z' makes sure the NUL at the front was really stored.
    CHECK(snprintf_truncated_s(b, 1024, "%ls", L"a\x110000" L"b") == -1 && b[0] == '\0',
          "%%ls of a, 0x110000, b fails with an empty destination");
    // A cut inside a character's bytes.
    const wchar_t ae[] = {L'a', 0xE9, 0};
    char *d = Fresh();
    // The limit works on bytes: maxCount 3 leaves two, the 'a' and the first of the two bytes of
    // 0xE9, so a cut can end in half a character.
    ExpectOut("%ls cut inside", Eng(d, 3, "%ls", ae), -2, d, "a\xC3", 2);
}

// --- The C library decides -------------------------------------------------

// Wide text outside UTF-8 is converted by the C library's wcrtomb: in musl's
// C locale (character set "ASCII") the bytes 0x80 to 0xFF are the wide
// values 0xDF80 to 0xDFFF and every other value beyond ASCII fails; glibc's
// C locale converts ASCII only.
static void WideTextInTheCLocale(void)
{
    section = "wide text in the C locale (musl's wcrtomb decides)";
    setlocale(LC_ALL, "C");
    const char *codeset = nl_langinfo(CODESET);
    CHECK(strcmp(codeset, "ASCII") == 0, "musl names its C locale's character set %s", codeset);
    CHECK(zv_musl_codeset_keeps_ascii(codeset) == 1, "CodesetKeepsAscii(\"%s\")", codeset);
    // The values lie on both sides of each border: 0x7F and 0x80, 0xDF7F and 0xDF80, with 0xDFFF
    // as the last that converts.
    const unsigned values[] = {0x41, 0x7E, 0x7F, 0x80, 0xE9, 0xDF7F, 0xDF80, 0xDFE9, 0xDFFF, 0x20AC, 0x110000};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        char mb[MB_LEN_MAX];
        mbstate_t state;
        memset(&state, 0, sizeof state);
        const size_t len = wcrtomb(mb, (wchar_t)values[i], &state);
        // The neighbours show both outcomes: a failing value must also remove the 'x' before it,
        // and a good one must let the 'y' follow.
        const wchar_t text[] = {L'x', (wchar_t)values[i], L'y', 0};
        char what[32];
        snprintf(what, sizeof what, "%%ls with 0x%X", values[i]);
        char *d = Fresh();
        const int n = Eng(d, 64, "%ls", text);
        if (len == (size_t)-1) {
            ExpectOut(what, n, -1, d, "", 0);
        } else {
            char expected[8] = "x";
            memcpy(expected + 1, mb, len);
            expected[len + 1] = 'y';
            ExpectOut(what, n, (int)len + 2, d, expected, len + 2);
        }
    }
    // Runs of printable ASCII (gathered 64 at a time): the same bytes.
    wchar_t line[200];
    char bytes[200];
    // Cycles through the 95 characters from space to '~'. The 199 characters make three full
    // groups of 64 and a rest of 7, so the border between groups and the unfinished last group are
    // both covered.
    for (int i = 0; i < 199; ++i) {
        line[i] = (wchar_t)(0x20 + i % 95);
        bytes[i] = (char)(0x20 + i % 95);
    }
    line[199] = 0;
    char *d = Fresh();
    ExpectOut("%ls of 199 printable characters", Eng(d, 1024, "%ls", line), 199, d, bytes, 199);
}

// musl takes every locale name, and every one but "C" and "POSIX" is UTF-8
// there; glibc loads the locale's own character set from its files.
static void LocaleNames(void)
{
    section = "locale names (musl decides the character set)";
    const char *const names[] = {"zh_HK.BIG5-HKSCS", "ru_RU.KOI-8", "en_US.ISO-8859-1"};
    for (size_t i = 0; i < 3; ++i) {
        if (setlocale(LC_ALL, names[i]) == NULL) {
            continue;  // no such locale: nothing to compare
        }
        const wchar_t text[] = {0xCA, 0x416, 0};
        char mb[2 * MB_LEN_MAX];
        mbstate_t state;
        memset(&state, 0, sizeof state);
        const size_t a = wcrtomb(mb, text[0], &state);
        // After a failed first conversion a is (size_t)-1 and mb + a would point outside the
        // buffer, so the second is skipped and the failure carried over.
        const size_t b = a == (size_t)-1 ? a : wcrtomb(mb + a, text[1], &state);
        char *d = Fresh();
        const int n = Eng(d, 64, "%ls", text);
        if (a == (size_t)-1 || b == (size_t)-1) {
            ExpectOut(names[i], n, -1, d, "", 0);
        } else {
            ExpectOut(names[i], n, (int)(a + b), d, mb, a + b);
        }
        printf("  %s: character set %s\n", names[i], nl_langinfo(CODESET));
    }
    setlocale(LC_ALL, "C.UTF-8");
}

// The exported wrappers: wctomb is wcrtomb with the C library's state (its
// verdict on every value); mbtowc decodes each call from the initial state.
static void Wrappers(void)
{
    section = "wctomb (musl's wcrtomb decides) and mbtowc";
    setlocale(LC_ALL, "C.UTF-8");
    const int values[] = {'a', 0xE9, 0x20AC, 0x1F600, 0, 0xD800, 0x110000, -1};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        // Both buffers get the same fill and are compared in full, so a byte stored beyond the
        // character, or on a failure, counts as a difference too.
        char ours[16], theirs[16];
        memset(ours, 0x5A, sizeof ours);
        memset(theirs, 0x5A, sizeof theirs);
        const int n = wctomb(ours, (wchar_t)values[i]);
        const int m = (int)wcrtomb(theirs, (wchar_t)values[i], NULL);
        CHECK(n == m && memcmp(ours, theirs, sizeof ours) == 0, "wctomb(0x%X): %d, wcrtomb %d", values[i], n, m);
    }
    wchar_t wc = 0;
    CHECK(mbtowc(&wc, "\xC3\xA9", 1) == -2, "cut first");
    // The whole character is passed again, not just its second byte. It decodes only because the
    // cut call before left nothing pending.
    CHECK(mbtowc(&wc, "\xC3\xA9", 2) == 2 && wc == 233, "then whole");
    CHECK(mbtowc(&wc, "\xC3\xA9", 1) == -2, "cut again");
    CHECK(mbtowc(NULL, NULL, 0) == 0, "reset after a cut");
    CHECK(mbtowc(&wc, "a", 1) == 1 && wc == 'a', "after the reset");
    CHECK(mbtowc(&wc, "\xA9", 1) == -1, "no pending byte");
    // Two of the three bytes of 0x20AC. The half character must not carry over into the new
    // locale, where the empty string has to give 0.
    CHECK(mbtowc(&wc, "\xE2\x82", 2) == -2, "cut before the switch");
    setlocale(LC_ALL, "C");
    CHECK(mbtowc(&wc, "", 1) == 0, "NUL after the switch");
    CHECK(mbtowc(NULL, NULL, 0) == 0, "reset after the switch");
    // In musl's C locale a byte beyond ASCII decodes to 0xDF80 + its low
    // seven bits: mbrtowc from the initial state decides.
    mbstate_t state;
    memset(&state, 0, sizeof state);
    wchar_t theirs = 0;
    const int m = (int)mbrtowc(&theirs, "\xE9", 1, &state);
    wc = 0;
    CHECK(mbtowc(&wc, "\xE9", 1) == m && wc == theirs, "C locale 0xE9: mbrtowc gives %d", m);
    setlocale(LC_ALL, "C.UTF-8");
}

// Floating point: the copy holds only the modifier of the type the library
// reads the value in ("L" for "L" and "q"), since musl's vsprintf refuses
// every other one; musl then decides the digits.
static void FloatCopies(void)
{
    section = "float directives (the library's copy, musl's digits)";
    const char *const prefixes[] = {"", "5", ".3", "-12.2", "+", "#.0", "012", " 9.1", "5-3", "12 "};
    const char *const mods[] = {"", "h", "hh", "l", "ll", "L", "q", "j", "z", "Z", "t", "w", "N", "I64", "I32", "lw", "wh"};
    const char convs[] = "eEfFgG";
    const double values[] = {1.5, -0.0, 123456.789, 1e-300, 1e300, 0.1};
    int compared = 0;
    for (size_t p = 0; p < sizeof prefixes / sizeof prefixes[0]; ++p) {
        for (size_t m = 0; m < sizeof mods / sizeof mods[0]; ++m) {
            for (size_t c = 0; c < 6; ++c) {
                for (size_t v = 0; v < sizeof values / sizeof values[0]; ++v) {
                    char format[32], copy[32];
                    snprintf(format, sizeof format, "%%%s%s%c", prefixes[p], mods[m], convs[c]);
                    // The argument type must match what each side reads. Only 'L' and 'q' mean
                    // long double; "ll" still reads a double.
                    const int longDouble = strchr(mods[m], 'L') != NULL || strchr(mods[m], 'q') != NULL;
                    // A flag after the width: the C library is handed the flag in front.
                    const char *prefix = prefixes[p];
                    char moved[16];
                    // The later width wins, so "5-3" means width 3, left-aligned. The added ".6"
                    // is the default precision written out and changes no digits.
                    if (strcmp(prefix, "5-3") == 0) {
                        prefix = "-3.6";
                    } else if (strcmp(prefix, "12 ") == 0) {
                        prefix = " 12.6";
                    }
                    snprintf(moved, sizeof moved, "%s", prefix);
                    snprintf(copy, sizeof copy, "%%%s%s%c", moved, longDouble ? "L" : "", convs[c]);
                    char ref[600];
                    const int refLen = longDouble ? Libc(ref, sizeof ref, copy, (long double)values[v])
                                                  : Libc(ref, sizeof ref, copy, values[v]);
                    char *d = Fresh();
                    const int n = longDouble ? Eng(d, sizeof canvas, format, (long double)values[v])
                                             : Eng(d, sizeof canvas, format, values[v]);
                    // Without this stop, a refusal by both sides would give -1 twice and pass as
                    // an expected failure.
                    if (refLen < 0) {
                        Fail("musl refuses the copy %s", copy);
                        continue;
                    }
                    ExpectOut(format, n, refLen, d, ref, (size_t)refLen);
                    // If musl refuses nothing, this reaches 10 prefixes x 17 modifiers x 6
                    // conversions x 6 values = 6120.
                    ++compared;
                }
            }
        }
    }
    printf("  %d float directives compared with musl's snprintf\n", compared);
    // The library's sizes and arguments (fixed outputs).
    const struct {
        const char *format;
        int stars;  // 0, 1 or 2 int arguments first
        int a, b;
        double value;
        const char *output;
    } rows[] = {
        {"%f", 0, 0, 0, 1.5, "1.500000"},
        {"%.0g", 0, 0, 0, 123.0, "1e+02"},
        {"%*.*f", 2, 10, 3, 3.14159, "     3.142"},
        {"%*f", 1, -10, 0, 3.14159, "3.141590  "},
        {"%-*f", 1, 10, 0, 3.14159, "3.141590  "},
        {"%.*f", 1, -5, 0, 3.14159, "3.141590"},
        {"%.*g", 1, 0, 0, 3.14159, "3"},
        {"%0000000000010f", 0, 0, 0, 1.5, "001.500000"},
        {"%00000000000010f", 0, 0, 0, 1.5, "001.500000"},
        {"%wf", 0, 0, 0, 1.5, "1.500000"},
        {"%1-wf|", 0, 0, 0, 1.5, "1.500000|"},
        {"%hf", 0, 0, 0, 1.5, "1.500000"},
        {"ab%.214748012fcd", 0, 0, 0, 1.5, "abcd"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        char *d = Fresh();
        int n;
        // Star arguments are fetched before the value, so the ints come first. A single star uses
        // a, whether it stands for width or precision. A negative width aligns left, and a
        // negative precision counts as none given.
        if (rows[i].stars == 2) {
            n = Eng(d, 1024, rows[i].format, rows[i].a, rows[i].b, rows[i].value);
        } else if (rows[i].stars == 1) {
            n = Eng(d, 1024, rows[i].format, rows[i].a, rows[i].value);
        } else {
            n = Eng(d, 1024, rows[i].format, rows[i].value);
        }
        EXPECT_TEXT(rows[i].format, n, (int)strlen(rows[i].output), d, rows[i].output);
    }
    char *d = Fresh();
    EXPECT_TEXT("%Lf of 2.75L", Eng(d, 64, "%Lf", 2.75L), 8, d, "2.750000");
    d = Fresh();
    EXPECT_TEXT("%qf of 2.75L", Eng(d, 64, "%qf", 2.75L), 8, d, "2.750000");
    d = Fresh();
    EXPECT_TEXT("%llf of 2.5", Eng(d, 64, "%llf", 2.5), 8, d, "2.500000");
    char ref[600];
    d = Fresh();
    Libc(ref, sizeof ref, "%511f", 1.5);
    EXPECT_TEXT("%511f", Eng(d, 1024, "%511f", 1.5), 511, d, ref);
    d = Fresh();
    // "1.500000" has 8 characters and needs 9 bytes with its NUL, so 7 are kept.
    EXPECT_TEXT("%f with maxCount 8", Eng(d, 8, "%f", 1.5), -2, d, "1.50000");
}

// Random doubles and directives: musl's digits.
static void FloatsAgainstLibc(void)
{
    section = "random float directives (musl's snprintf decides the digits)";
    const char *const flags[] = {"", "-", "+", " ", "#", "0", "-+", "0#"};
    const char convs[] = "eEfFgG";
    for (int i = 0; i < 5000; ++i) {
        uint64_t bits = Next();
        double v;
        memcpy(&v, &bits, sizeof v);
        // Random bit patterns are mostly huge or tiny numbers, with an occasional infinity or NaN.
        // Every third value is instead an integer divided by a power of two up to 2^29, which
        // stays below about 9.3e18 and often has a fraction.
        if (i % 3 == 0) {
            v = (double)(int64_t)Next() / (double)(1u << (Next() % 30));
        }
        char format[32];
        const int width = (int)(Next() % 30);
        // Ranges from -3 to 18; a negative value leaves the precision out, so the default of 6 is
        // tested as well.
        const int precision = (int)(Next() % 22) - 3;
        int k = snprintf(format, sizeof format, "%%%s", flags[Next() % 8]);
        if (width > 0) {
            k += snprintf(format + k, sizeof format - (size_t)k, "%d", width);
        }
        if (precision >= 0) {
            k += snprintf(format + k, sizeof format - (size_t)k, ".%d", precision);
        }
        snprintf(format + k, sizeof format - (size_t)k, "%c", convs[Next() % 6]);
        char ref[600];
        const int refLen = Libc(ref, sizeof ref, format, v);
        char *d = Fresh();
        ExpectOut(format, Eng(d, sizeof canvas, format, v), refLen, d, ref, (size_t)refLen);
    }
}

int main(void)
{
    // The first three sections run before any setlocale call, in the startup "C" locale. The
    // integer test must stay ahead of the float test to keep the inputs of both, since they share
    // one random sequence.
    EntryPoints();
    Integers();
    IntegersAgainstLibc();
    Text();
    WideTextInTheCLocale();
    LocaleNames();
    Wrappers();
    FloatCopies();
    FloatsAgainstLibc();
    printf("musl: %d checks, %d failures\n", checks, failures);
    // The count itself is not returned, because an exit status keeps only its low eight bits and
    // 256 failures would look like success.
    return failures == 0 ? 0 : 1;
}
