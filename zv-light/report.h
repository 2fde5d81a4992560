// SPDX-License-Identifier: Apache-2.0
// What zv-light prints: results in words, the table, machine (-m) and
// JSON forms of readings and of a set, and the colour swatch.
#pragma once

#include <string>
#include <vector>

#include "sysfs.h"

namespace zv_cli {

// The result of ZvSetLightBrightness(light, ...) in words.
std::string DescribeBrightnessResult(int light, int result);
// "0xAARRGGBB" of a packed value.
std::string HexColour(int value);


// [{"name", "channel" (or null), "path", "brightness", "max_brightness"
// (numbers or null), "error" (or null)}, ...]
std::string LedsJson(const std::vector<LedReading> &leds);

// A table: name, brightness, max_brightness, the node or the reason it could
// not be read; `markChannels` adds which channel the library drives.
std::string LedsText(const std::vector<LedReading> &leds, bool markChannels);
// brightnessctl's -m fields, "name,leds,brightness,percent%,max\n" per LED
// (red,leds,5,2%,255); a value not read, and the percentage of a value or
// maximum not read or a maximum of 0, is empty; commas and control bytes of
// a name as \xHH.
std::string LedsMachine(const std::vector<LedReading> &leds);
// The brightness as a whole percentage of the maximum, computed and rounded
// as brightnessctl does it: "2%" for 5 of 255; "" when either is not known
// or the maximum is 0.
std::string Percent(long brightness, long maxBrightness);
// "zv-light: NAME: REASON\n" for each reading that failed.
std::string LedErrors(const std::vector<LedReading> &leds);

struct SetOutcome {
    int light = 0;
    int colour = 0;
    int result = 0;
    bool simulated = false;
    std::vector<ChannelFault> faults;  // filled when result is not 0 for light 0
    std::vector<LedReading> readBack;  // the three channels after the call
};
// "ZvSetLightBrightness(0, 0x00FF8000) = 0: all three channels written\n"
std::string SetText(const SetOutcome &outcome);
// "zv-light: green failed: ...\n" per fault; for a bad id or an unexplained result one line.
std::string SetErrors(const SetOutcome &outcome);
std::string SetJson(const SetOutcome &outcome);

// Whether to colour the output: only on a terminal, never with NO_COLOR set
// to a non-empty value or with TERM=dumb.
bool WantColour(bool terminal, const char *noColor, const char *term);
// A swatch of 0xRRGGBB: a background block and "#RRGGBB"; 24-bit where
// COLORTERM says the terminal has it ("truecolor", "24bit"), else the
// nearest of the 256-colour palette.
std::string Swatch(unsigned int rgb, const char *colorTerm);
// The colour the three readings make, each scaled to 0..255 by its maximum;
// false unless all three were read.
bool ReadingsColour(const std::vector<LedReading> &channels, unsigned int *rgb);

}  // namespace zv_cli
