// SPDX-License-Identifier: Apache-2.0
// Many threads formatting at once: every thread runs the same table of
// directives of every conversion family, each into its own buffers, through
// every entry point and at full and cut sizes, and checks each output
// against the table. Built with -fsanitize=thread (build-tsan) this also
// shows that the formatter shares no state between calls.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kel_format.h"
#include "test_support.h"

namespace {

using Caller = std::function<int(int entry, char *dest, size_t destMax, size_t count)>;

struct Row {
    const char *format;
    std::string expected;
    Caller call;
};

// entry: 0 engine, 1 snprintf_s, 2 vsnprintf_s, 3 snprintf_truncated_s, 4 vsnprintf_truncated_s.
template <typename... A>
Row Make(const char *format, std::string expected, A... args)
{
    return {format, std::move(expected), [=](int entry, char *dest, size_t destMax, size_t count) {
                switch (entry) {
                case 0: return kel_test::Engine(dest, destMax, format, args...);
                case 1: return snprintf_s(dest, destMax, count, format, args...);
                case 2: return kel_test::VSnprintfS(dest, destMax, count, format, args...);
                case 3: return snprintf_truncated_s(dest, destMax, format, args...);
                default: return kel_test::VTruncated(dest, destMax, format, args...);
                }
            }};
}

const wchar_t WideText[] = L"w\u00e9\u20ac!";  // "w", 2, 3 and 1 bytes

std::vector<Row> Table()
{
    return {
        Make("%d|%i|%u", "-2147483648|42|4294967295", INT_MIN, 42, -1),
        Make("%+08.3d|%-6x|%#o|%#X", "    +007|ff    |010|0XABC", 7, 255u, 8u, 0xabcu),
        Make("%lld %hhd %hu %zu", "-9223372036854775808 -128 65535 18446744073709551615", LLONG_MIN, 384, -1,
             SIZE_MAX),
        Make("%p|%10p|%-8p|", "0x7f00|     (nil)|0xabc   |", reinterpret_cast<void *>(0x7f00),
             static_cast<void *>(nullptr), reinterpret_cast<void *>(0xabc)),
        Make("%.40d", std::string(39, '0') + "1", 1),
        Make("%c%5c|%-3c|", "A    B|C  |", 'A', 'B', 'C'),
        Make("%s|%-8s|%.3s|%6.2s", "text|left    |abc|    xy", "text", "left", "abcdef", "xyz"),
        Make("%s|%.3s", "(null)|(nu", static_cast<const char *>(nullptr), static_cast<const char *>(nullptr)),
        Make("%ls|%5lc|%S", "w\xc3\xa9\xe2\x82\xac!|    \xc3\xa9|ab", WideText, static_cast<wint_t>(0xe9), L"ab"),
        Make("%f|%.2e|%g|%G", "1.500000|-1.23e+03|0.0001|1E+20", 1.5, -1234.5, 0.0001, 1e20),
        Make("%10.3f|%-10.1f|%+.0f", "     3.142|2.5       |+4", 3.14159, 2.5, 3.5),
        Make("%Lf|%.3Le", "2.750000|1.000e+300", 2.75L, 1e300L),  // result buffer on the heap
        Make("%.170f", "0." + std::string(170, '0'), 0.0),         // result buffer on the heap
        Make("%*.*f|%-*d|", "  1.25|7   |", 6, 2, 1.25, 4, 7),
        Make("[%s] %d %5.2f %c %ls %p", "[tag] -17  2.50 ! w\xc3\xa9\xe2\x82\xac! 0x1234", "tag", -17, 2.5, '!',
             WideText, reinterpret_cast<void *>(0x1234)),
    };
}

struct Mismatch {
    std::string where;
    std::string got;
    std::string want;
};

// One thread's work: every row through every entry point, at full size and
// cut to half its output; returns the first mismatch, if any.
bool RunRows(const std::vector<Row> &rows, int rounds, Mismatch *first)
{
    char buf[512];
    for (int round = 0; round < rounds; ++round) {
        for (const Row &row : rows) {
            const std::string &want = row.expected;
            for (int entry = 0; entry < 5; ++entry) {
                std::memset(buf, 0x5a, sizeof buf);
                int n = row.call(entry, buf, sizeof buf, sizeof buf - 1);
                if (n != static_cast<int>(want.size()) || std::string(buf, want.size() + 1) != want + '\0') {
                    *first = {std::string(row.format) + " entry " + std::to_string(entry) + " full",
                              std::to_string(n) + ":" + std::string(buf, n > 0 ? n : 0), want};
                    return false;
                }
            }
            // Cut: the truncating entry point keeps the first half; snprintf_s
            // with that count keeps it too and reports -1.
            const size_t half = want.size() / 2;
            std::memset(buf, 0x5a, sizeof buf);
            int n = row.call(3, buf, half + 1, 0);
            if (n != static_cast<int>(half) || std::string(buf, half + 1) != want.substr(0, half) + '\0') {
                *first = {std::string(row.format) + " truncated", std::string(buf, half), want.substr(0, half)};
                return false;
            }
            std::memset(buf, 0x5a, sizeof buf);
            n = row.call(1, buf, sizeof buf, half);
            if (n != -1 || std::string(buf, half + 1) != want.substr(0, half) + '\0') {
                *first = {std::string(row.format) + " count " + std::to_string(half), std::string(buf, half),
                          want.substr(0, half)};
                return false;
            }
        }
    }
    return true;
}

TEST(FormatThreads, SingleThreadMatchesTable)
{
    Mismatch m;
    EXPECT_TRUE(RunRows(Table(), 1, &m)) << m.where << ": got \"" << m.got << "\", want \"" << m.want << "\"";
}

TEST(FormatThreads, ManyThreadsAtOnceMatchTable)
{
    constexpr int Threads = 16;
    constexpr int Rounds = 60;
    const std::vector<Row> rows = Table();
    std::atomic<int> failures{0};
    std::mutex lock;
    Mismatch first;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            Mismatch m;
            if (!RunRows(rows, Rounds, &m)) {
                if (failures.fetch_add(1) == 0) {
                    std::lock_guard<std::mutex> guard(lock);
                    first = m;
                }
            }
        });
    }
    go.store(true);
    for (std::thread &th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0) << first.where << ": got \"" << first.got << "\", want \"" << first.want
                                  << "\"";
}

}  // namespace

int main(int argc, char **argv)
{
    // Wide text is converted as UTF-8; the locale is set before any thread starts.
    std::setlocale(LC_ALL, "C.UTF-8");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
