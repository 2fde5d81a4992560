// The parts of zv-light that do not need the library: colour parsing,
// reading LED-class devices, the report of failed channels, and the text,
// machine (-m) and JSON forms of the results. Kept apart from main() so the
// tests can check them directly.
#pragma once

#include <string>
#include <vector>

namespace zv_cli {

// ---------------------------------------------------------------- input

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
// Parses a whole decimal int. False for anything else or out of range.
bool ParseInt(const std::string &text, int *value);

// Bytes made safe for a terminal and unambiguous: control bytes, DEL, C1
// controls, bytes that are not UTF-8, '\' and each byte of `extra` as \xHH.
std::string Escaped(const std::string &text, const char *extra = "");
// A user's argument for a message: quoted, escaped, at most 40 bytes of it.
std::string Shown(const std::string &text);

// ---------------------------------------------------------------- results in words

// The result of ZvSetLightBrightness(light, ...) in words.
std::string DescribeBrightnessResult(int light, int result);
// "0xAARRGGBB" of a packed value.
std::string HexColour(int value);

// ---------------------------------------------------------------- LED-class devices

// One LED device as read from sysfs. brightness and maxBrightness are -1 when
// not read; error names the node and the reason when either could not be read.
struct LedReading {
    std::string name;     // device name under /sys/class/leds
    std::string channel;  // "red", "green" or "blue" when the library drives it, else empty
    std::string path;     // its brightness node
    long brightness = -1;
    long maxBrightness = -1;
    std::string error;
    bool ok() const { return error.empty(); }
};

// The LED device `name` in the LED-class directory `classDir`.
LedReading ReadLed(const std::string &classDir, const std::string &name);
// Red, green and blue, at the nodes the library writes.
std::vector<LedReading> ReadChannels();
// Every device under `classDir`, sorted by name. False, with the reason, when
// the directory cannot be read.
bool ListLeds(const std::string &classDir, std::vector<LedReading> *leds, std::string *error);

// A channel the library could not have written, and why, found after a call
// whose result was not 0: its node lacks the read-write access the library
// opens it with, cannot be read back, or holds another value than the one
// written (clamped to its maximum).
struct ChannelFault {
    std::string channel;
    std::string path;
    std::string reason;
};
std::vector<ChannelFault> DiagnoseChannels(int colour);

// ---------------------------------------------------------------- output

// The text as a JSON string, quotes included; valid JSON for any bytes
// (bytes that are not UTF-8 become U+FFFD).
std::string JsonString(const std::string &text);
// A JSON object built field by field.
class JsonObject {
public:
    JsonObject &Raw(const char *key, const std::string &json);
    JsonObject &String(const char *key, const std::string &value) { return Raw(key, JsonString(value)); }
    JsonObject &Number(const char *key, long long value) { return Raw(key, std::to_string(value)); }
    JsonObject &Bool(const char *key, bool value) { return Raw(key, value ? "true" : "false"); }
    std::string Text() const { return text_ + "}"; }

private:
    std::string text_ = "{";
};
// [{"name", "channel" (or null), "path", "brightness", "max_brightness"
// (numbers or null), "error" (or null)}, ...]
std::string LedsJson(const std::vector<LedReading> &leds);

// A table: name, brightness, max_brightness, the node or the reason it could
// not be read; `markChannels` adds which channel the library drives.
std::string LedsText(const std::vector<LedReading> &leds, bool markChannels);
// "name,brightness,max\n" per LED (a value not read is empty; commas and
// control bytes of a name as \xHH).
std::string LedsMachine(const std::vector<LedReading> &leds);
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
