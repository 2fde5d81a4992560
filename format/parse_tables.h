// Constant tables that drive the format parser: the class of every byte and
// the state that each class leads to from each state.
#pragma once

#include <cstdint>

namespace kel {

enum ParseState : uint8_t {
    Literal = 0,    // plain text
    Percent = 1,    // a "%" has opened a directive
    Flags = 2,      // reading flag characters
    Width = 3,      // reading the field width
    Dot = 4,        // read the "." that opens a precision
    Precision = 5,  // reading the precision
    Length = 6,     // reading length modifiers
    Conversion = 7, // a conversion has been processed
    Invalid = 8,    // malformed directive: the engine stops
};
constexpr int ParseStateCount = 9;

enum CharClass : uint8_t {
    Other = 0,
    PercentSign = 1,
    Period = 2,
    Star = 3,
    Zero = 4,
    Digit = 5,
    FlagChar = 6,
    LengthChar = 7,
    ConversionChar = 8,
};
constexpr int CharClassCount = 9;

// Class of every byte value, 16 bytes a row.
// Flags " #+-", length "ILNZhjlqtwz", conversions "CEFGSXcdefgiopsux".
inline constexpr uint8_t CharClassTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x10
    6, 0, 0, 6, 0, 1, 0, 0, 0, 0, 3, 6, 0, 6, 2, 0, // 0x20  space # % * + - .
    4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, // 0x30  0-9
    0, 0, 0, 8, 0, 8, 8, 8, 0, 7, 0, 0, 7, 0, 7, 0, // 0x40  C E F G I L N
    0, 0, 0, 8, 0, 0, 0, 0, 8, 0, 7, 0, 0, 0, 0, 0, // 0x50  S X Z
    0, 0, 0, 8, 8, 8, 8, 8, 7, 8, 7, 0, 7, 0, 0, 8, // 0x60  c-g h i j l o
    8, 7, 0, 8, 7, 8, 0, 7, 8, 0, 7, 0, 0, 0, 0, 0, // 0x70  p q s t u w x z
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0xF0
};

// Row: class of the byte just read. Column: current state. Cell: new state.
// The Invalid column is never consulted: reaching Invalid ends the call.
// Short names of the states, so the rows below read like a table.
namespace cells {
constexpr uint8_t Lit = Literal, Pct = Percent, Flg = Flags, Wid = Width, Dt = Dot,
                  Prc = Precision, Len = Length, Cnv = Conversion, Inv = Invalid;
}  // namespace cells
using namespace cells;

inline constexpr uint8_t StateTransitionTable[CharClassCount][ParseStateCount] = {
    // class \ state:   Literal Percent Flags Width Dot Precision Length Conversion Invalid
    /* Other          */ {Lit, Inv, Inv, Inv, Inv, Inv, Inv, Lit, Lit},
    /* PercentSign    */ {Pct, Lit, Inv, Inv, Inv, Inv, Inv, Pct, Lit},
    /* Period         */ {Lit, Dt,  Dt,  Dt,  Inv, Inv, Inv, Lit, Lit},
    /* Star           */ {Lit, Wid, Wid, Inv, Prc, Inv, Inv, Lit, Lit},
    /* Zero           */ {Lit, Flg, Flg, Wid, Prc, Prc, Inv, Lit, Lit},
    /* Digit          */ {Lit, Wid, Wid, Wid, Prc, Prc, Inv, Lit, Lit},
    /* FlagChar       */ {Lit, Flg, Flg, Flg, Inv, Inv, Inv, Lit, Lit},
    /* LengthChar     */ {Lit, Len, Len, Len, Len, Len, Len, Lit, Lit},
    /* ConversionChar */ {Lit, Cnv, Cnv, Cnv, Cnv, Cnv, Cnv, Lit, Lit},
};

constexpr int CountClass(uint8_t cls)
{
    int n = 0;
    for (uint8_t c : CharClassTable) {
        n += (c == cls) ? 1 : 0;
    }
    return n;
}

// Class of a byte given as a character literal.
constexpr uint8_t ClassOf(char c) { return CharClassTable[static_cast<unsigned char>(c)]; }

static_assert(sizeof(CharClassTable) == 256, "one class per byte value");
static_assert(CountClass(Other) == 211, "211 bytes of class Other");
static_assert(CountClass(PercentSign) == 1 && CountClass(Period) == 1 && CountClass(Star) == 1 &&
                  CountClass(Zero) == 1 && CountClass(Digit) == 9 && CountClass(FlagChar) == 4 &&
                  CountClass(LengthChar) == 11 && CountClass(ConversionChar) == 17,
              "class sizes");
static_assert(ClassOf('%') == PercentSign && ClassOf('.') == Period &&
                  ClassOf('*') == Star && ClassOf('0') == Zero &&
                  ClassOf('9') == Digit && ClassOf(' ') == FlagChar &&
                  ClassOf('-') == FlagChar && ClassOf('I') == LengthChar &&
                  ClassOf('w') == LengthChar && ClassOf('p') == ConversionChar &&
                  ClassOf('S') == ConversionChar && ClassOf('a') == Other &&
                  ClassOf('\0') == Other && ClassOf('\xFF') == Other,
              "key bytes");
static_assert(sizeof(StateTransitionTable) == CharClassCount * ParseStateCount, "9 x 9 states");
static_assert(StateTransitionTable[PercentSign][Percent] == Literal, "\"%%\" is plain text");
static_assert(StateTransitionTable[PercentSign][Width] == Invalid, "\"%5%\" is malformed");
static_assert(StateTransitionTable[FlagChar][Width] == Flags, "flag after width digits");
static_assert(StateTransitionTable[Digit][Width] == Width, "digits after a \"*\" width");
static_assert(StateTransitionTable[Star][Width] == Invalid, "\"%5*d\" is malformed");
static_assert(StateTransitionTable[Period][Dot] == Invalid, "\"%..d\" is malformed");
static_assert(StateTransitionTable[FlagChar][Length] == Invalid, "flag after a modifier");
static_assert(StateTransitionTable[ConversionChar][Length] == Conversion, "conversion");
static_assert(StateTransitionTable[PercentSign][Conversion] == Percent, "next directive");
static_assert(StateTransitionTable[Other][Conversion] == Literal, "text after a directive");

}  // namespace kel
