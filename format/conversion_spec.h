// SPDX-License-Identifier: Apache-2.0
// Per-call records of the format engine: the directive record, the output
// window with its storing rule, and the scratch of a floating-point
// conversion. All three live in the frame of one KelVsnprintfImpl call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kel {

// Bits of Directive::flags: Flag* come from flag characters, Size* (and
// WideText) from length modifiers. What a conversion works out about its
// value (sign, octal zero, pointer) is kept by the conversion itself.
constexpr uint32_t FlagPlus = 0x1;
constexpr uint32_t FlagSpace = 0x2;
constexpr uint32_t FlagLeft = 0x4;
constexpr uint32_t FlagZero = 0x8;
constexpr uint32_t SizeLong = 0x10;
constexpr uint32_t SizeShort = 0x20;
constexpr uint32_t FlagAlt = 0x80;
constexpr uint32_t SizeLongDouble = 0x400;
constexpr uint32_t WideText = 0x800;
constexpr uint32_t SizeLongLong = 0x1000;
constexpr uint32_t SizeChar = 0x2000;
constexpr uint32_t SizeInt64 = 0x8000;
constexpr uint32_t SizePtrdiff = 0x10000;
constexpr uint32_t SizeSizeT = 0x20000;
constexpr uint32_t SizeIntmax = 0x40000;

// Any of these keeps all 64 bits of an integer value; without them an
// integer conversion keeps the low 32 bits.
constexpr uint32_t Arg64Mask =
    SizeLong | SizeLongLong | SizeInt64 | SizePtrdiff | SizeSizeT | SizeIntmax;
static_assert(Arg64Mask == 0x79010, "64-bit argument mask");
static_assert(SizeIntmax == 1u << 18, "flag bits FlagPlus to SizeIntmax");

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
    for (int i = 0; i < 100; ++i) {
        t.pairs[2 * i] = static_cast<char>('0' + i / 10);
        t.pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return t;
}
inline constexpr DecimalPairTable DecimalPairs = MakeDecimalPairs();
static_assert(DecimalPairs.pairs[0] == '0' && DecimalPairs.pairs[85] == '2' &&
                  DecimalPairs.pairs[199] == '9',
              "pair table");

constexpr int32_t WorkBufferSize = 512;

// What a directive says, filled in by the parse while it walks the tables.
// The conversions read it and never the format text.
struct Directive {
    const char *start;        // the directive's "%"
    ptrdiff_t length;         // bytes from the "%" through the conversion character (a directive
                              // may be longer than INT32_MAX)
    uint32_t flags;           // Flag* and Size* bits
    int32_t fieldWidth;       // 0 when the directive has none
    int32_t precision;        // -1 when the directive has none
    int32_t widthFromArg;     // 1: the width came from a "*" argument
    int32_t precisionFromArg; // 1: the precision came from a "*" argument
    char conv;                // the conversion character
    // Nothing but flags, width digits, and "." with precision digits, in
    // that order: no "*", no length modifier, no flag after the width.
    bool plain;
    bool flagAfterWidth;      // "%5-3d", "%*-d"
    uint8_t stars;            // StarWidth, StarPrecision: a "*" was read there
    ptrdiff_t modifiers;      // offset from `start` of the first length modifier; 0: none
};
constexpr uint8_t StarWidth = 1;
constexpr uint8_t StarPrecision = 2;
// What the record says at a directive's "%".
inline constexpr Directive FreshDirective = {nullptr, 0, 0, 0, -1, 0, 0, '\0', true, false, 0, 0};

// What a conversion produced: the emission step stores it as spaces,
// prefix, zeros, text, spaces.
struct Field {
    const char *text;         // converted text; wchar_t units when textIsWide
    int32_t textLen;          // bytes (narrow) or wide characters (wide)
    int32_t textIsWide;
    int32_t prefixLen;        // 0, 1 or 2
    char prefix[2];           // sign, or "0x" / "0X"
};
inline constexpr Field EmptyField = {nullptr, 0, 0, 0, {'\0', '\0'}};

// The record of the directive under conversion, with the work buffer in
// which most conversions build their text.
struct ConversionSpec : Directive, Field {
    alignas(wchar_t) char workBuffer[WorkBufferSize];

    char *WorkEnd() { return workBuffer + WorkBufferSize; }

    // A new directive at `percent`: what the parse fills starts afresh, and
    // so do the parts of the field that a conversion may leave alone (the
    // text's length and kind, the prefix length). The rest (`length`,
    // `conv`, `text`, the prefix characters) is set before it is read, and
    // the work buffer keeps its bytes: no conversion reads a byte of it that
    // it has not written in the same directive.
    void Begin(const char *percent)
    {
        start = percent;
        flags = FreshDirective.flags;
        fieldWidth = FreshDirective.fieldWidth;
        precision = FreshDirective.precision;
        widthFromArg = FreshDirective.widthFromArg;
        precisionFromArg = FreshDirective.precisionFromArg;
        plain = FreshDirective.plain;
        flagAfterWidth = FreshDirective.flagAfterWidth;
        stars = FreshDirective.stars;
        modifiers = FreshDirective.modifiers;
        textLen = EmptyField.textLen;
        textIsWide = EmptyField.textIsWide;
        prefixLen = EmptyField.prefixLen;
    }
};
// A field added to the directive record must be started afresh in Begin (or
// be set before it is read, as `length` and `conv` are); this size check
// makes the addition show here.
static_assert(sizeof(void *) != 8 || sizeof(Directive) == 48, "a new directive field: see Begin");

// Copies 1 to 16 bytes as at most two overlapping moves: the same bytes land
// in the same places as with a byte loop, without a call to memcpy.
inline void CopySmallBlock(char *d, const char *s, size_t n)
{
    if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

// Fills of 1 to 16 bytes, as at most two overlapping stores.
inline void FillSmall(char *d, char c, int32_t n)
{
    const uint64_t v = 0x0101010101010101ull * static_cast<unsigned char>(c);
    if (n >= 8) {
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
constexpr int32_t SmallRunMax = 16;

// n (1 or more) bytes at d; the end of what was stored.
inline char *CopyBytes(char *d, const char *s, int32_t n)
{
    if (n > SmallRunMax) {
        std::memcpy(d, s, static_cast<size_t>(n));
    } else {
        CopySmallBlock(d, s, static_cast<size_t>(n));
    }
    return d + n;
}
inline char *FillBytes(char *d, char c, int32_t n)
{
    if (n > SmallRunMax) {
        std::memset(d, c, static_cast<size_t>(n));
    } else {
        FillSmall(d, c, n);
    }
    return d + n;
}

// Write position and room left in the caller's buffer. Every character of
// output goes through PutChar's rule: `remaining` drops by one per attempt,
// and the first attempt that finds no room stops the output (charCount -1),
// after which every later attempt fails too. An error stops it the same way
// without touching `remaining`, so that the two stay apart: output that ran
// out of room has `remaining` below zero, an error has not.
struct OutputWindow {
    char *cursor;
    int32_t remaining;
    int32_t charCount;

    bool Stopped() const { return charCount < 0; }
    bool RanOut() const { return remaining < 0; }
    // Ends the output with an error; a cut already met stays a cut.
    void Fail() { charCount = -1; }

    void PutChar(char c)
    {
        if (--remaining < 0) {
            charCount = -1;
            return;
        }
        *cursor++ = c;
        ++charCount;
    }

    // A run that fits is copied as one block; one that does not is stored
    // up to its first failed character, leaving the characters that fit.
    void PutRun(const char *s, int32_t n)
    {
        if (n <= 0) {
            return;
        }
        if (remaining >= n) {
            Store(s, n);
            return;
        }
        if (Stopped()) {
            return;
        }
        // The `remaining` characters that still fit, then the failed store.
        std::memcpy(cursor, s, static_cast<size_t>(remaining));
        StoreUpToFailure();
    }

    void PutFill(char c, int32_t n)
    {
        if (n <= 0) {
            return;
        }
        if (remaining >= n) {
            Fill(c, n);
            return;
        }
        if (Stopped()) {
            return;
        }
        std::memset(cursor, c, static_cast<size_t>(remaining));
        StoreUpToFailure();
    }

    // Stores of 1 or more bytes for which the caller has made sure of room.
    void Store(const char *s, int32_t n) { Commit(CopyBytes(cursor, s, n)); }
    void Fill(char c, int32_t n) { Commit(FillBytes(cursor, c, n)); }
    // A prefix of 1 or 2 characters.
    void StorePrefix(const char *s, int32_t n)
    {
        cursor[0] = s[0];
        cursor[n - 1] = s[n - 1];
        Advance(n);
    }
    // The bytes up to `end` have been stored at `cursor`, room made sure of.
    void Commit(char *end) { Advance(static_cast<int32_t>(end - cursor)); }

private:
    void Advance(int32_t n)
    {
        cursor += n;
        remaining -= n;
        charCount += n;
    }

    // What PutChar leaves after the `remaining` characters that fit have been
    // placed at `cursor` and one more store has failed. While charCount is not
    // negative, `remaining` is not negative either: the first failed store
    // sets charCount to -1.
    void StoreUpToFailure()
    {
        cursor += remaining;
        charCount = -1;
        remaining = -1;
    }
};

// Scratch of one floating-point conversion.
struct FloatWorkArea {
    char specBuffer[16];   // copy of a directive shorter than 16 characters
    char *spec;            // the copy in use: specBuffer or heapSpec
    char *heapSpec;        // heap copy of a directive of 16 characters or more
    char *heapResult;      // heap result buffer over 512 bytes
    int32_t resultSize;    // size of the result buffer in use
};

}  // namespace kel
