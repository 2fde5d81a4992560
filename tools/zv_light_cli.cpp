// SPDX-License-Identifier: Apache-2.0
// The parts of the zv-light command-line tool that do not need the library.

#include "zv_light_cli.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "led_nodes.h"

namespace zv_cli {

namespace {

constexpr const char *ChannelWords[] = {"red", "green", "blue"};

bool AllOf(const std::string &text, int (*test)(int))
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// strtoll over the whole text: no leading blank, nothing left over, in range
// of long long. The caller checks the digits it allows.
bool WholeNumber(const std::string &text, int base, long long *value)
{
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, base);
    if (errno != 0 || end != text.c_str() + text.size()) {
        return false;
    }
    *value = v;
    return true;
}

std::string Trim(const std::string &text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// 1 to `maxDigits` hex digits making up the whole of `digits`.
bool ParseHex(const std::string &digits, size_t maxDigits, unsigned int *value, std::string *why)
{
    if (digits.empty()) {
        *why = "no hex digits";
        return false;
    }
    const auto bad = std::find_if(digits.begin(), digits.end(),
                                  [](char c) { return !isxdigit(static_cast<unsigned char>(c)); });
    if (bad != digits.end()) {
        *why = std::string("'") + *bad + "' is not a hex digit";
        return false;
    }
    if (digits.size() > maxDigits) {
        *why = std::to_string(digits.size()) + " hex digits, at most " + std::to_string(maxDigits) + " fit";
        return false;
    }
    long long v = 0;
    WholeNumber(digits, 16, &v);  // at most 8 hex digits: always in range
    *value = static_cast<unsigned int>(v);
    return true;
}

bool ParseTriple(const std::string &text, unsigned int *value, std::string *why)
{
    unsigned int packed = 0;
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        if ((i < 2) != (comma != std::string::npos)) {
            *why = "R,G,B takes exactly three values";
            return false;
        }
        const std::string part = Trim(text.substr(start, i < 2 ? comma - start : std::string::npos));
        start = comma + 1;
        long long channel = 0;
        if (!AllOf(part, isdigit)) {
            *why = std::string(ChannelWords[i]) + " channel '" + part + "' is not a decimal number";
            return false;
        }
        if (!WholeNumber(part, 10, &channel) || channel > 255) {
            *why = std::string(ChannelWords[i]) + " channel " + part + " is above 255";
            return false;
        }
        packed = (packed << 8) | static_cast<unsigned int>(channel);
    }
    *value = packed;
    return true;
}

const ColourName *FindColourName(const std::string &text)
{
    for (const ColourName &row : ColourNames) {
        if (strcasecmp(row.name, text.c_str()) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// A sysfs attribute holding one decimal number and a line feed.
bool ReadNumber(const std::string &path, long *value, std::string *error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    const int readErrno = errno;
    close(fd);
    if (n < 0) {
        *error = "cannot read " + path + ": " + strerror(readErrno);
        return false;
    }
    std::string text(buffer, static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    long long v = 0;
    if (!AllOf(text, isdigit) || !WholeNumber(text, 10, &v) || v > 0x7fffffffLL) {
        *error = path + " holds " + JsonString(std::string(buffer, static_cast<size_t>(n)).substr(0, 20)) +
                 ", not a brightness";
        return false;
    }
    *value = static_cast<long>(v);
    return true;
}

const char *DrivenChannel(const std::string &classDir, const std::string &name)
{
    if (classDir != zv_led::LedClassDir) {
        return nullptr;
    }
    for (const zv_led::ChannelNodes &row : zv_led::ChannelTable) {
        if (name == row.name) {
            return row.name;
        }
    }
    return nullptr;
}

std::string JsonNumberOrNull(long value)
{
    return value < 0 ? "null" : std::to_string(value);
}

std::string Pad(const std::string &text, size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string PadLeft(const std::string &text, size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string ColourNameList()
{
    std::string list;
    for (const ColourName &row : ColourNames) {
        list += list.empty() ? "" : ", ";
        list += row.name;
    }
    return list;
}

bool ParseColour(const std::string &text, int *value, std::string *why)
{
    unsigned int packed = 0;
    if (text.empty()) {
        *why = "the colour is empty";
        return false;
    }
    if (const ColourName *name = FindColourName(text)) {
        packed = name->rgb;
    } else if (text[0] == '#') {
        if (text.size() != 7) {
            *why = "#RRGGBB takes exactly 6 hex digits, not " + std::to_string(text.size() - 1);
            return false;
        }
        if (!ParseHex(text.substr(1), 6, &packed, why)) {
            return false;
        }
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (!ParseHex(text.substr(2), 8, &packed, why)) {
            return false;
        }
    } else if (text.find(',') != std::string::npos) {
        if (!ParseTriple(text, &packed, why)) {
            return false;
        }
    } else {
        const size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
        long long v = 0;
        if (!AllOf(text.substr(digits), isdigit)) {
            *why = "not a colour name or number";
            return false;
        }
        if (!WholeNumber(text, 10, &v) || v < -2147483648LL || v > 4294967295LL) {
            *why = "outside the 32-bit range -2147483648..4294967295";
            return false;
        }
        packed = static_cast<unsigned int>(v);
    }
    // The library takes the 32-bit pattern as an int.
    *value = static_cast<int>(packed);
    return true;
}

bool ParseInt(const std::string &text, int *value)
{
    const size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    long long v = 0;
    if (!AllOf(text.substr(digits), isdigit) || !WholeNumber(text, 10, &v) || v < -2147483648LL ||
        v > 2147483647LL) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

std::string DescribeBrightnessResult(int light, int result)
{
    if (result == 0) {
        return "all three channels written";
    }
    if (light != 0 && result == -1) {
        return "invalid light id (only 0, the RGB indicator, is accepted)";
    }
    if (light == 0 && result >= -3 && result <= -1) {
        return std::to_string(-result) + " of 3 channels failed";
    }
    return "unexpected result " + std::to_string(result);
}

std::string DescribeAlwaysonResult(int result)
{
    return result == 0 ? "always-on status request accepted" : "unexpected result " + std::to_string(result);
}

std::string HexColour(int value)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned int>(value));
    return text;
}

LedReading ReadLed(const std::string &classDir, const std::string &name)
{
    LedReading led;
    led.name = name;
    const char *channel = DrivenChannel(classDir, name);
    led.channel = channel ? channel : "";
    led.path = classDir + "/" + name + "/brightness";
    if (ReadNumber(led.path, &led.brightness, &led.error)) {
        ReadNumber(classDir + "/" + name + "/max_brightness", &led.maxBrightness, &led.error);
    }
    return led;
}

std::vector<LedReading> ReadChannels()
{
    std::vector<LedReading> channels;
    for (const zv_led::ChannelNodes &row : zv_led::ChannelTable) {
        channels.push_back(ReadLed(zv_led::LedClassDir, row.name));
    }
    return channels;
}

bool ListLeds(const std::string &classDir, std::vector<LedReading> *leds, std::string *error)
{
    DIR *dir = opendir(classDir.c_str());
    if (dir == nullptr) {
        *error = "cannot list " + classDir + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    leds->clear();
    for (const std::string &name : names) {
        leds->push_back(ReadLed(classDir, name));
    }
    return true;
}

std::vector<ChannelFault> DiagnoseChannels(int colour)
{
    std::vector<ChannelFault> faults;
    const unsigned int bytes = static_cast<unsigned int>(colour);
    int shift = 16;
    for (const zv_led::ChannelNodes &row : zv_led::ChannelTable) {
        const long written = static_cast<long>((bytes >> shift) & 0xFFu);
        shift -= 8;
        ChannelFault fault{row.name, row.brightness, ""};
        const int fd = open(row.brightness, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            fault.reason = std::string("cannot open for writing: ") + strerror(errno);
            faults.push_back(fault);
            continue;
        }
        close(fd);
        const LedReading led = ReadLed(zv_led::LedClassDir, row.name);
        if (!led.ok()) {
            fault.reason = "opens, but " + led.error;
            faults.push_back(fault);
        } else if (led.brightness != std::min(written, led.maxBrightness)) {
            fault.reason = "holds " + std::to_string(led.brightness) + " after " + std::to_string(written) +
                           " was written (max_brightness " + std::to_string(led.maxBrightness) + ")";
            faults.push_back(fault);
        }
    }
    return faults;
}

std::string SetText(const SetOutcome &outcome)
{
    return "ZvSetLightBrightness(" + std::to_string(outcome.light) + ", " + HexColour(outcome.colour) +
           ") = " + std::to_string(outcome.result) + ": " +
           DescribeBrightnessResult(outcome.light, outcome.result) + "\n";
}

std::string SetErrors(const SetOutcome &outcome)
{
    if (outcome.result == 0) {
        return "";
    }
    std::string text;
    for (const ChannelFault &fault : outcome.faults) {
        text += "zv-light: " + fault.channel + " failed: " + fault.path + ": " + fault.reason + "\n";
    }
    if (text.empty()) {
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
        failed += failed.empty() ? "" : ", ";
        failed += "{\"channel\": " + JsonString(fault.channel) + ", \"path\": " + JsonString(fault.path) +
                  ", \"reason\": " + JsonString(fault.reason) + "}";
    }
    return "{\"command\": \"set\", \"light\": " + std::to_string(outcome.light) +
           ", \"colour\": " + JsonString(HexColour(outcome.colour)) + ", \"value\": " +
           std::to_string(outcome.colour) + ", \"result\": " + std::to_string(outcome.result) +
           ", \"ok\": " + (outcome.result == 0 ? "true" : "false") + ", \"message\": " +
           JsonString(DescribeBrightnessResult(outcome.light, outcome.result)) +
           ", \"simulated\": " + (outcome.simulated ? "true" : "false") + ", \"failed\": [" + failed +
           "], \"leds\": " + LedsJson(nullptr, outcome.readBack) + "}\n";
}

std::string AlwaysonText(int ledId, int status, int result)
{
    return "ZvSetLedAlwaysonStatus(" + std::to_string(ledId) + ", " + std::to_string(status) +
           ") = " + std::to_string(result) + ": " + DescribeAlwaysonResult(result) + "\n";
}

std::string AlwaysonJson(int ledId, int status, int result, bool simulated)
{
    return "{\"command\": \"alwayson\", \"led_id\": " + std::to_string(ledId) +
           ", \"status\": " + std::to_string(status) + ", \"result\": " + std::to_string(result) +
           ", \"ok\": " + (result == 0 ? "true" : "false") + ", \"message\": " +
           JsonString(DescribeAlwaysonResult(result)) + ", \"simulated\": " + (simulated ? "true" : "false") +
           "}\n";
}

std::string LedsText(const std::vector<LedReading> &leds, bool markChannels)
{
    size_t width = 4;
    for (const LedReading &led : leds) {
        width = std::max(width, led.name.size() + 2);
    }
    std::string text = Pad("LED", width) + "BRIGHTNESS    MAX  " + (markChannels ? "DRIVEN  " : "") + "NODE\n";
    for (const LedReading &led : leds) {
        text += Pad(led.name, width);
        text += PadLeft(led.brightness < 0 ? "-" : std::to_string(led.brightness), 10);
        text += PadLeft(led.maxBrightness < 0 ? "-" : std::to_string(led.maxBrightness), 7) + "  ";
        if (markChannels) {
            text += Pad(led.channel.empty() ? "" : "*", 8);
        }
        text += led.ok() ? led.path : led.error;
        text += "\n";
    }
    return text;
}

std::string LedsJson(const char *command, const std::vector<LedReading> &leds)
{
    std::string rows;
    bool ok = true;
    for (const LedReading &led : leds) {
        ok = ok && led.ok();
        rows += rows.empty() ? "" : ", ";
        rows += "{\"name\": " + JsonString(led.name) +
                ", \"channel\": " + (led.channel.empty() ? "null" : JsonString(led.channel)) +
                ", \"path\": " + JsonString(led.path) + ", \"brightness\": " + JsonNumberOrNull(led.brightness) +
                ", \"max_brightness\": " + JsonNumberOrNull(led.maxBrightness) +
                ", \"error\": " + (led.ok() ? "null" : JsonString(led.error)) + "}";
    }
    if (command == nullptr) {
        return "[" + rows + "]";
    }
    return std::string("{\"command\": ") + JsonString(command) + ", \"ok\": " + (ok ? "true" : "false") +
           ", \"leds\": [" + rows + "]}\n";
}

std::string LedErrors(const std::vector<LedReading> &leds)
{
    std::string text;
    for (const LedReading &led : leds) {
        if (!led.ok()) {
            text += "zv-light: " + led.name + ": " + led.error + "\n";
        }
    }
    return text;
}

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool WantSwatch(bool terminal, const char *noColor, const char *term)
{
    return terminal && noColor == nullptr && !(term != nullptr && strcmp(term, "dumb") == 0);
}

std::string Swatch(unsigned int rgb)
{
    char text[64];
    snprintf(text, sizeof(text), "\x1b[48;2;%u;%u;%um        \x1b[0m #%06X\n", (rgb >> 16) & 0xFFu,
             (rgb >> 8) & 0xFFu, rgb & 0xFFu, rgb & 0xFFFFFFu);
    return text;
}

bool ReadingsColour(const std::vector<LedReading> &channels, unsigned int *rgb)
{
    if (channels.size() != 3) {
        return false;
    }
    unsigned int packed = 0;
    for (const LedReading &led : channels) {
        if (!led.ok() || led.maxBrightness <= 0) {
            return false;
        }
        const long level = std::min(led.brightness, led.maxBrightness) * 255 / led.maxBrightness;
        packed = (packed << 8) | static_cast<unsigned int>(level);
    }
    *rgb = packed;
    return true;
}

}  // namespace zv_cli
