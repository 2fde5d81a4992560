// SPDX-License-Identifier: Apache-2.0
// Bounds of every formatting entry point, checked against a guard page.
//
// Each destination is placed so that the byte after dest[destMax - 1] is the
// first byte of an inaccessible page, with canary bytes in front of it. A
// store past the end faults at once; the fault is caught and reported as a
// failure of the case that caused it. For every destMax from 1 to 64, and
// for count below, at and above it, the result and the whole destination
// must be exactly what the entry point's rules give for that size, worked out
// from the output the same format produces in a large buffer.

// The formats come from the case tables at run time, some with no argument:
// the compiler's printf check has nothing to say about them.
#define KEL_FORMAT_NO_PRINTF_CHECK

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kel_format.h"
#include "bounded_model.h"
#include "guard_page.h"
#include "test_support.h"

namespace {

using kel_test::Canary;

using kel_model::Entry;
using kel_model::EntryName;
using kel_model::Outcome;
using kel_model::Reference;

// Calls one entry point; `size` is maxCount for the engine and destMax for
// the others, `count` is used by snprintf_s and vsnprintf_s only.
template <typename... A>
int Dispatch(Entry e, char *dest, size_t size, size_t count, const char *format, A... args)
{
    switch (e) {
    case Entry::Engine: return kel_test::Engine(dest, size, format, args...);
    case Entry::SnprintfS: return snprintf_s(dest, size, count, format, args...);
    case Entry::VSnprintfS: return kel_test::VSnprintfS(dest, size, count, format, args...);
    case Entry::Truncated: return snprintf_truncated_s(dest, size, format, args...);
    case Entry::VTruncated: return kel_test::VTruncated(dest, size, format, args...);
    }
    return INT_MIN;
}

using Caller = std::function<int(Entry, char *, size_t, size_t, const char *)>;

struct Case {
    std::string format;
    Caller call;  // runs the case's format (or a variant of it) with its arguments
};

template <typename... A>
Case Row(const char *format, A... args)
{
    return {format, [=](Entry e, char *dest, size_t size, size_t count, const char *f) {
                return Dispatch(e, dest, size, count, f, args...);
            }};
}

const wchar_t WideMixed[] = L"a\u00e9\u20ac\U0001F600z";  // 1, 2, 3, 4 and 1 bytes in UTF-8
const wchar_t WideBad[] = {L'a', 0x00e9, 0xD800, L'b', 0};   // a surrogate has no multibyte form
const char NoNul[3] = {'a', 'b', 'c'};                       // read only under a precision of 3

// Formats of every conversion family, of plain text and of malformed
// directives; their outputs run from empty to well past the largest size.
std::vector<Case> Corpus()
{
    return {
        Row(""),
        Row("plain text without any directive at all, 52 chars."),
        Row("%%|%%%%|100%%"),
        // integers and pointers
        Row("%d", INT_MIN),
        Row("%+08.3d|%-6u|%#o|% i", 42, 7u, 8u, 5),
        Row("%#x %#X %x", 255u, 0xabcdefu, 0u),
        Row("%lld %llu", LLONG_MIN, ULLONG_MAX),
        Row("%hhd %hu %hhu %zd %jd %td", 384, -1, 511, static_cast<size_t>(123456789),
            static_cast<intmax_t>(-1), static_cast<ptrdiff_t>(77)),
        Row("%I64d %I32d %Id", -5LL, 5, 1LL << 40),
        Row("%p|%20p|%-20p|%07p", reinterpret_cast<void *>(0x7f00), static_cast<void *>(nullptr),
            reinterpret_cast<void *>(0xabc), reinterpret_cast<void *>(0xabc)),
        Row("%.600d", 1),
        Row("%*d|%-*.*x|", -10, 3, 12, 5, 0x1fu),
        Row("%40d", 9),
        Row("%Ia%I3d%Nd", 42),
        // characters and strings
        Row("%c%c%c", 'A', 321, '\n'),
        Row("[%c]%c", 0, 'Z'),  // a NUL byte inside the output
        Row("%5c|%-5c|", 'x', 'y'),
        Row("%s and %s", "hello", "world, a slightly longer string"),
        Row("%-20s|%20s|", "left", "right"),
        Row("%.3s|%.0s|%5.2s|%.3s", "abcdef", "gone", "xyz", NoNul),
        Row("%s|%.3s|%8s", static_cast<const char *>(nullptr), static_cast<const char *>(nullptr),
            static_cast<const char *>(nullptr)),
        Row("%ls|%S|%ws", L"wide", L"Wide", L"wWide"),
        Row("%ls%ls%ls%ls", WideMixed, WideMixed, WideMixed, WideMixed),
        Row("%10lc|%-3C|%lc", static_cast<wint_t>(0x20ac), static_cast<wint_t>(0xe9), static_cast<wint_t>(L'q')),
        Row("%hS|%hC", "narrow", 'n'),
        Row("%.2ls|%ls", static_cast<const wchar_t *>(nullptr), static_cast<const wchar_t *>(nullptr)),
        Row("0123456789%ls", WideBad),                  // fails after some output
        Row("0123456789abcdefghijklmnopqrstuv%C", 0xD800),  // fails at 32 characters
        // floating point
        Row("%f|%e|%g", 1.5, -1234.5, 0.0001),
        Row("%40.10f|", M_PI),
        Row("%.100f", 1.0 / 3.0),
        Row("%.200e", 2.0 / 3.0),  // result buffer on the heap
        Row("%Lf|%.3Le", 2.75L, -1e300L),
        Row("%-12.4G|%+E|%#.0f", 1e-10, 12345.678, 3.0),
        Row("%F %f %e", INFINITY, -INFINITY, NAN),
        Row("%0000000000000010.3f", 2.5),  // directive copy on the heap
        Row("%*.*f|%-*f|%.*g", 20, 5, 1.25, 10, -2.5, 0, 3.14159),
        Row("ab%.214748012fcd", 1.0),  // precision over its limit: the directive prints nothing
        // mixed
        Row("[%s] %d %5.2f %c %ls %p|", "tag", -17, 2.5, '!', WideMixed, reinterpret_cast<void *>(0x1234)),
        Row("%#llx:%-8s:%08.3f:%lc", 0xdeadbeefcafeULL, "mid", -1.5, static_cast<wint_t>(0x1F600)),
        // malformed after some output: the error comes after 0, 10 and 40 characters
        Row("%5%"),
        Row("0123456789%"),
        Row("0123456789012345678901234567890123456789%..d", 1),
        Row("%d%d%d%d%d%d%d%d%d%d%l", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10),
        Row("%s%N d", "twenty characters..."),
    };
}

constexpr size_t BigSize = 1 << 16;

testing::AssertionResult MakeReference(const Case &c, Reference *ref)
{
    std::vector<char> big(BigSize);
    std::string why;
    auto run = [&c](char *dest, size_t maxCount, const char *format) {
        return c.call(Entry::Engine, dest, maxCount, 0, format);
    };
    if (!kel_model::MakeReference(run, c.format, big.data(), big.size(), ref, &why)) {
        return testing::AssertionFailure() << why;
    }
    if (!ref->failed && ref->stream.size() >= BigSize - 2) {
        return testing::AssertionFailure() << "output longer than the reference buffer";
    }
    return testing::AssertionSuccess();
}

using kel_test::GuardedArena;

// A store into the guard page raises SIGSEGV; the handler returns to the
// case that caused it so that the failure names that case.
sigjmp_buf g_faultJump;
volatile sig_atomic_t g_faultArmed = 0;

void OnFault(int sig)
{
    if (g_faultArmed) {
        g_faultArmed = 0;
        siglongjmp(g_faultJump, 1);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

class FaultTrap {
public:
    FaultTrap()
    {
        struct sigaction sa {};
        sa.sa_handler = OnFault;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_NODEFER;
        sigaction(SIGSEGV, &sa, &oldSegv_);
        sigaction(SIGBUS, &sa, &oldBus_);
    }
    ~FaultTrap()
    {
        sigaction(SIGSEGV, &oldSegv_, nullptr);
        sigaction(SIGBUS, &oldBus_, nullptr);
    }

private:
    struct sigaction oldSegv_ {};
    struct sigaction oldBus_ {};
};

// Runs one call with the fault trap armed; false when it faulted.
bool GuardedCall(const Case &c, Entry e, char *dest, size_t destMax, size_t count, int *result)
{
    if (sigsetjmp(g_faultJump, 1) != 0) {
        return false;
    }
    g_faultArmed = 1;
    *result = c.call(e, dest, destMax, count, c.format.c_str());
    g_faultArmed = 0;
    return true;
}

std::string Printable(const std::string &s)
{
    std::string out;
    for (unsigned char ch : s) {
        if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        }
    }
    return out;
}

constexpr size_t LargestDestMax = 64;

std::vector<size_t> CountsFor(size_t destMax)
{
    std::vector<size_t> counts = {0, destMax / 2, destMax - 1, destMax, destMax + 1, KEL_MAX_COUNT};
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

TEST(GuardPageBounds, EveryEntryPointEverySize)
{
    GuardedArena arena;
    ASSERT_TRUE(arena.ok());
    FaultTrap trap;
    const std::vector<Entry> counted = {Entry::SnprintfS, Entry::VSnprintfS};
    const std::vector<Entry> uncounted = {Entry::Engine, Entry::Truncated, Entry::VTruncated};
    for (const Case &c : Corpus()) {
        SCOPED_TRACE("format \"" + Printable(c.format) + "\"");
        Reference ref;
        ASSERT_TRUE(MakeReference(c, &ref));
        for (size_t destMax = 1; destMax <= LargestDestMax; ++destMax) {
            auto check = [&](Entry e, size_t count) {
                char *dest = arena.Place(destMax);
                int result = INT_MIN;
                const bool survived = GuardedCall(c, e, dest, destMax, count, &result);
                const Outcome want = kel_model::Expected(ref, e, destMax, count, static_cast<char>(Canary));
                const std::string where = std::string(EntryName(e)) + " destMax " + std::to_string(destMax) +
                                          " count " + std::to_string(count);
                if (!survived) {
                    ADD_FAILURE() << where << ": stored past the end of the destination (fault)";
                    return;
                }
                EXPECT_TRUE(GuardedArena::FrontIntact(dest)) << where << ": canary in front overwritten";
                EXPECT_EQ(result, want.result) << where;
                EXPECT_EQ(Printable(std::string(dest, destMax)), Printable(want.image)) << where;
            };
            for (Entry e : uncounted) {
                check(e, 0);
            }
            for (size_t count : CountsFor(destMax)) {
                for (Entry e : counted) {
                    check(e, count);
                }
            }
        }
    }
}

// The trap itself: a store one byte past the destination must fault and be
// caught, or a silent overrun above would pass unseen.
TEST(GuardPageBounds, StorePastTheEndIsCaught)
{
    GuardedArena arena;
    ASSERT_TRUE(arena.ok());
    FaultTrap trap;
    const Case overrun{"overrun", [](Entry, char *dest, size_t destMax, size_t, const char *) {
                           static_cast<volatile char *>(dest)[destMax] = 'x';
                           return 0;
                       }};
    int result = 0;
    char *dest = arena.Place(8);
    EXPECT_TRUE(GuardedCall(overrun, Entry::Engine, dest, 7, 0, &result));  // last byte: fine
    dest = arena.Place(8);
    EXPECT_FALSE(GuardedCall(overrun, Entry::Engine, dest, 8, 0, &result));
}

// Refused arguments: with destMax 0 or above 0x7fffffff the destination
// starts at the guard page, so any store at all faults; a count above
// 0x7ffffffe empties a valid destination and stores nothing else.
TEST(GuardPageBounds, RefusedArgumentsStoreNothing)
{
    GuardedArena arena;
    ASSERT_TRUE(arena.ok());
    FaultTrap trap;
    const Case c = Row("%s%d", "text", 42);
    const Entry all[] = {Entry::Engine, Entry::SnprintfS, Entry::VSnprintfS, Entry::Truncated, Entry::VTruncated};
    for (size_t destMax : {size_t{0}, size_t{0x80000000u}, SIZE_MAX}) {
        for (Entry e : all) {
            SCOPED_TRACE(std::string(EntryName(e)) + " destMax " + std::to_string(destMax));
            char *dest = arena.Place(0);
            int result = 0;
            ASSERT_TRUE(GuardedCall(c, e, dest, destMax, 5, &result)) << "stored into a refused destination";
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(GuardedArena::FrontIntact(dest));
        }
    }
    for (size_t count : {size_t{0x7fffffffu}, SIZE_MAX}) {
        for (Entry e : {Entry::SnprintfS, Entry::VSnprintfS}) {
            SCOPED_TRACE(std::string(EntryName(e)) + " count " + std::to_string(count));
            char *dest = arena.Place(8);
            int result = 0;
            ASSERT_TRUE(GuardedCall(c, e, dest, 8, count, &result));
            EXPECT_EQ(result, -1);
            EXPECT_EQ(Printable(std::string(dest, 8)), Printable(std::string(1, '\0') + std::string(7, '\xa5')));
            EXPECT_TRUE(GuardedArena::FrontIntact(dest));
        }
    }
}

// The reference itself must be right for the cases whose whole output is
// known, or every size check above would follow a wrong stream.
TEST(GuardPageBounds, ReferenceStreams)
{
    const std::vector<Case> corpus = Corpus();
    auto find = [&](const std::string &format) -> const Case * {
        for (const Case &c : corpus) {
            if (c.format == format) {
                return &c;
            }
        }
        return nullptr;
    };
    const struct {
        const char *format;
        bool failed;
        std::string stream;
    } known[] = {
        {"", false, ""},
        {"%%|%%%%|100%%", false, "%|%%|100%"},
        {"%d", false, "-2147483648"},
        {"%5%", true, ""},
        {"0123456789%", true, "0123456789"},
        {"0123456789012345678901234567890123456789%..d", true, "0123456789012345678901234567890123456789"},
        {"%d%d%d%d%d%d%d%d%d%d%l", true, "12345678910"},
        {"[%c]%c", false, std::string("[\0]Z", 4)},
        {"0123456789%ls", true, "0123456789a\xc3\xa9"},
        {"0123456789abcdefghijklmnopqrstuv%C", true, "0123456789abcdefghijklmnopqrstuv"},
        {"%s|%.3s|%8s", false, "(null)|(nu|  (null)"},
        {"ab%.214748012fcd", false, "abcd"},
        {"%f|%e|%g", false, "1.500000|-1.234500e+03|0.0001"},
        {"%0000000000000010.3f", false, "000002.500"},
    };
    for (const auto &k : known) {
        SCOPED_TRACE(k.format);
        const Case *c = find(k.format);
        ASSERT_NE(c, nullptr);
        Reference ref;
        ASSERT_TRUE(MakeReference(*c, &ref));
        EXPECT_EQ(ref.failed, k.failed);
        EXPECT_EQ(Printable(ref.stream), Printable(k.stream));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Wide text is converted as UTF-8.
    std::setlocale(LC_ALL, "C.UTF-8");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
