// SPDX-License-Identifier: Apache-2.0
// Randomly generated integer directives, formatted by the C library's snprintf
// and by this library: the engine must produce the same bytes, and every
// bounded entry point must return and leave what follows from that full
// output under its own rules of size and count.

// The formats are generated at run time and some calls pass no argument: the
// compiler's printf check has nothing to say about them.
#define KEL_FORMAT_NO_PRINTF_CHECK

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "format_case.h"
#include "kel_format.h"
#include "libc_spelling.h"
#include "test_support.h"

namespace kel_test {
namespace {

// The C library is given its spelling of each generated format
// (libc_spelling.h, which lists the deliberate differences in one place);
// the generator stays inside what both define: flags "-+ #0" in any order
// and number, width and precision in digits or "*", one of h hh l ll j z t
// or none, conversions d i u o x X, precision at most 512.

constexpr int SampleCount = 20000;
constexpr uint64_t Seed = 0x5eed2a11c0ffee01ULL;
constexpr size_t FullSize = 2048;
constexpr size_t ExtraBytes = 8;
constexpr size_t BigCount = 0x7ffffffe;

struct Sample {
    std::string format;
    Args args;
};

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    Sample Next()
    {
        Sample s;
        s.format = Literal();
        s.format += '%';
        const int flagCount = Pick(0, 4);
        for (int i = 0; i < flagCount; ++i) {
            s.format += "-+ #0"[Pick(0, 4)];
        }
        switch (Pick(0, 3)) {
        case 0: break;
        case 1: s.format += std::to_string(Pick(1, 40)); break;
        case 2: s.format += std::to_string(Pick(1, 600)); break;
        default:
            s.format += '*';
            s.args.push_back(Arg::I(Pick(-40, 40)));
            break;
        }
        switch (Pick(0, 5)) {
        case 0:
        case 1: break;
        case 2: s.format += "."; break;
        case 3: s.format += "." + std::to_string(Pick(0, 30)); break;
        case 4: s.format += "." + std::to_string(Pick(0, 512)); break;
        default:
            s.format += ".*";
            s.args.push_back(Arg::I(Pick(0, 3) == 0 ? Pick(-600, 512) : Pick(-5, 30)));
            break;
        }
        static const char *const lengths[] = {"", "", "h", "hh", "l", "ll", "j", "z", "t"};
        const std::string length = lengths[Pick(0, 8)];
        s.format += length;
        s.format += "diuoxX"[Pick(0, 5)];
        s.format += Literal();
        const long long value = Value();
        if (length.empty() || length[0] == 'h') {
            s.args.push_back(Arg::I(static_cast<int>(static_cast<uint32_t>(value))));
        } else {
            s.args.push_back(Arg::L(value));
        }
        return s;
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    std::string Literal()
    {
        static const char *const texts[] = {"", "", "", "a", "x=", "%%", "[", "|end\n", "12"};
        return texts[Pick(0, 8)];
    }

    long long Value()
    {
        static const long long edges[] = {
            0, 1, -1, 7, 8, 9, 10, 15, 16, 127, 128, 255, 256, -128, -129, 32767, 32768,
            65535, 65536, -32768, -32769, INT32_MAX, INT32_MIN, UINT32_MAX, 0x100000000LL,
            INT64_MAX, INT64_MIN, 0x0123456789abcdefLL, -0x0123456789abcdefLL};
        switch (Pick(0, 3)) {
        case 0: return edges[Pick(0, static_cast<int>(sizeof edges / sizeof edges[0]) - 1)];
        case 1: return Pick(-1000, 1000);
        case 2: return static_cast<long long>(rng_());
        default: return static_cast<long long>(rng_() >> Pick(1, 63)) * (Pick(0, 1) ? 1 : -1);
        }
    }

    std::mt19937_64 rng_;
};

struct Expected {
    int result;
    std::string written;
};

const std::string Nul(1, '\0');

// vsnprintf_s: with count < destMax the count is the limit and a cut keeps
// `count` characters; otherwise the buffer is the limit and an output that
// does not fit empties the string, dest[0] only.
Expected ExpectCounted(const std::string &full, size_t destMax, size_t count)
{
    const size_t len = full.size();
    if (count < destMax) {
        if (len <= count) {
            return {static_cast<int>(len), full + Nul};
        }
        return {-1, full.substr(0, count) + Nul};
    }
    if (len <= destMax - 1) {
        return {static_cast<int>(len), full + Nul};
    }
    std::string written = full.substr(0, destMax - 1) + Nul;
    written[0] = '\0';
    return {-1, written};
}

// vsnprintf_truncated_s: keeps what fits and reports a cut as destMax - 1.
Expected ExpectTruncated(const std::string &full, size_t destMax)
{
    const size_t len = full.size();
    if (len <= destMax - 1) {
        return {static_cast<int>(len), full + Nul};
    }
    return {static_cast<int>(destMax - 1), full.substr(0, destMax - 1) + Nul};
}

template <typename Call>
void CheckBounded(const char *what, size_t destMax, const Expected &expected, Call call)
{
    SCOPED_TRACE(what);
    Canvas canvas(destMax + ExtraBytes);
    EXPECT_EQ(call(canvas.data()), expected.result);
    ExpectCanvas(canvas, expected.written);
}

TEST(Differential, IntegerDirectivesAgainstCLibrary)
{
    Generator gen(Seed);
    std::mt19937 sizeRng(7);
    for (int i = 0; i < SampleCount; ++i) {
        const Sample s = gen.Next();
        SCOPED_TRACE("sample " + std::to_string(i) + ": \"" + Visible(s.format) + "\"");

        const kel_oracle::Spelling libc = kel_oracle::LibcSpelling(kel_oracle::Parse(s.format), s.args);
        ASSERT_TRUE(libc.defined) << libc.why;
        char oracle[FullSize];
        const int oracleLen = ApplyArgs(
            [&](auto... v) { return kel_test::CLibrarySnprintf(oracle, sizeof oracle, libc.format.c_str(), v...); },
            libc.args);
        ASSERT_GE(oracleLen, 0);
        ASSERT_LT(static_cast<size_t>(oracleLen), FullSize);
        const std::string full(oracle, static_cast<size_t>(oracleLen));

        {
            Canvas canvas(FullSize);
            const int n = ApplyArgs(
                [&](auto... v) { return Engine(canvas.data(), FullSize, s.format.c_str(), v...); },
                s.args);
            ASSERT_EQ(n, oracleLen);
            ExpectCanvas(canvas, full + Nul);
            if (HasFailure()) {
                return;  // one mismatch is enough to read; the rest would repeat it
            }
        }

        const size_t len = full.size();
        std::vector<size_t> sizes = {1, 2, len, len + 1, len + 2,
                                     1 + sizeRng() % (len + 3)};
        if (len > 1) {
            sizes.push_back(len - 1);
        }
        for (size_t destMax : sizes) {
            if (destMax == 0) {
                continue;
            }
            SCOPED_TRACE("destMax " + std::to_string(destMax));
            const char *fmt = s.format.c_str();
            CheckBounded("vsnprintf_truncated_s", destMax, ExpectTruncated(full, destMax),
                         [&](char *dest) {
                             return ApplyArgs(
                                 [&](auto... v) { return VTruncated(dest, destMax, fmt, v...); },
                                 s.args);
                         });
            CheckBounded("snprintf_truncated_s", destMax, ExpectTruncated(full, destMax),
                         [&](char *dest) {
                             return ApplyArgs(
                                 [&](auto... v) {
                                     return snprintf_truncated_s(dest, destMax, fmt, v...);
                                 },
                                 s.args);
                         });
            const size_t counts[] = {destMax - 1, sizeRng() % destMax, destMax, BigCount};
            for (size_t count : counts) {
                SCOPED_TRACE("count " + std::to_string(count));
                CheckBounded("vsnprintf_s", destMax, ExpectCounted(full, destMax, count),
                             [&](char *dest) {
                                 return ApplyArgs(
                                     [&](auto... v) {
                                         return VSnprintfS(dest, destMax, count, fmt, v...);
                                     },
                                     s.args);
                             });
            }
            CheckBounded("snprintf_s", destMax, ExpectCounted(full, destMax, destMax - 1),
                         [&](char *dest) {
                             return ApplyArgs(
                                 [&](auto... v) {
                                     return snprintf_s(dest, destMax, destMax - 1, fmt, v...);
                                 },
                                 s.args);
                         });
        }
        if (HasFailure()) {
            return;
        }
    }
    RecordProperty("samples", SampleCount);
}

}  // namespace
}  // namespace kel_test
