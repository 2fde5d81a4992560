// SPDX-License-Identifier: Apache-2.0
// The values a zv-light user types: colours and whole numbers, under one
// rule for blanks and signs.
#pragma once

#include <string>

namespace zv_cli {

// Colour names a person types, matched without regard to case.
struct ColourName {
    const char *name;
    unsigned int rgb;  // 0xRRGGBB
};
inline constexpr ColourName ColourNames[] = {
    {"off", 0x000000u},     {"black", 0x000000u},  {"white", 0xFFFFFFu}, {"red", 0xFF0000u},
    {"green", 0x00FF00u},   {"blue", 0x0000FFu},   {"yellow", 0xFFFF00u}, {"cyan", 0x00FFFFu},
    {"magenta", 0xFF00FFu}, {"orange", 0xFF8000u},
};
constexpr bool ColourNamesAreWellFormed()
{
    for (const ColourName &row : ColourNames) {
        if (row.rgb > 0xFFFFFFu || row.name[0] == '\0') {
            return false;
        }
        for (const char *c = row.name; *c != '\0'; ++c) {
            if (*c < 'a' || *c > 'z') {
                return false;
            }
        }
    }
    return true;
}
static_assert(ColourNamesAreWellFormed(), "colour names are lower-case words of 24-bit colours");

// "off, black, white, ..." for --help.
std::string ColourNameList();

// One rule for every form of a number or colour: blanks (spaces, tabs)
// around the whole text and around each R,G,B part are ignored; no '+' sign;
// a '-' only in front of a decimal number.
//
// Parses a colour: a name of ColourNames, "#RRGGBB", "0xRRGGBB" /
// "0xAARRGGBB" (1 to 8 hex digits), "R,G,B" (decimal, 0-255 each) or a
// decimal 32-bit value (signed -2147483648..-1 or unsigned 0..4294967295).
// On success stores the packed value; otherwise stores why the text is not a
// colour and leaves *value alone.
bool ParseColour(const std::string &text, int *value, std::string *why);
// Decimal digits making up the whole text, after a '-' when `minus` allows
// it, within lo..hi; *value is set only when the result is Ok.
enum class Number { Ok, NotANumber, OutOfRange };
Number Decimal(const std::string &text, bool minus, long long lo, long long hi, long long *value);
// Parses a whole decimal int. False for anything else or out of range.
bool ParseInt(const std::string &text, int *value);

}  // namespace zv_cli
