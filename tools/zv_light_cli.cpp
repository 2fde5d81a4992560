// Argument handling of the zv-light command-line tool.

#include "zv_light_cli.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace zv_cli {

const char *const ColourForms =
    "#RRGGBB ('#FF8000'), 0xRRGGBB or 0xAARRGGBB ('0xFF8000', '0xFFFF8000'), "
    "R,G,B with 0-255 each ('255,128,0'), or a 32-bit decimal ('16744448', '-16777216')";

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Parses 1 to `maxDigits` hex digits making up the whole of `digits`.
bool ParseHex(const std::string &digits, size_t maxDigits, uint32_t *value, std::string *why)
{
    if (digits.empty()) {
        *why = "no hex digits";
        return false;
    }
    if (digits.size() > maxDigits) {
        *why = std::to_string(digits.size()) + " hex digits, at most " + std::to_string(maxDigits) + " fit";
        return false;
    }
    uint32_t v = 0;
    for (const char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) {
            *why = std::string("'") + c + "' is not a hex digit";
            return false;
        }
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *value = v;
    return true;
}

// Parses an unsigned decimal making up the whole of `digits`, up to `limit`.
bool ParseDecimal(const std::string &digits, uint64_t limit, uint64_t *value)
{
    if (digits.empty()) {
        return false;
    }
    uint64_t v = 0;
    for (const char c : digits) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > limit) {
            *value = v;
            return false;
        }
    }
    *value = v;
    return true;
}

std::string Trim(const std::string &text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool AllDigits(const std::string &text)
{
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseColour(const std::string &text, int *value, std::string *why)
{
    uint32_t packed = 0;
    if (text.empty()) {
        *why = "the colour is empty";
        return false;
    }
    if (text[0] == '#') {
        const std::string digits = text.substr(1);
        if (digits.size() != 6) {
            *why = "#RRGGBB takes exactly 6 hex digits, not " + std::to_string(digits.size());
            return false;
        }
        if (!ParseHex(digits, 6, &packed, why)) {
            return false;
        }
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (!ParseHex(text.substr(2), 8, &packed, why)) {
            return false;
        }
    } else if (text.find(',') != std::string::npos) {
        static const char *const Names[] = {"red", "green", "blue"};
        std::string parts[3];
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
            const size_t comma = text.find(',', start);
            if ((i < 2) != (comma != std::string::npos)) {
                *why = "R,G,B takes exactly three values";
                return false;
            }
            parts[i] = Trim(text.substr(start, i < 2 ? comma - start : std::string::npos));
            start = comma + 1;
        }
        for (int i = 0; i < 3; ++i) {
            if (!AllDigits(parts[i])) {
                *why = std::string(Names[i]) + " channel '" + parts[i] + "' is not a decimal number";
                return false;
            }
            uint64_t channel = 0;
            if (!ParseDecimal(parts[i], 255, &channel)) {
                *why = std::string(Names[i]) + " channel " + parts[i] + " is above 255";
                return false;
            }
            packed = (packed << 8) | static_cast<uint32_t>(channel);
        }
    } else {
        const bool negative = text[0] == '-';
        const std::string digits = (negative || text[0] == '+') ? text.substr(1) : text;
        if (!AllDigits(digits)) {
            *why = "not a colour";
            return false;
        }
        uint64_t magnitude = 0;
        const uint64_t limit = negative ? 2147483648ull : 4294967295ull;
        if (!ParseDecimal(digits, limit, &magnitude)) {
            *why = "outside the 32-bit range -2147483648..4294967295";
            return false;
        }
        packed = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude))
                          : static_cast<uint32_t>(magnitude);
    }
    // The library takes the 32-bit pattern as an int.
    *value = static_cast<int>(static_cast<int32_t>(packed));
    return true;
}

bool ParseInt(const std::string &text, int *value)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = (negative || (!text.empty() && text[0] == '+')) ? text.substr(1) : text;
    uint64_t magnitude = 0;
    if (!AllDigits(digits) || !ParseDecimal(digits, negative ? 2147483648ull : 2147483647ull, &magnitude)) {
        return false;
    }
    *value = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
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

}  // namespace zv_cli
