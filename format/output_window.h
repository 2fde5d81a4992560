// SPDX-License-Identifier: Apache-2.0
// The output window: the write position and the room left in the caller's
// buffer, with the storing rule that every character of output obeys, and
// the small copies and fills that it stores runs with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kel {

// Copies n bytes, N <= n <= 2N, as two moves of N bytes that overlap in the
// middle: the first N and the last N.
template <size_t N>
inline void CopyEnds(char *d, const char *s, size_t n)
{
    struct Block {
        char bytes[N];
    } head, tail;
    std::memcpy(&head, s, N);
    std::memcpy(&tail, s + n - N, N);
    std::memcpy(d, &head, N);
    std::memcpy(d + n - N, &tail, N);
}

// Copies 1 to 32 bytes as at most two overlapping moves: the same bytes land
// in the same places as with a byte loop, without a call to memcpy.
inline void CopySmallBlock(char *d, const char *s, size_t n)
{
    if (n >= 16) {
        CopyEnds<16>(d, s, n);
    } else if (n >= 8) {
        CopyEnds<8>(d, s, n);
    } else if (n >= 4) {
        CopyEnds<4>(d, s, n);
    } else {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

// Fills of 1 to 32 bytes, as at most four overlapping stores. Forced inline:
// out of line, the call costs a padded field more than the fill itself.
inline __attribute__((always_inline)) void FillSmall(char *d, char c, int32_t n)
{
    const uint64_t v = 0x0101010101010101ull * static_cast<unsigned char>(c);
    if (n >= 16) {
        std::memcpy(d, &v, 8);
        std::memcpy(d + 8, &v, 8);
        std::memcpy(d + n - 16, &v, 8);
        std::memcpy(d + n - 8, &v, 8);
    } else if (n >= 8) {
        std::memcpy(d, &v, 8);
        std::memcpy(d + n - 8, &v, 8);
    } else if (n >= 4) {
        uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(d, &w, 4);
        std::memcpy(d + n - 4, &w, 4);
    } else {
        d[0] = c;
        d[n / 2] = c;
        d[n - 1] = c;
    }
}

// Runs up to this many bytes are copied and filled inline; longer ones go
// through memcpy and memset.
constexpr int32_t SmallRunMax = 32;

// n (1 or more) bytes at d; the end of what was stored.
inline __attribute__((always_inline)) char *CopyBytes(char *d, const char *s, int32_t n)
{
    if (n > SmallRunMax) {
        std::memcpy(d, s, static_cast<size_t>(n));
    } else {
        CopySmallBlock(d, s, static_cast<size_t>(n));
    }
    return d + n;
}
inline __attribute__((always_inline)) char *FillBytes(char *d, char c, int32_t n)
{
    if (n > SmallRunMax) {
        std::memset(d, c, static_cast<size_t>(n));
    } else {
        FillSmall(d, c, n);
    }
    return d + n;
}

// Write position and room left in the caller's buffer, two 8-byte fields:
// every update stores a whole field and every read loads one, so that no
// load spans several narrower stores still in flight (a copy of the window
// is then forwarded from the stores that wrote it). Every character of
// output goes through PutChar's rule: `remaining` drops by one per attempt,
// and the first attempt that finds no room stops the output, after which
// every later attempt fails too. An error stops it by setting `remaining` to
// ErrorMark, far below what attempts can reach, so that the two stay apart:
// output that ran out of room has `remaining` from -1 down, an error has
// ErrorMark and below. The characters stored so far are those from the
// start of the buffer to `cursor`.
struct OutputWindow {
    static constexpr int64_t ErrorMark = INT64_MIN / 2;

    char *cursor;
    int64_t remaining;

    bool Stopped() const { return remaining < 0; }
    bool RanOut() const { return remaining < 0 && remaining > ErrorMark / 2; }
    // Ends the output with an error; a cut already met stays a cut.
    void Fail()
    {
        if (remaining >= 0) {
            remaining = ErrorMark;
        }
    }

    void PutChar(char c)
    {
        if (--remaining < 0) {
            return;
        }
        *cursor++ = c;
    }

    // A run of n bytes that fits is stored as one block; one that does not
    // is stored up to its first failed character, leaving the characters
    // that fit. PutRun copies the bytes at s, PutFill repeats c.
    void PutRun(const char *s, int32_t n) { PutBlock<true>(s, '\0', n); }
    void PutFill(char c, int32_t n) { PutBlock<false>(nullptr, c, n); }

    // Stores of 1 or more bytes for which the caller has made sure of room.
    void Store(const char *s, int32_t n) { Commit(CopyBytes(cursor, s, n)); }
    void Fill(char c, int32_t n) { Commit(FillBytes(cursor, c, n)); }
    // The bytes up to `end` have been stored at `cursor`, room made sure of.
    void Commit(const char *end)
    {
        const ptrdiff_t n = end - cursor;
        cursor += n;
        remaining -= n;
    }

private:
    // The run of PutRun (Copy: the bytes at s) or PutFill (c repeated). Its
    // sources are parameters rather than closures: GCC kept the addresses
    // that closures by reference capture in pairs on the engine's stack,
    // built in its prologue on every call.
    template <bool Copy>
    void PutBlock(const char *s, char c, int32_t n)
    {
        if (n <= 0) {
            return;
        }
        if (remaining >= n) {
            if constexpr (Copy) {
                Store(s, n);
            } else {
                Fill(c, n);
            }
            return;
        }
        if (Stopped()) {
            return;
        }
        // The `remaining` characters that still fit, then the failed store.
        if constexpr (Copy) {
            std::memcpy(cursor, s, static_cast<size_t>(remaining));
        } else {
            std::memset(cursor, c, static_cast<size_t>(remaining));
        }
        StoreUpToFailure();
    }

    // What PutChar leaves after the `remaining` characters that fit have been
    // placed at `cursor` and one more store has failed.
    void StoreUpToFailure()
    {
        cursor += remaining;
        remaining = -1;
    }
};

}  // namespace kel
