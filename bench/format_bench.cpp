// SPDX-License-Identifier: Apache-2.0
// Side-by-side benchmark of the library's bounded formatters against glibc
// snprintf, stb_sprintf and fmt::format_to_n on the same workloads.
//
// Before anything is timed every peer formats every workload once and its
// text is compared with glibc's; a difference that is not one of the known
// ones listed in KnownDifferences stops the program (exit status 1) unless
// --allow-mismatch is given, in which case the differing pairs are reported
// and left out of the timing. The heap requests of each verification call
// are counted too.
//
// Modes:
//   format_bench [google benchmark flags] [--allow-mismatch]
//   format_bench --verify-only [--allow-mismatch]
//   format_bench --count=N [--allow-mismatch]    run N calls of every pair
//       between callgrind client requests (zero, dump) for instruction counts
//       under `valgrind --tool=callgrind`; --only=workload/peer limits it
//       to one pair (for a profile with callgrind_annotate, or for the
//       arm64 count of scripts/bench.sh, which runs it under qemu-aarch64).
//   format_bench --list [--allow-mismatch]   print the workload/peer pairs
//       that are timed, one a line
//
// --before=LIB.so adds the peer snprintf_s_before: snprintf_s of another
// build of the library (an earlier commit), loaded with dlopen, so that the
// two builds are timed in the same run, interleaved with every other peer.

// The workloads' formats are runtime strings handed to every peer alike: the
// compiler's printf check has nothing to say about them.
#define KEL_FORMAT_NO_PRINTF_CHECK

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "kel_format.h"

extern "C" int stbsp_snprintf(char *buf, int count, const char *fmt, ...);

// ---------------------------------------------------------------------------
// Heap accounting: every malloc family call of the process is counted while
// `g_countHeap` is set (only during the verification calls).
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

namespace {
std::atomic<bool> g_countHeap{false};
std::atomic<long> g_heapRequests{0};
}  // namespace

extern "C" void *malloc(size_t n)
{
    if (g_countHeap.load(std::memory_order_relaxed)) {
        g_heapRequests.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    if (g_countHeap.load(std::memory_order_relaxed)) {
        g_heapRequests.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n)
{
    if (g_countHeap.load(std::memory_order_relaxed)) {
        g_heapRequests.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }

namespace {

// ---------------------------------------------------------------------------
// Constant-folding guard: the compiler must treat formats and arguments as
// unknown at every call (GCC turns snprintf of a plain literal into memcpy).
template <typename T>
inline void Hide(T &v)
{
    asm volatile("" : "+r"(v));
}
inline void Hide(double &v)
{
#if defined(__x86_64__)
    asm volatile("" : "+x"(v));
#elif defined(__aarch64__)
    asm volatile("" : "+w"(v));
#else
    asm volatile("" : "+m"(v));
#endif
}

enum class Peer { Ours, Truncated, Glibc, Stb, Fmt, Before };
constexpr int PeerCount = 6;
constexpr const char *PeerNames[PeerCount] = {"snprintf_s",       "vsnprintf_truncated_s",
                                              "snprintf",         "stbsp_snprintf",
                                              "fmt::format_to_n", "snprintf_s_before"};
// A peer that has no equivalent of a workload's directive.
constexpr int NotOffered = INT_MIN;

// snprintf_s of the library given by --before, or null.
using SnprintfS = int (*)(char *, size_t, size_t, const char *, ...);
SnprintfS g_before = nullptr;

int Truncated(char *dest, size_t destMax, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf_truncated_s(dest, destMax, format, args);
    va_end(args);
    return n;
}

// One call of a printf-style peer with format f.
template <Peer P, typename... A>
inline int CFormat(char *b, size_t n, const char *f, A... a)
{
    if constexpr (P == Peer::Ours) {
        return snprintf_s(b, n, n - 1, f, a...);
    } else if constexpr (P == Peer::Before) {
        return g_before != nullptr ? g_before(b, n, n - 1, f, a...) : NotOffered;
    } else if constexpr (P == Peer::Truncated) {
        return Truncated(b, n, f, a...);
    } else if constexpr (P == Peer::Glibc) {
        return std::snprintf(b, n, f, a...);
    } else {
        return stbsp_snprintf(b, static_cast<int>(n), f, a...);
    }
}

// fmt's "{}" equivalent: at most n - 1 characters, then a NUL.
template <typename... A>
inline int FmtFormat(char *b, size_t n, const char *f, const A &...a)
{
    const auto r = fmt::format_to_n(b, n - 1, fmt::runtime(f), a...);
    b[std::min(r.size, n - 1)] = '\0';
    return static_cast<int>(r.size);
}

// Picks the format of the peer's language and hides format and arguments.
template <Peer P, typename... A>
inline int Run(char *b, size_t n, const char *printfFormat, const char *fmtFormat, A... a)
{
    const char *f = (P == Peer::Fmt) ? fmtFormat : printfFormat;
    Hide(f);
    (Hide(a), ...);
    if constexpr (P == Peer::Fmt) {
        return FmtFormat(b, n, f, a...);
    } else {
        return CFormat<P>(b, n, f, a...);
    }
}

// ---------------------------------------------------------------------------
// Workloads. Each is a function template over the peer.
constexpr char Literal200[] =
    "Factory light self-test: red, green and blue channels were driven to full "
    "brightness and back to zero; every node answered within its deadline and "
    "the always-on status stayed unchanged during the run.";
static_assert(sizeof(Literal200) - 1 == 200, "200-byte literal");

constexpr char Text100[] =
    "/sys/class/leds/red/brightness /sys/class/leds/green/brightness /sys/class/leds/blue/brightness abcd";
static_assert(sizeof(Text100) - 1 == 100, "100-byte string");

const wchar_t WideText[] = L"Gr\u00fc\u00dfe aus dem Pr\u00fcffeld: LED \u2713 gr\u00fcn";

template <Peer P> int DecimalLine(char *b, size_t n) { return Run<P>(b, n, "%d\n", "{}\n", 255); }
template <Peer P> int IntMin(char *b, size_t n) { return Run<P>(b, n, "%d", "{}", INT_MIN); }
template <Peer P> int LongLongMin(char *b, size_t n)
{
    return Run<P>(b, n, "%lld", "{}", LLONG_MIN);
}
template <Peer P> int HexStrIntPtr(char *b, size_t n)
{
    const void *p = reinterpret_cast<const void *>(uintptr_t{0x7ffd1234abc0});
    return Run<P>(b, n, "%08x|%-10s|%5d|%p", "{:08x}|{:<10}|{:5}|{}", 0xbeefu, "led", 42, p);
}
template <Peer P> int LogLine(char *b, size_t n)
{
    return Run<P>(b, n, "%s light = %d, brightness = %d\n", "{} light = {}, brightness = {}\n",
                  "ZvSetLightBrightness", 0, 16744512);
}
template <Peer P> int String100Bytes(char *b, size_t n) { return Run<P>(b, n, "%s", "{}", Text100); }
template <Peer P> int Literal200Bytes(char *b, size_t n)
{
    return Run<P>(b, n, Literal200, Literal200);
}
template <Peer P> int Mixed5(char *b, size_t n)
{
    return Run<P>(b, n, "[%s] %-12s id=%5d mask=%#06x ch=%c\n",
                  "[{}] {:<12} id={:5} mask={:#06x} ch={}\n", "led", "brightness", 1234, 0x2au,
                  'Z');
}
template <Peer P> int FixedPrec3(char *b, size_t n)
{
    return Run<P>(b, n, "%.3f", "{:.3f}", 3.14159265358979);
}
template <Peer P> int Fixed(char *b, size_t n) { return Run<P>(b, n, "%f", "{:f}", 1234.5678); }
template <Peer P> int Exponent(char *b, size_t n) { return Run<P>(b, n, "%e", "{:e}", 1234.5678); }
template <Peer P> int General(char *b, size_t n) { return Run<P>(b, n, "%g", "{:g}", 1234.5678); }
template <Peer P> int CutLogLine(char *b, size_t n) { return LogLine<P>(b, n); }
template <Peer P> int WideString(char *b, size_t n)
{
    if constexpr (P == Peer::Stb || P == Peer::Fmt) {
        (void)b;
        (void)n;
        return NotOffered;  // neither converts wide strings to multibyte text
    } else {
        const wchar_t *w = WideText;
        return Run<P>(b, n, "%ls", "", w);
    }
}

using CallFn = int (*)(char *, size_t);
struct Workload {
    const char *name;
    const char *what;
    size_t size;
    bool floating;
    CallFn call[PeerCount];
};

#define PEERS(fn)                                                                            \
    {fn<Peer::Ours>, fn<Peer::Truncated>, fn<Peer::Glibc>, fn<Peer::Stb>, fn<Peer::Fmt>, \
     fn<Peer::Before>}
const Workload Workloads[] = {
    {"d_255", "\"%d\\n\" of 255", 256, false, PEERS(DecimalLine)},
    {"d_INT_MIN", "\"%d\" of INT_MIN", 256, false, PEERS(IntMin)},
    {"lld_LLONG_MIN", "\"%lld\" of LLONG_MIN", 256, false, PEERS(LongLongMin)},
    {"x_s_d_p", "\"%08x|%-10s|%5d|%p\"", 256, false, PEERS(HexStrIntPtr)},
    {"log_line", "\"%s light = %d, brightness = %d\\n\"", 256, false, PEERS(LogLine)},
    {"s_100", "\"%s\" of 100 bytes", 256, false, PEERS(String100Bytes)},
    {"literal_200", "200-byte literal", 256, false, PEERS(Literal200Bytes)},
    {"mixed_5", "\"[%s] %-12s id=%5d mask=%#06x ch=%c\\n\"", 256, false, PEERS(Mixed5)},
    {"f_.3", "\"%.3f\" of pi", 256, true, PEERS(FixedPrec3)},
    {"f", "\"%f\" of 1234.5678", 256, true, PEERS(Fixed)},
    {"e", "\"%e\" of 1234.5678", 256, true, PEERS(Exponent)},
    {"g", "\"%g\" of 1234.5678", 256, true, PEERS(General)},
    {"cut_16", "log line cut into 16 bytes", 16, false, PEERS(CutLogLine)},
    {"ls_wide", "\"%ls\" of 34 wide characters, 6 non-ASCII", 256, false, PEERS(WideString)},
};
constexpr size_t WorkloadCount = sizeof(Workloads) / sizeof(Workloads[0]);

// Differences of a peer from glibc that are the peer's own and are known.
struct KnownDifference {
    const char *workload;
    Peer peer;
    const char *reason;
};
const KnownDifference KnownDifferences[] = {
    {"x_s_d_p", Peer::Stb, "stb prints \"%p\" as 16 hex digits without \"0x\""},
    {"d_INT_MIN", Peer::Stb,
     "stb negates INT_MIN in signed arithmetic; built with optimisation it prints "
     "\"-18446744071562067968\""},
};

const KnownDifference *FindKnown(const char *workload, Peer peer)
{
    for (const auto &k : KnownDifferences) {
        if (std::strcmp(k.workload, workload) == 0 && k.peer == peer) {
            return &k;
        }
    }
    return nullptr;
}

// Pairs that may be timed: verified equal to glibc, or a known difference.
bool g_timed[WorkloadCount][PeerCount];

std::string Printable(const char *s)
{
    std::string out;
    for (; *s != '\0'; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Formats every workload with every peer once and compares the texts with
// glibc's. Returns the number of unexpected differences.
int Verify()
{
    int unexpected = 0;
    std::printf("verification: every peer's text compared with glibc snprintf\n");
    for (size_t w = 0; w < WorkloadCount; ++w) {
        const Workload &wl = Workloads[w];
        std::vector<char> ref(wl.size + 1, '\0');
        Workloads[w].call[static_cast<int>(Peer::Glibc)](ref.data(), wl.size);
        std::printf("  %-14s %-40s \"%s\"\n", wl.name, wl.what, Printable(ref.data()).c_str());
        for (int p = 0; p < PeerCount; ++p) {
            std::vector<char> buf(wl.size + 1, '\x5a');
            buf[wl.size] = '\0';
            g_heapRequests = 0;
            g_countHeap = true;
            const int r = wl.call[p](buf.data(), wl.size);
            g_countHeap = false;
            const long heap = g_heapRequests;
            if (r == NotOffered) {
                if (p != static_cast<int>(Peer::Before)) {
                    std::printf("      %-22s not offered by this peer\n", PeerNames[p]);
                }
                g_timed[w][p] = false;
                continue;
            }
            const bool same = std::strcmp(buf.data(), ref.data()) == 0;
            const KnownDifference *known = same ? nullptr : FindKnown(wl.name, static_cast<Peer>(p));
            g_timed[w][p] = same || known != nullptr;
            const char *verdict = same ? "same" : (known ? "KNOWN DIFFERENCE" : "MISMATCH");
            std::printf("      %-22s %-16s result %11d  heap requests %ld", PeerNames[p], verdict, r,
                        heap);
            if (!same) {
                std::printf("\n        got \"%s\"", Printable(buf.data()).c_str());
                if (known) {
                    std::printf("\n        (%s)", known->reason);
                }
            }
            std::printf("\n");
            if (!same && !known) {
                ++unexpected;
            }
            if ((p == static_cast<int>(Peer::Ours) || p == static_cast<int>(Peer::Before)) &&
                !wl.floating && heap != 0) {
                std::printf("      HEAP USE: snprintf_s made %ld heap requests on a non-floating-point "
                            "workload\n",
                            heap);
                ++unexpected;
            }
        }
    }
    std::printf("verification: %d unexpected difference(s)\n\n", unexpected);
    std::fflush(stdout);
    return unexpected;
}

char g_buffer[256];

void RunPair(benchmark::State &state, size_t w, int p)
{
    const Workload &wl = Workloads[w];
    const CallFn fn = wl.call[p];
    for (auto _ : state) {
        int r = fn(g_buffer, wl.size);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

__attribute__((noinline)) void CountPair(size_t w, int p, long calls)
{
    const Workload &wl = Workloads[w];
    const CallFn fn = wl.call[p];
    for (long i = 0; i < calls; ++i) {
        int r = fn(g_buffer, wl.size);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}

// Runs every timed pair `calls` times between a zeroing and a dump of the
// callgrind counters; the dump is named "workload/peer".
void CountInstructions(long calls, const char *only)
{
    for (size_t w = 0; w < WorkloadCount; ++w) {
        for (int p = 0; p < PeerCount; ++p) {
            if (!g_timed[w][p]) {
                continue;
            }
            CountPair(w, p, 1);  // warm up (lazy binding, locale data)
            const std::string label = std::string(Workloads[w].name) + "/" + PeerNames[p];
            if (only != nullptr && label != only) {
                continue;
            }
            CALLGRIND_ZERO_STATS;
            CountPair(w, p, calls);
            CALLGRIND_DUMP_STATS_AT(label.c_str());
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    bool allowMismatch = false;
    bool verifyOnly = false;
    bool list = false;
    long countCalls = 0;
    const char *only = nullptr;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--allow-mismatch") == 0) {
            allowMismatch = true;
        } else if (std::strcmp(argv[i], "--verify-only") == 0) {
            verifyOnly = true;
        } else if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--before=", 9) == 0) {
            // Its own symbols first, so that its calls stay inside it.
            void *lib = dlopen(argv[i] + 9, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
            g_before = lib != nullptr ? reinterpret_cast<SnprintfS>(dlsym(lib, "snprintf_s")) : nullptr;
            if (g_before == nullptr) {
                std::fprintf(stderr, "format_bench: cannot load snprintf_s from %s: %s\n", argv[i] + 9,
                             dlerror());
                return 2;
            }
        } else if (std::strncmp(argv[i], "--count=", 8) == 0) {
            countCalls = std::strtol(argv[i] + 8, nullptr, 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    const int unexpected = Verify();
    if (unexpected != 0 && !allowMismatch) {
        std::fprintf(stderr,
                     "format_bench: %d unexpected difference(s) from glibc; nothing timed "
                     "(--allow-mismatch times the pairs that agree)\n",
                     unexpected);
        return 1;
    }
    if (verifyOnly) {
        return 0;  // differences without --allow-mismatch returned 1 above
    }
    if (countCalls > 0) {
        CountInstructions(countCalls, only);
        return 0;
    }
    if (list) {
        for (size_t w = 0; w < WorkloadCount; ++w) {
            for (int p = 0; p < PeerCount; ++p) {
                if (g_timed[w][p]) {
                    std::printf("%s/%s\n", Workloads[w].name, PeerNames[p]);
                }
            }
        }
        return 0;
    }
    for (size_t w = 0; w < WorkloadCount; ++w) {
        for (int p = 0; p < PeerCount; ++p) {
            if (!g_timed[w][p]) {
                continue;
            }
            const std::string name = std::string(Workloads[w].name) + "/" + PeerNames[p];
            benchmark::RegisterBenchmark(name.c_str(), RunPair, w, p);
        }
    }
    int bargc = static_cast<int>(rest.size());
    benchmark::Initialize(&bargc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
