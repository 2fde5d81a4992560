// Argument handling of the zv-light command-line tool, kept apart from its
// main() so the tests can check it directly.
#pragma once

#include <string>

namespace zv_cli {

// Parses a colour given as "#RRGGBB", "0xRRGGBB" / "0xAARRGGBB" (1 to 8 hex
// digits), "R,G,B" (decimal, 0-255 each) or a decimal 32-bit value (signed
// -2147483648..-1 or unsigned 0..4294967295). On success stores the packed
// value; otherwise stores why the text is not a colour.
bool ParseColour(const std::string &text, int *value, std::string *why);

// Parses a decimal int (optional sign). False for anything else or out of range.
bool ParseInt(const std::string &text, int *value);

// One line naming the accepted colour forms with examples.
extern const char *const ColourForms;

// The result of ZvSetLightBrightness(light, ...) in words.
std::string DescribeBrightnessResult(int light, int result);

// The result of ZvSetLedAlwaysonStatus in words.
std::string DescribeAlwaysonResult(int result);

// "0xAARRGGBB" of a packed value.
std::string HexColour(int value);

}  // namespace zv_cli
