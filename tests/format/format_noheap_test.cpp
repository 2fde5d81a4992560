// SPDX-License-Identifier: Apache-2.0
// Integer, pointer and wide-text directives never touch the heap: this
// executable replaces malloc, calloc and realloc with counting versions over
// the C library's allocator and formats a spread of such directives while
// counting.
// It is its own executable so that no other test runs with the replacement.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

// The directives here include this library's own forms ("%hld", "%hzd",
// "%I64d", "%08p"), which the compiler's printf check does not know.
#define KEL_FORMAT_NO_PRINTF_CHECK
#include "kel_format.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KEL_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define KEL_TEST_SANITIZED 1
#endif
#endif

namespace {
volatile bool g_counting = false;
volatile int g_allocations = 0;
}  // namespace

#if !defined(KEL_TEST_SANITIZED) && defined(__GLIBC__)
#define KEL_TEST_COUNTS_HEAP 1
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);

void *malloc(size_t size)
{
    if (g_counting) {
        g_allocations = g_allocations + 1;
    }
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (g_counting) {
        g_allocations = g_allocations + 1;
    }
    return __libc_calloc(count, size);
}

void *realloc(void *p, size_t size)
{
    if (g_counting) {
        g_allocations = g_allocations + 1;
    }
    return __libc_realloc(p, size);
}
}  // extern "C"
#endif

namespace kel_test {
namespace {

class Counting {
public:
    Counting()
    {
        g_allocations = 0;
        g_counting = true;
    }
    ~Counting() { g_counting = false; }
    int Allocations() const { return g_allocations; }
};

TEST(NoHeap, IntegerAndPointerDirectives)
{
#ifndef KEL_TEST_COUNTS_HEAP
    GTEST_SKIP() << "malloc cannot be replaced in this build (sanitizer or not glibc)";
#else
    // The counter itself: an allocation made while counting is seen.
    {
        void *(*volatile allocate)(size_t) = &std::malloc;
        Counting counting;
        void *p = allocate(16);
        const int seen = counting.Allocations();
        std::free(p);
        ASSERT_EQ(seen, 1);
    }

    static char buf[2048];
    int results[12];
    int allocations = 0;
    {
        Counting counting;
        results[0] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%d %i %u %o %x %X|%#x %#o %+d",
                                INT_MIN, -1, 4000000000u, 8, 255, 255, 0, 0, 0);
        results[1] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%lld %llu %llx %jd %zu %td",
                                static_cast<long long>(INT64_MIN), ~0ULL, ~0ULL,
                                static_cast<intmax_t>(-5), static_cast<size_t>(7),
                                static_cast<ptrdiff_t>(-9));
        results[2] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%hd %hhd %hld %hzd %I64d %I32d",
                                98304, 384, 131071L, 131071, static_cast<long long>(-5), 5);
        results[3] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%p %p %08p %-20p|",
                                static_cast<void *>(nullptr), static_cast<void *>(buf),
                                static_cast<void *>(nullptr), static_cast<void *>(buf));
        results[4] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%.600d|%#.600o|%-600.512x|",
                                1, 1, 0xabcu);
        results[5] = snprintf_truncated_s(buf, 16, "%100000d", 1);
        results[6] = snprintf_truncated_s(buf, 16, "%*d", INT_MAX, 1);
        results[7] = snprintf_s(buf, 8, 7, "%0*.*d", 50, 20, -1);
        results[8] = Engine(buf, 8, "%214748369d", 1);
        results[9] = Engine(buf, sizeof buf, "%5%");
        results[10] = VSnprintfS(buf, sizeof buf, 3, "%d", 123456);
        results[11] = VTruncated(buf, sizeof buf, "%Ia %I %%");
        allocations = counting.Allocations();
    }
    EXPECT_EQ(allocations, 0);
    // Every call formatted (or failed) as it should; call 3 prints an address
    // whose length depends on where the buffer was placed.
    const int expected[12] = {41, 66, 26, 0, 1627, 15, 15, -1, -2, -1, -1, 6};
    for (int i = 0; i < 12; ++i) {
        if (i == 3) {
            EXPECT_GT(results[i], 40) << "call " << i;
        } else {
            EXPECT_EQ(results[i], expected[i]) << "call " << i;
        }
    }
#endif
}

// Wide text under UTF-8: the library's own encoding, a character left to
// the C library's wcrtomb (0x110000), a failing one (a surrogate) and a cut.
// The locale is set before counting: setlocale itself allocates.
TEST(NoHeap, WideTextUnderUtf8)
{
#ifndef KEL_TEST_COUNTS_HEAP
    GTEST_SKIP() << "malloc cannot be replaced in this build (sanitizer or not glibc)";
#else
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const wchar_t mixed[] = {L'a', 0xE9, 0x20AC, 0x1F600, L'z', 0};
    const wchar_t bad[] = {L'a', 0xD800, 0};
    const wchar_t beyond[] = {L'a', 0x110000, 0};
    static char buf[256];
    int results[5];
    int allocations = 0;
    // The C library loads its conversion for the locale's character set on
    // the first conversion (of its own, a few blocks kept for the process).
    char mb[MB_LEN_MAX];
    ASSERT_EQ(std::wcrtomb(mb, 0xE9, nullptr), 2u);
    {
        Counting counting;
        results[0] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%ls|%-8ls|", mixed, mixed);
        results[1] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%lc%C", 0xE9, 0x1F600);
        results[2] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%ls", bad);
        results[3] = snprintf_truncated_s(buf, 4, "%ls", mixed);
        results[4] = snprintf_s(buf, sizeof buf, sizeof buf - 1, "%ls", beyond);
        allocations = counting.Allocations();
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(allocations, 0);
    const int expected[5] = {27, 6, -1, 3, -1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i], expected[i]) << "call " << i;
    }
#endif
}

}  // namespace
}  // namespace kel_test
