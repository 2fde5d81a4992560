// SPDX-License-Identifier: Apache-2.0
// Digit tables and the digit writers of the integer conversions, which the
// floating-point family's rebuilt directive uses for its numbers too. Digits
// are written backwards, in front of a pointer, so they need neither
// reversal nor a terminating NUL.
#pragma once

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
// front of `t`, most significant pair first: m / 10^6 in 32.32 fixed point,
// rounded up, gives the first pair in the high word, and each multiplication
// of the fraction by 100 brings the next pair up. Rounding up adds less than
// 10^6 / 2^32 of a digit after the last multiplication, too little to reach
// the next digit (checked for every m below 10^8).
inline char *PutEightDigits(char *t, uint32_t m)
{
    t -= 8;
    uint64_t f = ((static_cast<uint64_t>(m) << 32) + 999999u) / 1000000u;
    for (int i = 0; i < 8; i += 2) {
        std::memcpy(t + i, &DecimalPairs.pairs[2 * (f >> 32)], 2);
        f = (f & 0xffffffffu) * 100;
    }
    return t;
}

// Decimal digits of m in front of `t`, no leading zero; nothing for 0.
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
    } else if (m != 0) {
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
    } else if (m != 0) {
        *--t = pairs[2 * m + 1];
    }
    return t;
}

inline char *WriteOctal(char *t, uint64_t m)
{
    for (; m != 0; m >>= 3) {
        *--t = static_cast<char>('0' + (m & 7));
    }
    return t;
}

// Number of decimal digits of m (1 for 0): the bit length of m gives the
// count or one more, and one comparison with a power of ten settles it.
inline constexpr uint32_t PowersOfTen[] = {1u,      10u,      100u,      1000u,      10000u,
                                           100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
constexpr int DecimalDigitCount(uint32_t m)
{
    const uint32_t v = m | 1u;  // 0 counts as 1; no power of ten lies between m and v
    const int bits = 32 - __builtin_clz(v);
    const int guess = (bits * 1233) >> 12;  // 1233 / 4096 is just above log10(2)
    return guess + 1 - (v < PowersOfTen[guess] ? 1 : 0);
}
constexpr bool DigitCountsAtEveryPowerOfTen()
{
    for (int k = 1; k < 10; ++k) {
        if (DecimalDigitCount(PowersOfTen[k] - 1) != k || DecimalDigitCount(PowersOfTen[k]) != k + 1) {
            return false;
        }
    }
    return DecimalDigitCount(0) == 1 && DecimalDigitCount(0xffffffffu) == 10;
}
static_assert(DigitCountsAtEveryPowerOfTen(), "digit counts on both sides of every power of ten");

// The decimal digits of m, at least one, written forwards at `d`; the end of
// what was written.
inline char *PutDecimal(char *d, uint32_t m)
{
    char *const end = d + DecimalDigitCount(m);
    if (WriteDecimal32(end, m) == end) {
        end[-1] = '0';
    }
    return end;
}

}  // namespace kel
