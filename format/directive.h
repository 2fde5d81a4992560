// SPDX-License-Identifier: Apache-2.0
// What one directive says: the flag bits, the list of flag characters that
// maps them, and the record that the parse fills and the conversion families
// read.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The flag characters and their bits, in the order in which a rebuilt
// directive writes them. The parser's byte classes, its flag action and the
// floating-point family's copy all come from this list.
struct FlagRow {
    char c;
    uint32_t bit;
};
inline constexpr FlagRow FlagRows[] = {
    {'-', FlagLeft}, {'+', FlagPlus}, {' ', FlagSpace}, {'#', FlagAlt}, {'0', FlagZero},
};

// The bit of every byte value: 0 for a byte that is no flag character.
struct FlagBitTable {
    uint32_t bit[256];
};
constexpr FlagBitTable MakeFlagBits()
{
    FlagBitTable t{};
    for (const FlagRow &row : FlagRows) {
        t.bit[static_cast<unsigned char>(row.c)] = row.bit;
    }
    return t;
}
inline constexpr FlagBitTable FlagBits = MakeFlagBits();
constexpr uint32_t FlagBitOf(char c) { return FlagBits.bit[static_cast<unsigned char>(c)]; }
static_assert(FlagBitOf('#') == FlagAlt && FlagBitOf('0') == FlagZero && FlagBitOf('1') == 0 &&
                  FlagBitOf('\0') == 0,
              "flag bits by character");

// Scratch in which the integer and character conversions build their text
// and a floating-point result of up to this many bytes is formatted.
constexpr int32_t WorkBufferSize = 512;

// What only the floating-point family reads: the directive's own text and
// how it was written, for the copy that it hands to the C library.
struct DirectiveText {
    const char *start = nullptr;   // the directive's "%"
    ptrdiff_t length = 0;          // bytes from the "%" through the conversion character (a
                                   // directive may be longer than INT32_MAX); set by the
                                   // floating-point family itself
    ptrdiff_t modifiers = 0;       // offset from `start` of the first length modifier; 0: none
    int32_t widthFromArg = 0;      // 1: the width came from a "*" argument
    int32_t precisionFromArg = 0;  // 1: the precision came from a "*" argument
    // Nothing but flags, width digits, and "." with precision digits, in
    // that order: no "*", no length modifier, no flag after the width.
    bool plain = true;
    bool flagAfterWidth = false;   // "%5-3d", "%*-d"
    uint8_t stars = 0;             // StarWidth, StarPrecision: a "*" was read there
};

// The argument that an integer conversion reads, decided by the parse from
// the length modifiers, so that the converter tests one value rather than
// the Size* bits. Combinations have one meaning: the 64-bit sizes "l", "ll",
// "q", "L" and "I64" win over "hh" and "h", "hh" over "h", and "h" over "t",
// "z" and "j", which read 64 bits ("%hld" reads 64 bits, "%hzd" 16). Four
// bytes, as the record's other fields: clang reads a one-byte field of it
// with a four-byte load, which would wait for the byte store under it.
enum class IntSize : uint32_t {
    Int32 = 0,  // no modifier (or "I32", "w", "N"): an int, its low 32 bits
    Int64,      // a long long, long, intmax_t, size_t or ptrdiff_t
    Short,      // an int, of which the low 16 bits count
    Char,       // an int, of which the low 8 bits count
};
constexpr IntSize IntSizeOf(uint32_t flags)
{
    if ((flags & (SizeLongLong | SizeInt64 | SizeLong)) != 0) {
        return IntSize::Int64;
    }
    if ((flags & SizeChar) != 0) {
        return IntSize::Char;
    }
    if ((flags & SizeShort) != 0) {
        return IntSize::Short;
    }
    return (flags & (SizePtrdiff | SizeSizeT | SizeIntmax)) != 0 ? IntSize::Int64 : IntSize::Int32;
}
static_assert(IntSizeOf(0) == IntSize::Int32 && IntSizeOf(SizeShort | SizeLong) == IntSize::Int64 &&
                  IntSizeOf(SizeShort | SizeSizeT) == IntSize::Short &&
                  IntSizeOf(SizeChar | SizeShort) == IntSize::Char &&
                  IntSizeOf(SizeIntmax) == IntSize::Int64 && IntSizeOf(WideText) == IntSize::Int32,
              "size classes of modifier combinations");
// What a directive says, filled in by the parse while it walks the tables.
struct Directive {
    uint32_t flags = 0;            // Flag* and Size* bits
    int32_t fieldWidth = 0;        // 0 when the directive has none
    int32_t precision = -1;        // -1 when the directive has none
    IntSize size = IntSize::Int32; // what an integer conversion reads (IntSizeOf the flags)
    DirectiveText text;
};
constexpr uint8_t StarWidth = 1;
constexpr uint8_t StarPrecision = 2;

// The records that the parse leaves for a directive that says nothing but
// its conversion, right after the "%" or after an "l" or "ll" there ("%d",
// "%s", "%lu", "%ls", "%lld"), ready-made as data: the engine hands them to
// the integer and text families without a reset or a table walk, and starts
// the walk of any other directive after "l" or "ll" from them. They are the
// same for every conversion, so they are indexed by the modifier alone, whose
// length in bytes the index is.
enum LeadingSize : uint8_t { NoSize = 0, SizeL = 1, SizeLL = 2, LeadingSizeCount };
constexpr Directive LeadingRecord(uint32_t size)
{
    Directive d;
    if (size != 0) {
        d.flags = size;
        d.size = IntSizeOf(size);
        d.text.plain = false;
        d.text.modifiers = 1;  // the modifier follows the "%"
    }
    return d;
}
inline constexpr Directive ReadyRecords[LeadingSizeCount] = {
    LeadingRecord(0), LeadingRecord(SizeLong), LeadingRecord(SizeLongLong)};
// The first one is what every directive starts from.
inline constexpr const Directive &BareDirective = ReadyRecords[NoSize];

}  // namespace kel
