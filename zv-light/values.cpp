// SPDX-License-Identifier: Apache-2.0
// Colours and whole numbers as a zv-light user types them; see values.h.

#include "values.h"

#include <errno.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "escape.h"
#include "led_nodes.h"

namespace zv_cli {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Trim(const std::string &text)
{
    const size_t begin = text.find_first_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// 1 to `maxDigits` hex digits making up the whole of `digits`.
bool ParseHex(const std::string &digits, size_t maxDigits, unsigned int *value, std::string *why)
{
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

bool ParseTriple(const std::string &text, unsigned int *value, std::string *why)
{
    unsigned int packed = 0;
    size_t start = 0;
    for (const zv_led::Channel channel : zv_led::Channels) {
        const bool last = channel == zv_led::Channel::Blue;
        const size_t comma = text.find(',', start);
        if (last != (comma == std::string::npos)) {
            *why = "R,G,B takes exactly three values";
            return false;
        }
        const std::string part = Trim(text.substr(start, last ? std::string::npos : comma - start));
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

}  // namespace

Number Decimal(const std::string &text, bool minus, long long lo, long long hi, long long *value)
{
    const size_t start = minus && !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == start || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), IsDigit)) {
        return Number::NotANumber;
    }
    errno = 0;
    const long long v = strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v < lo || v > hi) {
        return Number::OutOfRange;
    }
    *value = v;
    return Number::Ok;
}

std::string ColourNameList()
{
    std::string list;
    for (const ColourName &row : ColourNames) {
        list += (list.empty() ? "" : ", ") + std::string(row.name);
    }
    return list;
}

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
    if (Decimal(Trim(text), true, -2147483648LL, 2147483647LL, &v) != Number::Ok) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

}  // namespace zv_cli
