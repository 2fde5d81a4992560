// The parts of zv-light that do not need the library; see zv_light_cli.h.

#include "zv_light_cli.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "led_nodes.h"

namespace zv_cli {

namespace {

// Compares with the ASCII range, so the locale has no influence and a char with a negative value
// is simply not a digit, where isdigit() would need a cast.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Removes blanks and tabs at both ends but leaves inner ones, so "1 2" still fails as a number
// later. Text of blanks alone becomes empty.
std::string Trim(const std::string &text)
{
    const size_t begin = text.find_first_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Keeps "not a number" apart from "too large or too small", so that callers can word the two
// errors differently.
enum class Number { Ok, NotANumber, OutOfRange };

// Decimal digits, after a '-' when `minus` allows it, within lo..hi.
Number Decimal(const std::string &text, bool minus, long long lo, long long hi, long long *value)
{
    // The position of the first digit: 1 after a permitted '-', else 0. Without permission the '-'
    // stays in the checked part and makes the text no number.
    const size_t start = minus && !text.empty() && text[0] == '-' ? 1 : 0;
    // Covers an empty text and a lone "-". The digit check also shuts out what strtoll() would let
    // through, such as leading blanks, a '+' or trailing letters.
    if (text.size() == start || !std::all_of(text.begin() + start, text.end(), IsDigit)) {
        return Number::NotANumber;
    }
    errno = 0;
    const long long v = strtoll(text.c_str(), nullptr, 10);
    // errno catches values that do not fit a long long, and the comparison those outside the
    // caller's range. Base 10 is fixed, so "010" is ten.
    if (errno != 0 || v < lo || v > hi) {
        return Number::OutOfRange;
    }
    *value = v;
    return Number::Ok;
}

// 1 to `maxDigits` hex digits making up the whole of `digits`.
bool ParseHex(const std::string &digits, size_t maxDigits, unsigned int *value, std::string *why)
{
    // The checks run from the most basic fault to the least, so a text that is both too long and
    // not hexadecimal is reported for its first wrong character. The callers allow at most 8
    // digits, which fit 32 bits.
    const auto bad = std::find_if_not(digits.begin(), digits.end(), IsHexDigit);
    if (digits.empty()) {
        *why = "no hex digits";
    } else if (bad != digits.end()) {
        *why = Shown(std::string(1, *bad)) + " is not a hex digit";
    } else if (digits.size() > maxDigits) {
        *why = std::to_string(digits.size()) + " hex digits, at most " + std::to_string(maxDigits) + " fit";
    } else {
        *value = static_cast<unsigned int>(strtoul(digits.c_str(), nullptr, 16));
        return true;
    }
    return false;
}

// Packs the parts in channel order: "255,128,0" grows from 0xFF through 0xFF80 to 0xFF8000. The
// result is stored only after all three parts are valid.
bool ParseTriple(const std::string &text, unsigned int *value, std::string *why)
{
    unsigned int packed = 0;
    size_t start = 0;
    for (const zv_led::Channel channel : zv_led::Channels) {
        const bool last = channel == zv_led::Channel::Blue;
        const size_t comma = text.find(',', start);
        // Red and green must be followed by a comma and blue must not. "1,2" fails at green, where
        // the comma is missing, and "1,2,3,4" at blue, where there is one too many.
        if (last != (comma == std::string::npos)) {
            *why = "R,G,B takes exactly three values";
            return false;
        }
        const std::string part = Trim(text.substr(start, last ? std::string::npos : comma - start));
        // After blue, comma is npos and the sum wraps to 0, but the loop ends there and start is
        // not used again.
        start = comma + 1;
        long long byte = 0;
        const Number number = Decimal(part, false, 0, 255, &byte);
        if (number != Number::Ok) {
            *why = std::string(zv_led::ChannelName(channel)) + " channel " + Shown(part) +
                   (number == Number::NotANumber ? " is not a decimal number" : " is above 255");
            return false;
        }
        packed = (packed << 8) | static_cast<unsigned int>(byte);
    }
    *value = packed;
    return true;
}

// Length of the valid UTF-8 sequence at `p` (n bytes left), or 0.
size_t Utf8Length(const unsigned char *p, size_t n)
{
    // The first byte gives the length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could
    // only begin overlong forms, and 0xF5 upwards would exceed U+10FFFF, so all of these give 0.
    // The caller must have at least one byte left.
    const unsigned char c = p[0];
    const size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n) {
        return 0;
    }
    // The second byte's range excludes overlong forms, surrogates and code points above U+10FFFF.
    const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    for (size_t i = 1; i < len; ++i) {
        // Only the second byte has the narrowed range; later ones take 0x80 to 0xBF. E0 80 80
        // fails, for instance, because after E0 the second byte must be at least A0.
        if (p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) {
            return 0;
        }
    }
    return len;
}

// A sysfs attribute holding one decimal number and a line feed.
bool ReadNumber(const std::string &path, long *value, std::string *error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + Escaped(path) + ": " + strerror(errno);
        return false;
    }
    char buffer[64];
    const ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    // close() may change errno, so the error of read() is saved first.
    const int readErrno = errno;
    close(fd);
    if (n < 0) {
        *error = "cannot read " + Escaped(path) + ": " + strerror(readErrno);
        return false;
    }
    const std::string text(buffer, static_cast<size_t>(n));
    long long v = 0;
    // Drops a single trailing line feed: "255\n" is read as 255. An empty file or a second line
    // feed leaves text that Decimal() refuses.
    const size_t digits = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
    // Negative numbers are refused, which leaves values below zero free to mean "not read" in
    // NumberOr().
    if (Decimal(text.substr(0, digits), false, 0, 0x7fffffff, &v) != Number::Ok) {
        *error = Escaped(path) + " holds " + Shown(text) + ", not a brightness";
        return false;
    }
    *value = static_cast<long>(v);
    return true;
}

// What access the library's read-write open lacks at `path`, or "".
std::string MissingAccess(const char *path)
{
    // The same read-write mode is tried first; the two single modes are probed only after it
    // fails, to find out which half is missing.
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return "";
    }
    // Taken now, because the probes below overwrite errno.
    const std::string error = strerror(errno);
    const auto opens = [path](int mode) {
        const int probe = open(path, mode | O_CLOEXEC);
        return probe >= 0 && close(probe) == 0;
    };
    const bool writable = opens(O_WRONLY);
    const bool readable = opens(O_RDONLY);
    if (writable && !readable) {
        return "writable but not readable, and the library opens it read-write (" + error + "): grant read access";
    }
    if (readable && !writable) {
        return "readable but not writable (" + error + "): grant write access";
    }
    // Reached when both single modes fail, as for a node that does not exist, or when both work
    // although the combined open did not.
    return "cannot open: " + error;
}

// A negative value means that there is no reading; each output form passes its own mark for that:
// "-" in tables, null in JSON, nothing in machine rows.
std::string NumberOr(long value, const char *none)
{
    return value < 0 ? none : std::to_string(value);
}

// Text that is already wide enough is returned whole and never cut. With `left` the blanks go in
// front, which aligns numbers to the right.
std::string Pad(const std::string &text, size_t width, bool left = false)
{
    const std::string fill(text.size() < width ? width - text.size() : 0, ' ');
    return left ? fill + text : text + fill;
}

}  // namespace

std::string ColourNameList()
{
    std::string list;
    for (const ColourName &row : ColourNames) {
        list += (list.empty() ? "" : ", ") + std::string(row.name);
    }
    return list;
}

// The order of the tests decides how a text is read: names first, then '#', then 0x, then a comma,
// and a plain decimal last. On failure *value stays as it was and *why holds the reason.
bool ParseColour(const std::string &input, int *value, std::string *why)
{
    const std::string text = Trim(input);
    unsigned int packed = 0;
    const auto name = std::find_if(std::begin(ColourNames), std::end(ColourNames),
                                   [&](const ColourName &row) { return strcasecmp(row.name, text.c_str()) == 0; });
    long long decimal = 0;
    if (text.empty()) {
        *why = "the colour is empty";
        return false;
    } else if (name != std::end(ColourNames)) {
        packed = name->rgb;
    } else if (text[0] == '#') {
        // Exactly six digits are required after '#', so short forms such as #F80 are refused and
        // the top byte is always 0. The 0x form takes 1 to 8 digits and can set that byte.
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
        // The range joins that of a signed and an unsigned 32-bit number, so a pattern may be
        // given either way: -16777216 and 4278190080 both become 0xFF000000.
        switch (Decimal(text, true, -2147483648LL, 4294967295LL, &decimal)) {
        case Number::NotANumber:
            *why = "not a colour name or number";
            return false;
        case Number::OutOfRange:
            *why = "outside the 32-bit range -2147483648..4294967295";
            return false;
        case Number::Ok:
            packed = static_cast<unsigned int>(decimal);
        }
    }
    // The library takes the 32-bit pattern as an int.
    *value = static_cast<int>(packed);
    return true;
}

bool ParseInt(const std::string &text, int *value)
{
    long long v = 0;
    // Unlike a colour, this is a signed number, so the upper limit is 2147483647. A failure gives
    // no reason and leaves *value as it was.
    if (Decimal(Trim(text), true, -2147483648LL, 2147483647LL, &v) != Number::Ok) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

// Makes text fit to print on one line: control characters, invalid UTF-8 and the characters in
// `extra` become \xNN, and valid UTF-8 stays. The backslash is escaped as well, so an escape in
// the output cannot be confused with the same characters in the input.
std::string Escaped(const std::string &text, const char *extra)
{
    std::string out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8Length(bytes + i, text.size() - i);
        // The last part finds U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F. Only the C2
        // is escaped in this round; the byte after it is then invalid alone and is escaped in the
        // next, giving for example \xc2\x85.
        const bool control = bytes[i] < 0x20 || bytes[i] == 0x7f || (len == 2 && bytes[i] == 0xC2 && bytes[i + 1] < 0xA0);
        // A NUL byte is caught as a control character before strchr() is reached, which would
        // otherwise find the end of `extra` and report a match.
        if (len == 0 || control || bytes[i] == '\\' || (len == 1 && strchr(extra, bytes[i]) != nullptr)) {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02x", bytes[i]);
            out += hex;
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

std::string Shown(const std::string &text)
{
    constexpr size_t Limit = 40;
    if (text.size() <= Limit) {
        return "'" + Escaped(text) + "'";
    }
    // The limit counts bytes before escaping, so the cut may fall inside a UTF-8 character; its
    // leading bytes then appear as \xNN.
    return "'" + Escaped(text.substr(0, Limit)) + "'... (" + std::to_string(text.size()) + " bytes)";
}

std::string DescribeBrightnessResult(int light, int result)
{
    if (result == 0) {
        return "all three channels written";
    }
    // The same -1 has two meanings: a refused id for any other light, but one failed channel for
    // light 0. That is why the light id is needed to describe a result.
    if (light != 0 && result == -1) {
        return "invalid light id (only 0, the RGB indicator, is accepted)";
    }
    // The negative result counts the failed channels, so -2 reads "2 of 3 channels failed".
    if (light == 0 && result >= -3 && result <= -1) {
        return std::to_string(-result) + " of 3 channels failed";
    }
    return "unexpected result " + std::to_string(result);
}

std::string HexColour(int value)
{
    char text[16];
    // The cast prints the bit pattern, so -16777216 appears as 0xFF000000, always with eight
    // digits.
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned int>(value));
    return text;
}

// Never fails as a whole: a problem is recorded in the reading's error, and callers test ok().
LedReading ReadLed(const std::string &classDir, const std::string &name)
{
    LedReading led;
    led.name = name;
    // An LED counts as one of the library's only in the real class directory; a "red" under
    // another directory gets no channel.
    if (classDir == zv_led::LedClassDir) {
        for (const zv_led::ChannelNodes &row : zv_led::ChannelTable) {
            led.channel = name == row.name ? row.name : led.channel;
        }
    }
    led.path = classDir + "/" + name + "/brightness";
    // The maximum is read only after the brightness succeeded, so the error names the first node
    // that failed and is not overwritten by a second.
    if (ReadNumber(led.path, &led.brightness, &led.error)) {
        ReadNumber(classDir + "/" + name + "/max_brightness", &led.maxBrightness, &led.error);
    }
    return led;
}

// The result has the table's order of red, green and blue, on which ReadingsColour() relies when
// it packs the bytes.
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
        *error = "cannot list " + Escaped(classDir) + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    // readdir() returns entries in no fixed order; sorting makes the output the same from run to
    // run.
    std::sort(names.begin(), names.end());
    leds->clear();
    for (const std::string &name : names) {
        leds->push_back(ReadLed(classDir, name));
    }
    return true;
}

// Looks at the nodes as they are now, after the library has returned a failure. A cause that has
// since gone leaves no trace, so the list may be empty, and SetErrors() has its own message for
// that.
std::vector<ChannelFault> DiagnoseChannels(int colour)
{
    std::vector<ChannelFault> faults;
    for (const zv_led::Channel channel : zv_led::Channels) {
        const zv_led::ChannelNodes &row = zv_led::Nodes(channel);
        const long written = zv_led::ChannelByte(static_cast<unsigned int>(colour), channel);
        ChannelFault fault{row.name, row.brightness, MissingAccess(row.brightness)};
        const LedReading led = ReadLed(zv_led::LedClassDir, row.name);
        if (fault.reason.empty() && !led.ok()) {
            // Access comes first, then reading, then the value, so each channel gets the most
            // basic reason that applies.
            fault.reason = "opens, but " + led.error;
        } else if (fault.reason.empty() && led.brightness != std::min(written, led.maxBrightness)) {
            fault.reason = "holds " + std::to_string(led.brightness) + " after " + std::to_string(written) +
                           " was written (max_brightness " + std::to_string(led.maxBrightness) + ")";
        }
        if (!fault.reason.empty()) {
            faults.push_back(fault);
        }
    }
    return faults;
}

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8Length(bytes + i, text.size() - i);
        if (len == 0) {
            // JSON has to be valid Unicode, so each invalid byte is replaced by U+FFFD. Escaped()
            // would keep the byte's value visible instead.
            out += "\\ufffd";
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (bytes[i] < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", bytes[i]);
            out += escaped;
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    return out + "\"";
}

JsonObject &JsonObject::Raw(const char *key, const std::string &json)
{
    // A length of up to one character means that no member has been added yet, so no comma is
    // needed. The value goes in unquoted and has to be valid JSON already.
    text_ += (text_.size() > 1 ? ", " : "") + JsonString(key) + ": " + json;
    return *this;
}

// Every row has the same keys; what is missing is null, so readers need not test for a key. An
// empty list gives [].
std::string LedsJson(const std::vector<LedReading> &leds)
{
    std::string rows;
    for (const LedReading &led : leds) {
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
    // At least as wide as the heading "LED" and a blank; longer names widen the column and keep
    // two blanks after them.
    size_t width = 4;
    for (const LedReading &led : leds) {
        width = std::max(width, Escaped(led.name).size() + 2);
    }
    std::string text = Pad("LED", width) + "BRIGHTNESS    MAX  " + (markChannels ? "DRIVEN  " : "") + "NODE\n";
    for (const LedReading &led : leds) {
        // The widths 10, 7 and 8 match the headings BRIGHTNESS, MAX and DRIVEN above, so a change
        // in one place needs the same in the other.
        text += Pad(Escaped(led.name), width) + Pad(NumberOr(led.brightness, "-"), 10, true) +
                Pad(NumberOr(led.maxBrightness, "-"), 7, true) + "  " +
                (markChannels ? Pad(led.channel.empty() ? "" : "*", 8) : "") +
                (led.ok() ? Escaped(led.path) : led.error) + "\n";
    }
    return text;
}

std::string LedsMachine(const std::vector<LedReading> &leds)
{
    std::string text;
    for (const LedReading &led : leds) {
        // A comma inside a name is escaped, so every row splits into exactly three fields. A
        // channel without readings gives "red,,".
        text += Escaped(led.name, ",") + "," + NumberOr(led.brightness, "") + "," + NumberOr(led.maxBrightness, "") +
                "\n";
    }
    return text;
}

// Empty when all readings are good, which CommandRead() uses as its test for success.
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
    // Used when the library failed but no channel could be blamed, either because the light id was
    // refused or because the nodes look right by now. A failure thus never passes without a
    // message.
    if (outcome.result != 0 && text.empty()) {
        text = "zv-light: ZvSetLightBrightness returned " + std::to_string(outcome.result) + ": " +
               DescribeBrightnessResult(outcome.light, outcome.result) +
               (outcome.light == 0 ? "; every node opens and holds what was written now" : "") + "\n";
    }
    return text;
}

// The colour is given twice: as hex text for people and as the signed number passed to the
// library, so 0xFF000000 has the value -16777216.
std::string SetJson(const SetOutcome &outcome)
{
    std::string failed;
    for (const ChannelFault &fault : outcome.faults) {
        failed += (failed.empty() ? "" : ", ") +
                  JsonObject().String("channel", fault.channel).String("path", fault.path).String("reason", fault.reason).Text();
    }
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
    // An empty NO_COLOR counts as not set. A missing TERM does not prevent colour; only "dumb"
    // does.
    return terminal && (noColor == nullptr || noColor[0] == '\0') && !(term != nullptr && strcmp(term, "dumb") == 0);
}

std::string Swatch(unsigned int rgb, const char *colorTerm)
{
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    char text[64];
    if (colorTerm != nullptr && (strcmp(colorTerm, "truecolor") == 0 || strcmp(colorTerm, "24bit") == 0)) {
        snprintf(text, sizeof(text), "\x1b[48;2;%d;%d;%dm        \x1b[0m #%06X\n", r, g, b, rgb & 0xFFFFFFu);
        return text;
    }
    // The 256-colour palette: a 6x6x6 cube of the levels 0, 95, 135, ..., 255
    // from index 16, and 24 greys 8, 18, ..., 238 from index 232.
    const auto step = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    const auto level = [](int s) { return s == 0 ? 0 : 55 + 40 * s; };
    const auto distance = [&](int lr, int lg, int lb) {
        return (r - lr) * (r - lr) + (g - lg) * (g - lg) + (b - lb) * (b - lb);
    };
    // Takes the grey nearest to the average of the channels, limited to the 24 that exist: an
    // average of 128 gives 12, level 128, while 255 would give 25 and is held at 23.
    const int grey = std::min(23, std::max(0, ((r + g + b) / 3 - 3) / 10));
    const int greyLevel = 8 + 10 * grey;
    const int cube = 16 + 36 * step(r) + 6 * step(g) + step(b);
    // The smaller squared distance wins, and a tie goes to the cube. #808080 is exact as grey 244;
    // #FF8000 is far from any grey and becomes cube index 16 + 180 + 12 + 0 = 208.
    const bool useGrey = distance(greyLevel, greyLevel, greyLevel) < distance(level(step(r)), level(step(g)), level(step(b)));
    snprintf(text, sizeof(text), "\x1b[48;5;%dm        \x1b[0m #%06X\n", useGrey ? 232 + grey : cube, rgb & 0xFFFFFFu);
    return text;
}

bool ReadingsColour(const std::vector<LedReading> &channels, unsigned int *rgb)
{
    unsigned int packed = 0;
    if (channels.size() != 3) {
        return false;
    }
    for (const LedReading &led : channels) {
        // A maximum of 0 would be divided by below, and one missing channel would make the colour
        // wrong, so either gives no colour at all.
        if (!led.ok() || led.maxBrightness <= 0) {
            return false;
        }
        // Scales each channel to 0..255 of its own maximum, rounding down: 50 of 100 gives 127.
        // The min() keeps a brightness above the maximum from spilling into the next channel's
        // byte.
        packed = (packed << 8) | static_cast<unsigned int>(std::min(led.brightness, led.maxBrightness) * 255 / led.maxBrightness);
    }
    *rgb = packed;
    return true;
}

}  // namespace zv_cli
