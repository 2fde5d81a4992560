// SPDX-License-Identifier: Apache-2.0
// Every format of up to four characters over the bytes the grammar knows,
// and a sample of those of five, through the shipped library as a caller
// links it.
//
// Each format is read by the grammar (libc_spelling.h) to give each
// directive arguments of the types it reads, twice: nonzero values and
// strings under C.UTF-8, then zeros and null pointers under the C locale.
// The engine's output with unlimited room is the reference: it must fail
// exactly when the format is malformed, and equal the C library's output
// for its spelling of the same directives wherever the C library defines
// one. Then every entry point runs at every destination size from 0 to two
// past the whole output (and snprintf_s/vsnprintf_s at counts below, at and
// above each size, and every count at the largest size), with the byte after
// the destination on an inaccessible page: the result and every byte of the
// destination must be what the entry point's rules give for that size
// (bounded_model.h).
//
//   format_exhaustive_tests [--gtest_filter=...]
//   ZV_EXHAUSTIVE_SAMPLE=N  one five-character format in N (default 31)
#define KEL_FORMAT_NO_PRINTF_CHECK

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bounded_model.h"
#include "format_case.h"
#include "guard_page.h"
#include "kel_format.h"
#include "libc_spelling.h"
#include "test_support.h"

namespace {

using kel_model::Entry;
using kel_model::Outcome;
using kel_model::Reference;
using kel_oracle::Arg;
using kel_oracle::Args;
using kel_oracle::Reads;

// "%", the flags, digits ("0" is a flag too; 6, 4, 3 and 2 spell "I64" and
// "I32"), "*", ".", every length modifier letter, every conversion letter
// and a plain letter. The end of the format is the NUL position: every
// shorter format is enumerated too.
constexpr char Alphabet[] = "% #+-012346*.ILNZhjlqtwzCEFGSXcdefgiopsuxa";
constexpr size_t Letters = sizeof Alphabet - 1;
static_assert(Letters == 42, "the alphabet above");

constexpr size_t BigSize = 4096;
constexpr char Fill = static_cast<char>(kel_test::Canary);

// The two argument sets: what each directive reads, by set.
const wchar_t WideText[] = L"wide";
const char NarrowText[] = "str";

Args ArgsFor(const kel_oracle::Parsed &parsed, bool zeros)
{
    Args args;
    for (const kel_oracle::Piece &p : parsed.pieces) {
        if (!p.directive) {
            continue;
        }
        for (const auto &s : p.d.width) {
            if (s.star) {
                args.push_back(Arg::I(zeros ? -3 : 3));
            }
        }
        for (const auto &s : p.d.precision) {
            if (s.star) {
                args.push_back(Arg::I(zeros ? -1 : 2));
            }
        }
        if (p.d.conv == 0) {
            continue;
        }
        switch (p.d.reads) {
        case Reads::Int: args.push_back(Arg::I(zeros ? 0 : -42)); break;
        case Reads::Int64: args.push_back(Arg::L(zeros ? 0 : -1234567890123LL)); break;
        case Reads::Pointer: args.push_back(Arg::P(zeros ? 0 : 0xabc)); break;
        case Reads::NarrowChar: args.push_back(Arg::I(zeros ? 0 : 'c')); break;
        case Reads::WideChar: args.push_back(Arg::I(zeros ? 0 : L'W')); break;
        case Reads::NarrowText:
            args.push_back(Arg::P(zeros ? 0 : reinterpret_cast<uintptr_t>(NarrowText)));
            break;
        case Reads::WideText:
            args.push_back(Arg::P(zeros ? 0 : reinterpret_cast<uintptr_t>(WideText)));
            break;
        case Reads::Double: args.push_back(Arg::D(zeros ? 0.0 : -1.5)); break;
        case Reads::LongDouble: args.push_back(Arg::LD(zeros ? 0.0L : 2.5L)); break;
        }
    }
    return args;
}

constexpr size_t MaxArgs = 3;  // five characters hold at most three arguments

template <typename F>
int WithArgs(F &&f, const Args &args)
{
    return kel_test::ApplyArgsOf<kel_test::ArgSet::All, MaxArgs>(std::forward<F>(f), args.data(), args.size());
}

int Call(Entry e, char *dest, size_t size, size_t count, const char *format, const Args &args)
{
    return WithArgs(
        [&](auto... v) {
            switch (e) {
            case Entry::Engine: return kel_test::Engine(dest, size, format, v...);
            case Entry::SnprintfS: return snprintf_s(dest, size, count, format, v...);
            case Entry::VSnprintfS: return kel_test::VSnprintfS(dest, size, count, format, v...);
            case Entry::Truncated: return snprintf_truncated_s(dest, size, format, v...);
            case Entry::VTruncated: return kel_test::VTruncated(dest, size, format, v...);
            }
            return INT_MIN;
        },
        args);
}

using kel_test::GuardedArena;

// The call under way in each thread, for the report of a store into the
// guard page (the handler ends the process).
struct Current {
    const char *format;
    Entry entry;
    size_t size;
    size_t count;
};
thread_local Current g_current;

void PutText(const char *s)
{
    const ssize_t n = write(STDERR_FILENO, s, std::strlen(s));
    static_cast<void>(n);
}

void PutNumber(size_t v)
{
    char digits[24];
    size_t i = sizeof digits;
    digits[--i] = '\0';
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && i > 0);
    PutText(digits + i);
}

void OnFault(int)
{
    PutText("format_exhaustive: stored past the destination: format \"");
    PutText(g_current.format);
    PutText("\", ");
    PutText(kel_model::EntryName(g_current.entry));
    PutText(" size ");
    PutNumber(g_current.size);
    PutText(" count ");
    PutNumber(g_current.count);
    PutText("\n");
    _exit(3);
}

struct Totals {
    std::atomic<unsigned long long> formats{0}, runs{0}, oracle{0}, malformed{0}, calls{0}, failures{0};
    std::mutex lock;
    std::vector<std::string> messages;  // the first few

    void Fail(const std::string &m)
    {
        if (failures.fetch_add(1) < 20) {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(m);
        }
    }
};

std::string Visible(const std::string &s) { return kel_test::Visible(s); }

// One format with one argument set.
class Runner {
public:
    Runner(Totals &totals) : totals_(totals), big_(BigSize) {}
    bool ok() const { return arena_.ok(); }

    void Run(const std::string &format, const kel_oracle::Parsed &parsed, const Args &args, const char *set)
    {
        const char *f = format.c_str();
        g_current = {f, Entry::Engine, BigSize, 0};
        auto engine = [&](char *dest, size_t maxCount, const char *fmt) {
            return Call(Entry::Engine, dest, maxCount, 0, fmt, args);
        };
        Reference ref;
        std::string why;
        const std::string where = "\"" + Visible(format) + "\" (" + set + ")";
        if (!kel_model::MakeReference(engine, format, big_.data(), big_.size(), &ref, &why)) {
            totals_.Fail(where + ": " + why);
            return;
        }
        if (ref.failed != parsed.malformed) {
            totals_.Fail(where + (ref.failed ? ": fails, but is well-formed" : ": does not fail, but is malformed"));
            return;
        }
        if (!ref.failed && ref.stream.size() >= BigSize - 2) {
            totals_.Fail(where + ": output longer than the reference buffer");
            return;
        }
        CompareWithLibc(where, parsed, args, ref);
        CheckEverySize(f, args, ref, where);
    }

private:
    void CompareWithLibc(const std::string &where, const kel_oracle::Parsed &parsed, const Args &args,
                         const Reference &ref)
    {
        const kel_oracle::Spelling s = kel_oracle::LibcSpelling(parsed, args);
        if (!s.defined) {
            if (parsed.malformed) {
                totals_.malformed.fetch_add(1, std::memory_order_relaxed);
            }
            return;
        }
        totals_.oracle.fetch_add(1, std::memory_order_relaxed);
        const int n = WithArgs([&](auto... v) { return kel_test::CLibrarySnprintf(big_.data(), BigSize, s.format.c_str(), v...); },
                               s.args);
        if (n < 0 || static_cast<size_t>(n) >= BigSize) {
            totals_.Fail(where + ": the C library's \"" + Visible(s.format) + "\" returned " + std::to_string(n));
            return;
        }
        const std::string libc(big_.data(), static_cast<size_t>(n));
        if (libc != ref.stream) {
            totals_.Fail(where + ": \"" + Visible(ref.stream) + "\", the C library's \"" + Visible(s.format) +
                         "\" gives \"" + Visible(libc) + "\"");
        }
    }

    void Check(const char *f, const Args &args, const Reference &ref, Entry e, size_t size, size_t count,
               const std::string &where)
    {
        g_current = {f, e, size, count};
        char *dest = arena_.Place(size);
        const int result = Call(e, dest, size, count, f, args);
        ++calls_;
        Outcome want;
        if (size == 0) {
            want = {-1, ""};  // refused: nothing stored (a store would fault)
        } else {
            want = kel_model::Expected(ref, e, size, count, Fill);
        }
        const std::string got(dest, size);
        if (result != want.result || got != want.image || !GuardedArena::FrontIntact(dest)) {
            totals_.Fail(where + ": " + kel_model::EntryName(e) + " size " + std::to_string(size) + " count " +
                         std::to_string(count) + ": " + std::to_string(result) + " \"" + Visible(got) +
                         "\", expected " + std::to_string(want.result) + " \"" + Visible(want.image) + "\"");
        }
    }

    void CheckEverySize(const char *f, const Args &args, const Reference &ref, const std::string &where)
    {
        const size_t largest = ref.stream.size() + 2;
        for (size_t size = 0; size <= largest; ++size) {
            for (Entry e : {Entry::Engine, Entry::Truncated, Entry::VTruncated}) {
                Check(f, args, ref, e, size, 0, where);
            }
            size_t counts[] = {0, size / 2, size - 1, size, size + 1, KEL_MAX_COUNT};
            size_t *end = counts + (size == 0 ? 1 : sizeof counts / sizeof counts[0]);
            if (size == 0) {
                counts[0] = 5;
            }
            std::sort(counts, end);
            end = std::unique(counts, end);
            for (const size_t *c = counts; c != end; ++c) {
                Check(f, args, ref, Entry::SnprintfS, size, *c, where);
                Check(f, args, ref, Entry::VSnprintfS, size, *c, where);
            }
        }
        // Every count at the largest size: each cut that the count makes.
        for (size_t count = 0; count + 1 < largest; ++count) {
            Check(f, args, ref, Entry::SnprintfS, largest, count, where);
            Check(f, args, ref, Entry::VSnprintfS, largest, count, where);
        }
    }

public:
    unsigned long long calls_ = 0;

private:
    Totals &totals_;
    std::vector<char> big_;
    GuardedArena arena_;
};

std::string FormatAt(unsigned long long index, size_t length)
{
    std::string f(length, ' ');
    for (size_t i = 0; i < length; ++i) {
        f[i] = Alphabet[index % Letters];
        index /= Letters;
    }
    return f;
}

unsigned Cpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs the formats of `length` characters whose index is a multiple of
// `stride`, on every CPU this process may use.
void RunAll(size_t length, unsigned long long stride, Totals &totals)
{
    unsigned long long total = 1;
    for (size_t i = 0; i < length; ++i) {
        total *= Letters;
    }
    const unsigned long long picked = (total + stride - 1) / stride;
    std::atomic<unsigned long long> next{0};
    constexpr unsigned long long Chunk = 2048;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Cpus(); ++t) {
        threads.emplace_back([&] {
            locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
            locale_t plain = newlocale(LC_ALL_MASK, "C", nullptr);
            Runner runner(totals);
            if (utf8 == nullptr || plain == nullptr || !runner.ok()) {
                totals.Fail("no C.UTF-8 locale or no guard page");
                return;
            }
            for (;;) {
                const unsigned long long from = next.fetch_add(Chunk);
                if (from >= picked) {
                    break;
                }
                const unsigned long long to = std::min(picked, from + Chunk);
                for (unsigned long long j = from; j < to; ++j) {
                    const std::string f = FormatAt(j * stride, length);
                    const kel_oracle::Parsed parsed = kel_oracle::Parse(f);
                    totals.formats.fetch_add(1, std::memory_order_relaxed);
                    const Args values = ArgsFor(parsed, false);
                    uselocale(utf8);
                    runner.Run(f, parsed, values, "values, C.UTF-8");
                    totals.runs.fetch_add(1, std::memory_order_relaxed);
                    if (!values.empty()) {
                        uselocale(plain);
                        runner.Run(f, parsed, ArgsFor(parsed, true), "zeros, C");
                        totals.runs.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
            uselocale(LC_GLOBAL_LOCALE);
            freelocale(utf8);
            freelocale(plain);
            totals.calls.fetch_add(runner.calls_);
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
}

void Report(const char *what, const Totals &totals, double seconds)
{
    std::printf("%s: %llu formats, %llu runs (format and argument set): %llu compared with the C library, "
                "%llu malformed, %llu of other listed differences; %llu calls; %.1f s on %u CPUs\n",
                what, totals.formats.load(), totals.runs.load(), totals.oracle.load(), totals.malformed.load(),
                totals.runs.load() - totals.oracle.load() - totals.malformed.load(), totals.calls.load(), seconds,
                Cpus());
    for (const std::string &m : totals.messages) {
        ADD_FAILURE() << m;
    }
    EXPECT_EQ(totals.failures.load(), 0u);
}

template <typename Body>
void Timed(const char *what, Body body)
{
    Totals totals;
    const auto start = std::chrono::steady_clock::now();
    body(totals);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Report(what, totals, took.count());
}

TEST(ExhaustiveFormats, EveryFormatUpToFourCharacters)
{
    Timed("up to 4 characters", [](Totals &totals) {
        for (size_t length = 0; length <= 4; ++length) {
            RunAll(length, 1, totals);
        }
    });
}

TEST(ExhaustiveFormats, SampleOfFiveCharacters)
{
    const char *env = std::getenv("ZV_EXHAUSTIVE_SAMPLE");
    const unsigned long long stride = env != nullptr ? std::strtoull(env, nullptr, 10) : 31;
    ASSERT_GT(stride, 0u);
    const std::string what = "5 characters, one in " + std::to_string(stride);
    Timed(what.c_str(), [&](Totals &totals) { RunAll(5, stride, totals); });
}

// Every block of eight decimal digits: the low eight digits of a value from
// 10^8 on are worked out side by side in one word, so each of the 10^8
// blocks, leading zeros included, goes through "%u" of 10^8 + m and is
// compared with the digits taken one at a time.
TEST(ExhaustiveDigits, EveryEightDigitBlock)
{
    constexpr uint32_t Blocks = 100000000u;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> wrong{0};
    std::atomic<uint32_t> firstWrong{Blocks};
    constexpr uint32_t Chunk = 1u << 16;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Cpus(); ++t) {
        threads.emplace_back([&] {
            for (;;) {
                const uint32_t from = next.fetch_add(Chunk);
                if (from >= Blocks) {
                    break;
                }
                const uint32_t to = std::min(Blocks, from + Chunk);
                for (uint32_t m = from; m < to; ++m) {
                    char expected[10] = "1";
                    uint32_t rest = m;
                    for (int i = 8; i >= 1; --i, rest /= 10) {
                        expected[i] = static_cast<char>('0' + rest % 10);
                    }
                    expected[9] = '\0';
                    char got[16];
                    const int n = snprintf_s(got, sizeof got, sizeof got - 1, "%u", Blocks + m);
                    if (n != 9 || std::memcmp(got, expected, 10) != 0) {
                        wrong.fetch_add(1);
                        uint32_t seen = firstWrong.load();
                        while (m < seen && !firstWrong.compare_exchange_weak(seen, m)) {
                        }
                    }
                }
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0u) << "first wrong block: " << firstWrong.load();
}

// The oracle's reading of the grammar on the forms it has to get right.
TEST(ExhaustiveFormats, SpellingForTheCLibrary)
{
    const struct {
        const char *format;
        Args args;
        const char *libc;  // null: no oracle
    } rows[] = {
        {"%5-3d", {Arg::I(1)}, "%-3d"},
        {"%*5d", {Arg::I(2), Arg::I(1)}, "%25d"},
        {"%*5d", {Arg::I(-2), Arg::I(1)}, "%-25d"},
        {"%*d", {Arg::I(-2), Arg::I(1)}, "%-2d"},
        {"%.*d", {Arg::I(-2), Arg::I(1)}, "%d"},
        {"%hld", {Arg::L(1)}, "%lld"},
        {"%hzd", {Arg::I(1)}, "%hd"},
        {"%I64x", {Arg::L(1)}, "%llx"},
        {"%I32x", {Arg::I(1)}, "%x"},
        {"%Ia", {}, "Ia"},
        {"%*Ia", {Arg::I(4)}, "Ia"},
        {"%llc", {Arg::I('c')}, "%c"},
        {"%zs", {Arg::P(1)}, "%s"},
        {"%C", {Arg::I('c')}, "%lc"},
        {"%hS", {Arg::P(1)}, "%s"},
        {"%+.5p", {Arg::P(1)}, "%p"},
        {"%llf", {Arg::D(1)}, "%f"},
        {"%qf", {Arg::LD(1)}, "%Lf"},
        {"%.3s", {Arg::P(0)}, nullptr},
        {"%wf", {Arg::D(1)}, nullptr},
        {"%5%", {}, nullptr},
        {"%%%d", {Arg::I(1)}, "%%%d"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        const kel_oracle::Spelling s = kel_oracle::LibcSpelling(kel_oracle::Parse(row.format), row.args);
        EXPECT_EQ(s.defined, row.libc != nullptr) << s.why;
        if (row.libc != nullptr) {
            EXPECT_EQ(s.format, row.libc);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    struct sigaction sa {};
    sa.sa_handler = OnFault;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
