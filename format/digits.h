// SPDX-License-Identifier: Apache-2.0
// Digit tables and the digit writers of the integer conversions, which the
// floating-point family's rebuilt directive uses for its numbers too. Digits
// are written backwards, in front of a pointer, so they need neither
// reversal nor a terminating NUL.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace kel {

// Digit tables; entry 16 is the letter of the "#" hexadecimal prefix.
inline constexpr char LowerDigits[] = "0123456789abcdefx";
inline constexpr char UpperDigits[] = "0123456789ABCDEFX";
static_assert(sizeof(LowerDigits) == 18 && sizeof(UpperDigits) == 18, "17 digits and a NUL");
static_assert(LowerDigits[10] == 'a' && LowerDigits[16] == 'x', "lower table");
static_assert(UpperDigits[15] == 'F' && UpperDigits[16] == 'X', "upper table");

// "00" to "99": decimal digits are produced two at a time from this table.
struct DecimalPairTable {
    char pairs[200];
};
constexpr DecimalPairTable MakeDecimalPairs()
{
    DecimalPairTable t{};
    for (size_t i = 0; i < 100; ++i) {
        t.pairs[2 * i] = static_cast<char>('0' + i / 10);
        t.pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}
inline constexpr DecimalPairTable DecimalPairs = MakeDecimalPairs();
static_assert(DecimalPairs.pairs[0] == '0' && DecimalPairs.pairs[85] == '2' &&
                  DecimalPairs.pairs[199] == '9',
              "pair table");

// "00" to "ff" (or "FF"): hexadecimal digits two at a time.
struct HexPairTable {
    char lower[512];
    char upper[512];
};
constexpr HexPairTable MakeHexPairs()
{
    HexPairTable t{};
    for (size_t i = 0; i < 256; ++i) {
        t.lower[2 * i] = LowerDigits[i >> 4];
        t.lower[2 * i + 1] = LowerDigits[i & 15];
        t.upper[2 * i] = UpperDigits[i >> 4];
        t.upper[2 * i + 1] = UpperDigits[i & 15];
    }
    return t;
}
inline constexpr HexPairTable HexPairs = MakeHexPairs();
static_assert(HexPairs.lower[size_t{2} * 0xab] == 'a' && HexPairs.upper[size_t{2} * 0xab + 1] == 'B' &&
                  HexPairs.lower[0] == '0' && HexPairs.upper[511] == 'F',
              "hex pair table");

// Two characters of a pair table in front of `t`.
inline char *PutPair(char *t, const char *pairs, uint32_t index)
{
    t -= 2;
    std::memcpy(t, pairs + size_t{2} * index, 2);
    return t;
}

// Exactly eight decimal digits of m (below 10^8, leading zeros included) in
// front of `t`, all eight worked out side by side in one 64-bit word and
// stored at once: m splits into two halves of four digits (one 32-bit lane
// each, the first half in the low lane, which a little-endian store puts
// first), each half into two pairs (16-bit lanes), each pair into two
// digits (bytes). A lane's quotient comes from a multiplication by a
// rounded-up reciprocal and a shift: 10486 / 2^20 for 100 below 10^4,
// 103 / 2^10 for 10 below 100; neither product outgrows its lane, and the
// mask drops what the shift brings down from the lane above. Checked for
// every m below 10^8 (the exhaustive tests run them all).
inline char *PutEightDigits(char *t, uint32_t m)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first digit in the lowest byte");
    const uint64_t high = m / 10000u;
    const uint64_t quads = high | ((m - high * 10000u) << 32);
    const uint64_t hundreds = ((quads * 10486u) >> 20) & 0x0000007f0000007full;
    // ((quads - 100 * hundreds) << 16) + hundreds, with one multiplication
    const uint64_t pairs = (quads << 16) - hundreds * ((100u << 16) - 1);
    const uint64_t tens = ((pairs * 103u) >> 10) & 0x000f000f000f000full;
    // ((pairs - 10 * tens) << 8) + tens, the same way
    const uint64_t digits = (pairs << 8) - tens * ((10u << 8) - 1) + 0x3030303030303030ull;
    t -= 8;
    std::memcpy(t, &digits, 8);
    return t;
}

// The digits of m in front of `t`, no leading zero and at least one ("0"
// for 0); the start of what was written. Every writer below works so.
inline __attribute__((always_inline)) char *WriteDecimal32(char *t, uint32_t m)
{
    if (m >= 100000000u) {
        const uint32_t high = m / 100000000u;  // 1 to 42
        t = PutEightDigits(t, m - high * 100000000u);
        m = high;
    }
    while (m >= 100) {
        const uint32_t pair = m % 100;
        m /= 100;
        t = PutPair(t, DecimalPairs.pairs, pair);
    }
    if (m >= 10) {
        t = PutPair(t, DecimalPairs.pairs, m);
    } else {
        *--t = static_cast<char>('0' + m);
    }
    return t;
}

inline __attribute__((always_inline)) char *WriteDecimal(char *t, uint64_t m)
{
    while (m > 0xffffffffu) {
        const uint64_t high = m / 100000000u;
        t = PutEightDigits(t, static_cast<uint32_t>(m - high * 100000000u));
        m = high;
    }
    return WriteDecimal32(t, static_cast<uint32_t>(m));
}

inline char *WriteHex(char *t, uint64_t m, bool upper)
{
    const char *pairs = upper ? HexPairs.upper : HexPairs.lower;
    for (; m >= 0x100; m >>= 8) {
        t = PutPair(t, pairs, static_cast<uint32_t>(m & 0xff));
    }
    if (m >= 0x10) {
        t = PutPair(t, pairs, static_cast<uint32_t>(m));
    } else {
        *--t = pairs[2 * m + 1];
    }
    return t;
}

inline char *WriteOctal(char *t, uint64_t m)
{
    do {
        *--t = static_cast<char>('0' + (m & 7));
        m >>= 3;
    } while (m != 0);
    return t;
}

// How many characters the writers above write for m. In decimal, a value
// of 32 bits adds to itself the entry of its bit length in a table and
// keeps the high word: each entry is the digit count of the smallest value
// of that bit length, and, where a power of ten lies among the values of
// that bit length, 2^32 minus that power as well, so that the values from
// the power on carry one more digit into the high word. A wider value takes
// its count from its bit length, which gives the count or one more, and
// one comparison with a power of ten.
constexpr std::array<uint64_t, 20> MakePowersOfTen()
{
    std::array<uint64_t, 20> t{};
    uint64_t power = 1;
    for (uint64_t &entry : t) {
        entry = power;
        power *= 10;  // wraps after the last entry, which is not used
    }
    return t;
}
inline constexpr std::array<uint64_t, 20> PowersOfTen = MakePowersOfTen();
static_assert(PowersOfTen[9] == 1000000000u && PowersOfTen[19] == 10000000000000000000ull,
              "powers of ten");
constexpr int BitLength(uint64_t m) { return 64 - __builtin_clzll(m | 1u); }  // 1 for 0
struct DigitCountTable {
    uint64_t entry[32];  // by bit length - 1
};
constexpr DigitCountTable MakeDigitCounts()
{
    DigitCountTable t{};
    for (int bits = 1; bits <= 32; ++bits) {
        const uint64_t low = uint64_t{1} << (bits - 1);
        const uint64_t high = (uint64_t{1} << bits) - 1;
        uint64_t count = 1;
        while (PowersOfTen[count] <= low) {
            ++count;
        }
        t.entry[bits - 1] = count << 32;
        if (PowersOfTen[count] <= high) {
            t.entry[bits - 1] += (uint64_t{1} << 32) - PowersOfTen[count];
        }
    }
    return t;
}
inline constexpr DigitCountTable DigitCounts = MakeDigitCounts();
constexpr int DecimalDigitCount(uint64_t m)
{
    if (m <= 0xffffffffu) {
        return static_cast<int>((m + DigitCounts.entry[BitLength(m) - 1]) >> 32);
    }
    const int guess = (BitLength(m) * 1233) >> 12;  // 1233 / 4096 is just above log10(2)
    return guess + 1 - (m < PowersOfTen[guess] ? 1 : 0);
}
constexpr int HexDigitCount(uint64_t m) { return (BitLength(m) + 3) / 4; }
constexpr int OctalDigitCount(uint64_t m) { return (BitLength(m) + 2) / 3; }
constexpr bool DigitCountsAtEveryPowerOfTen()
{
    for (int k = 1; k < 20; ++k) {
        if (DecimalDigitCount(PowersOfTen[k] - 1) != k || DecimalDigitCount(PowersOfTen[k]) != k + 1) {
            return false;
        }
    }
    for (int bits = 1; bits <= 64; ++bits) {  // both ends of every bit length
        const uint64_t low = uint64_t{1} << (bits - 1);
        const uint64_t high = low + (low - 1);
        int lowCount = 1;
        int highCount = 1;
        while (lowCount < 20 && PowersOfTen[lowCount] <= low) {
            ++lowCount;
        }
        while (highCount < 20 && PowersOfTen[highCount] <= high) {
            ++highCount;
        }
        if (DecimalDigitCount(low) != lowCount || DecimalDigitCount(high) != highCount) {
            return false;
        }
    }
    return DecimalDigitCount(0) == 1 && DecimalDigitCount(0xffffffffu) == 10 &&
           DecimalDigitCount(~0ull) == 20;
}
static_assert(DigitCountsAtEveryPowerOfTen(), "digit counts on both sides of every power of ten");
static_assert(HexDigitCount(0) == 1 && HexDigitCount(0xf) == 1 && HexDigitCount(0x10) == 2 &&
                  HexDigitCount(~0ull) == 16 && OctalDigitCount(0) == 1 && OctalDigitCount(7) == 1 &&
                  OctalDigitCount(8) == 2 && OctalDigitCount(~0ull) == 22,
              "hexadecimal and octal digit counts");

// The decimal digits of m, at least one, written forwards at `d`; the end of
// what was written.
inline char *PutDecimal(char *d, uint32_t m)
{
    char *const end = d + DecimalDigitCount(m);
    WriteDecimal32(end, m);
    return end;
}

}  // namespace kel
