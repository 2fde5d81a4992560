// SPDX-License-Identifier: Apache-2.0
// Constant tables that drive the format parser: the conversion characters
// with their families and integer forms, the class of every byte and the
// state that each class leads to from each state.
#pragma once

#include <cstdint>

#include "directive.h"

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

// Family of a conversion character: which conversion turns its argument into
// text. Bytes that are not conversion characters have none.
enum class ConversionFamily : uint8_t { None, Integer, Text, Float };

// What an integer conversion character says about the value and its digits.
struct IntegerForm {
    uint8_t radix;  // 8, 10 or 16
    bool isSigned;  // "d", "i"
    bool upper;     // "X"
    bool pointer;   // "p"
};
static_assert(sizeof(IntegerForm) == 4, "a form is read as one word");

// Every conversion character, with its family and, for an integer
// conversion, its form. The byte classes below and the integer family's
// forms come from this list.
struct ConversionRow {
    char c;
    ConversionFamily family;
    IntegerForm form;
};
inline constexpr ConversionRow ConversionRows[] = {
    {'d', ConversionFamily::Integer, {10, true, false, false}},
    {'i', ConversionFamily::Integer, {10, true, false, false}},
    {'u', ConversionFamily::Integer, {10, false, false, false}},
    {'o', ConversionFamily::Integer, {8, false, false, false}},
    {'x', ConversionFamily::Integer, {16, false, false, false}},
    {'X', ConversionFamily::Integer, {16, false, true, false}},
    {'p', ConversionFamily::Integer, {16, false, false, true}},
    {'c', ConversionFamily::Text, {}},
    {'C', ConversionFamily::Text, {}},
    {'s', ConversionFamily::Text, {}},
    {'S', ConversionFamily::Text, {}},
    {'e', ConversionFamily::Float, {}},
    {'E', ConversionFamily::Float, {}},
    {'f', ConversionFamily::Float, {}},
    {'F', ConversionFamily::Float, {}},
    {'g', ConversionFamily::Float, {}},
    {'G', ConversionFamily::Float, {}},
};

// The other bytes that the parser tells apart, by class. The flag
// characters other than "0" (a digit first) are of class FlagChar, from
// FlagRows. Bytes not listed anywhere are of class Other (NUL and every byte
// from 0x80 up among them).
struct ByteRow {
    const char *bytes;
    CharClass cls;
};
inline constexpr ByteRow ByteRows[] = {
    {"%", PercentSign},
    {".", Period},
    {"*", Star},
    {"0", Zero},
    {"123456789", Digit},
    {"ILNZhjlqtwz", LengthChar},
};

struct ByteTables {
    uint8_t cls[256];
    ConversionFamily family[256];
    IntegerForm form[256];
    bool consistent;  // no byte listed twice; every conversion has a family
};
constexpr ByteTables MakeByteTables()
{
    ByteTables t{};
    t.consistent = true;
    auto mark = [&t](char b, CharClass cls) {
        const unsigned char u = static_cast<unsigned char>(b);
        if (t.cls[u] != Other) {
            t.consistent = false;
        }
        t.cls[u] = cls;
    };
    for (const ByteRow &row : ByteRows) {
        for (const char *b = row.bytes; *b != '\0'; ++b) {
            mark(*b, row.cls);
        }
    }
    for (const FlagRow &row : FlagRows) {
        if (row.c != '0') {
            mark(row.c, FlagChar);
        }
    }
    for (const ConversionRow &row : ConversionRows) {
        mark(row.c, ConversionChar);
        t.family[static_cast<unsigned char>(row.c)] = row.family;
        t.form[static_cast<unsigned char>(row.c)] = row.form;
        if (row.family == ConversionFamily::None ||
            (row.family == ConversionFamily::Integer) != (row.form.radix != 0)) {
            t.consistent = false;
        }
    }
    return t;
}
inline constexpr ByteTables Bytes = MakeByteTables();
static_assert(Bytes.consistent,
              "each byte in one row; every conversion has a family, an integer one a form");

// Class of every byte value.
inline constexpr const uint8_t (&CharClassTable)[256] = Bytes.cls;

// Family of a conversion character.
constexpr ConversionFamily FamilyOf(unsigned char c) { return Bytes.family[c]; }

// Form of an integer conversion character.
constexpr IntegerForm IntegerFormOf(unsigned char c) { return Bytes.form[c]; }

// Row: class of the byte just read. Column: current state. Cell: new state.
// The Invalid column is never consulted: reaching Invalid ends the call.
// Two cells differ from the usual printf grammar: a flag after width digits
// goes back to Flags ("%5-3d" is width 3, left-justified), and digits after
// a "*" width stay in Width, continuing the argument's value ("%*5d" with 2
// is width 25). A second "%" right after "%" is plain text.
// Short names of the states, so the rows below read like a table.
namespace cells {
constexpr uint8_t Lit = Literal, Pct = Percent, Flg = Flags, Wid = Width, Dt = Dot,
                  Prc = Precision, Len = Length, Cnv = Conversion, Inv = Invalid;
inline constexpr uint8_t Transitions[CharClassCount][ParseStateCount] = {
    // class \ state:   Literal Percent Flags Width Dot Precision Length Conversion Invalid
    /* Other          */ {Lit, Inv, Inv, Inv, Inv, Inv, Inv, Lit, Lit},
    /* PercentSign    */ {Pct, Lit, Inv, Inv, Inv, Inv, Inv, Pct, Lit},
    /* Period         */ {Lit, Dt,  Dt,  Dt,  Inv, Inv, Inv, Lit, Lit},
    /* Star           */ {Lit, Wid, Wid, Inv, Prc, Inv, Inv, Lit, Lit},
    /* Zero           */ {Lit, Flg, Flg, Wid, Prc, Prc, Inv, Lit, Lit},
    /* Digit          */ {Lit, Wid, Wid, Wid, Prc, Prc, Inv, Lit, Lit},  // Width: "%*5d"
    /* FlagChar       */ {Lit, Flg, Flg, Flg, Inv, Inv, Inv, Lit, Lit},  // Width: "%5-3d"
    /* LengthChar     */ {Lit, Len, Len, Len, Len, Len, Len, Lit, Lit},
    /* ConversionChar */ {Lit, Cnv, Cnv, Cnv, Cnv, Cnv, Cnv, Lit, Lit},
};
}  // namespace cells
inline constexpr const uint8_t (&StateTransitionTable)[CharClassCount][ParseStateCount] =
    cells::Transitions;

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

static_assert(FamilyOf('d') == ConversionFamily::Integer && FamilyOf('p') == ConversionFamily::Integer &&
                  FamilyOf('S') == ConversionFamily::Text && FamilyOf('G') == ConversionFamily::Float &&
                  FamilyOf('%') == ConversionFamily::None,
              "conversion families");
static_assert(ClassOf('%') == PercentSign && ClassOf('.') == Period &&
                  ClassOf('*') == Star && ClassOf('0') == Zero &&
                  ClassOf('9') == Digit && ClassOf(' ') == FlagChar &&
                  ClassOf('-') == FlagChar && ClassOf('I') == LengthChar &&
                  ClassOf('w') == LengthChar && ClassOf('p') == ConversionChar &&
                  ClassOf('S') == ConversionChar && ClassOf('a') == Other &&
                  ClassOf('\0') == Other && ClassOf('\xFF') == Other,
              "key bytes");
constexpr bool FlagsAreFlagBytes()
{
    for (const FlagRow &row : FlagRows) {
        if (ClassOf(row.c) != (row.c == '0' ? Zero : FlagChar)) {
            return false;
        }
    }
    return CountClass(FlagChar) + 1 == static_cast<int>(sizeof(FlagRows) / sizeof(FlagRows[0]));
}
static_assert(FlagsAreFlagBytes(), "the flag characters, and only they, are flag bytes");
static_assert(sizeof(StateTransitionTable) == size_t{CharClassCount} * ParseStateCount, "9 x 9 states");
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
