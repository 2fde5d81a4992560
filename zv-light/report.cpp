// SPDX-License-Identifier: Apache-2.0
// zv-light's output forms; see report.h.

#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "escape.h"

namespace zv_cli {

namespace {

// Turns LED readings and the outcome of a set into finished strings, and prints nothing itself, so
// the caller picks the stream. Readings go through LedsJson, LedsText, LedsMachine or LedErrors,
// and a SetOutcome through SetText, SetErrors or SetJson, which share DescribeBrightnessResult and
// HexColour so that their wording agrees. A negative number stands for a value not known, and each
// form passes its own placeholder for it: null, a dash or nothing. ReadingsColour packs readings
// into the kind of value that Swatch draws.
std::string NumberOr(long value, const char *none)
{
    return value < 0 ? none : std::to_string(value);
}

std::string Pad(const std::string &text, size_t width, bool left = false)
{
    // The subtraction is made only when the text is shorter than the width, as size_t would wrap
    // round otherwise. Longer text is returned whole, never cut.
    const std::string fill(text.size() < width ? width - text.size() : 0, ' ');
    return left ? fill + text : text + fill;
}

}  // namespace

std::string DescribeBrightnessResult(int light, int result)
{
    if (result == 0) {
        return "all three channels written";
    }
    // -1 has two meanings, told apart by the light: for light 5 it is a refused id, for light 0 it
    // is one failed channel.
    if (light != 0 && result == -1) {
        return "invalid light id (only 0, the RGB indicator, is accepted)";
    }
    // For light 0 the negated result is the count of failed channels, so -2 gives "2 of 3 channels
    // failed". A positive result, or -2 for another light, falls through to the last line.
    if (light == 0 && result >= -3 && result <= -1) {
        return std::to_string(-result) + " of 3 channels failed";
    }
    return "unexpected result " + std::to_string(result);
}

// The cast lets a value with its top bit set print as its bit pattern: -1 becomes 0xFFFFFFFF.
std::string HexColour(int value)
{
    char text[16];
    (void)snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned int>(value));  // 10 bytes: always fits
    return text;
}

std::string LedsJson(const std::vector<LedReading> &leds)
{
    std::string rows;
    for (const LedReading &led : leds) {
        // Raw gets text that is already JSON: the bare word null, a number, or a string that
        // JsonString has quoted. The separator depends on rows being empty, so it stands between
        // objects and not before the first.
        rows += (rows.empty() ? "" : ", ") +
                JsonObject()
                    .String("name", led.name)
                    .Raw("channel", led.channel.empty() ? "null" : JsonString(led.channel))
                    .String("path", led.path)
                    .Raw("brightness", NumberOr(led.brightness, "null"))
                    .Raw("max_brightness", NumberOr(led.maxBrightness, "null"))
                    .Raw("error", led.ok() ? "null" : JsonString(led.error))
                    .Text();
    }
    return "[" + rows + "]";
}

std::string LedsText(const std::vector<LedReading> &leds, bool markChannels)
{
    // The width is measured on the escaped name, since that is what gets printed, plus two spaces
    // of gap. The minimum of 4 leaves room for the heading "LED" and one space.
    size_t width = 4;
    for (const LedReading &led : leds) {
        width = std::max(width, Escaped(led.name).size() + 2);
    }
    std::string text = Pad("LED", width) + "BRIGHTNESS    MAX  " + (markChannels ? "DRIVEN  " : "") + "NODE\n";
    for (const LedReading &led : leds) {
        // The widths 10, 7 and 8 match the headings "BRIGHTNESS", "    MAX" and "DRIVEN  ", so
        // change both together. The last column shows the error in place of the path, and a
        // brightness that was read still shows when only the maximum failed. The error goes in as
        // it stands because ReadNumber has already escaped the path in it.
        text += Pad(Escaped(led.name), width) + Pad(NumberOr(led.brightness, "-"), 10, true) +
                Pad(NumberOr(led.maxBrightness, "-"), 7, true) + "  " +
                (markChannels ? Pad(led.channel.empty() ? "" : "*", 8) : "") +
                (led.ok() ? Escaped(led.path) : led.error) + "\n";
    }
    return text;
}

std::string Percent(long brightness, long maxBrightness)
{
    // Also keeps a maximum of 0 away from the division below.
    if (brightness < 0 || maxBrightness <= 0) {
        return "";
    }
    // As brightnessctl computes it: in float, rounded to the nearest whole
    // number, halves away from zero (5 of 255 is 2%).
    const float percent = static_cast<float>(brightness) / static_cast<float>(maxBrightness) * 100.0f;
    return std::to_string(std::lround(percent)) + "%";
}

std::string LedsMachine(const std::vector<LedReading> &leds)
{
    std::string text;
    for (const LedReading &led : leds) {
        // The comma is passed to Escaped so that one inside a name can't be taken for a field
        // separator. An LED with neither number known still gets its line, "red,leds,,,".
        text += Escaped(led.name, ",") + ",leds," + NumberOr(led.brightness, "") + "," +
                Percent(led.brightness, led.maxBrightness) + "," + NumberOr(led.maxBrightness, "") + "\n";
    }
    return text;
}

std::string LedErrors(const std::vector<LedReading> &leds)
{
    std::string text;
    for (const LedReading &led : leds) {
        text += led.ok() ? "" : "zv-light: " + Escaped(led.name) + ": " + led.error + "\n";
    }
    return text;
}

std::string SetText(const SetOutcome &outcome)
{
    return "ZvSetLightBrightness(" + std::to_string(outcome.light) + ", " + HexColour(outcome.colour) +
           ") = " + std::to_string(outcome.result) + ": " +
           DescribeBrightnessResult(outcome.light, outcome.result) + "\n";
}

std::string SetErrors(const SetOutcome &outcome)
{
    std::string text;
    for (const ChannelFault &fault : outcome.faults) {
        text += "zv-light: " + fault.channel + " failed: " + fault.path + ": " + fault.reason + "\n";
    }
    // A fallback for when no fault explains the result, such as a refused light id. For light 0 an
    // empty list means DiagnoseChannels, which looks after the call, found each node open and
    // holding the expected value, and the added words say so.
    if (outcome.result != 0 && text.empty()) {
        text = "zv-light: ZvSetLightBrightness returned " + std::to_string(outcome.result) + ": " +
               DescribeBrightnessResult(outcome.light, outcome.result) +
               (outcome.light == 0 ? "; every node opens and holds what was written now" : "") + "\n";
    }
    return text;
}

std::string SetJson(const SetOutcome &outcome)
{
    std::string failed;
    for (const ChannelFault &fault : outcome.faults) {
        failed += (failed.empty() ? "" : ", ") +
                  JsonObject().String("channel", fault.channel).String("path", fault.path).String("reason", fault.reason).Text();
    }
    // The colour appears twice: as hex text and as the signed number, so 0x00FF8000 is also
    // 16744448. A colour with its top bit set gives a negative number there.
    return JsonObject()
               .String("command", "set")
               .Number("light", outcome.light)
               .String("colour", HexColour(outcome.colour))
               .Number("value", outcome.colour)
               .Number("result", outcome.result)
               .Bool("ok", outcome.result == 0)
               .String("message", DescribeBrightnessResult(outcome.light, outcome.result))
               .Bool("simulated", outcome.simulated)
               .Raw("failed", "[" + failed + "]")
               .Raw("leds", LedsJson(outcome.readBack))
               .Text() +
           "\n";
}

bool WantColour(bool terminal, const char *noColor, const char *term)
{
    // An empty NO_COLOR counts as not set, and so does a missing TERM, which does not turn colour
    // off.
    return terminal && (noColor == nullptr || noColor[0] == '\0') && !(term != nullptr && strcmp(term, "dumb") == 0);
}

std::string Swatch(unsigned int rgb, const char *colorTerm)
{
    const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    // The longest text is the 24-bit form with three-digit levels, 40 characters and the
    // terminator. The mask on rgb keeps the hex part at six digits.
    char text[64];
    if (colorTerm != nullptr && (strcmp(colorTerm, "truecolor") == 0 || strcmp(colorTerm, "24bit") == 0)) {
        (void)snprintf(text, sizeof(text), "\x1b[48;2;%d;%d;%dm        \x1b[0m #%06X\n", r, g, b, rgb & 0xFFFFFFu);
        return text;
    }
    // The 256-colour palette: a 6x6x6 cube of the levels 0, 95, 135, ..., 255
    // from index 16, and 24 greys 8, 18, ..., 238 from index 232.
    const auto step = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    const auto level = [](int s) { return s == 0 ? 0 : 55 + 40 * s; };
    const auto distance = [&](int lr, int lg, int lb) {
        return (r - lr) * (r - lr) + (g - lg) * (g - lg) + (b - lb) * (b - lb);
    };
    // The nearest grey to the average of the three, held to 0..23 so that black and white stay
    // inside the ramp. An average of 128 gives 125 / 10 = 12, which is level 128.
    const int grey = std::min(23, std::max(0, ((r + g + b) / 3 - 3) / 10));
    const int greyLevel = 8 + 10 * grey;
    const int cube = 16 + 36 * step(r) + 6 * step(g) + step(b);
    // The smaller squared distance wins and a tie goes to the cube. 0xFF8000 takes cube index 16 +
    // 180 + 12 = 208, at distance 49 against 32513 for the grey; 0x808080 is matched exactly by
    // grey index 244.
    const bool useGrey = distance(greyLevel, greyLevel, greyLevel) < distance(level(step(r)), level(step(g)), level(step(b)));
    (void)snprintf(text, sizeof(text), "\x1b[48;5;%dm        \x1b[0m #%06X\n", useGrey ? 232 + grey : cube, rgb & 0xFFFFFFu);
    return text;
}

bool ReadingsColour(const std::vector<LedReading> &channels, unsigned int *rgb)
{
    unsigned int packed = 0;
    if (channels.size() != 3) {
        return false;
    }
    // Each reading shifts the earlier ones up a byte, so the first ends up in bits 16 to 23 and
    // the order of the vector decides which is red. *rgb is written only after the loop, so it
    // keeps its value on false.
    for (const LedReading &led : channels) {
        if (!led.ok() || led.maxBrightness <= 0) {
            return false;
        }
        // A brightness above its maximum is cut to it, or it would spill into the next channel's
        // byte. The division rounds down: 1 of 2 gives 127.
        packed = (packed << 8) | static_cast<unsigned int>(std::min(led.brightness, led.maxBrightness) * 255 / led.maxBrightness);
    }
    *rgb = packed;
    return true;
}

}  // namespace zv_cli
