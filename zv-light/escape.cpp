// SPDX-License-Identifier: Apache-2.0
// Text made safe for a terminal and for JSON; see escape.h.

#include "escape.h"

#include <cstdio>
#include <cstring>

namespace zv_cli {

namespace {

// Length of the valid UTF-8 sequence at `p` (n bytes left), or 0.
size_t Utf8Length(const unsigned char *p, size_t n)
{
    const unsigned char c = p[0];
    // Continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and anything above 0xF4 cannot start a
    // sequence, so they give 0.
    const size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text is refused here, before the loop reads past the n
    // bytes left.
    if (len == 0 || len > n) {
        return 0;
    }
    // The second byte's range excludes overlong forms, surrogates and code points above U+10FFFF.
    const unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    for (size_t i = 1; i < len; ++i) {
        // Only the second byte has the narrowed range: ED A0 80, a surrogate, fails because A0 is
        // above 9F.
        if (p[i] < (i == 1 ? lo : 0x80) || p[i] > (i == 1 ? hi : 0xBF)) {
            return 0;
        }
    }
    return len;
}

}  // namespace

std::string Escaped(const std::string &text, const char *extra)
{
    std::string out;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8Length(bytes + i, text.size() - i);
        // C1 controls are C2 80 to C2 9F in UTF-8; testing len first keeps bytes[i + 1] inside the
        // text.
        const bool control = bytes[i] < 0x20 || bytes[i] == 0x7f || (len == 2 && bytes[i] == 0xC2 && bytes[i + 1] < 0xA0);
        // strchr also matches the terminating NUL of `extra`, but a zero byte has already counted
        // as a control.
        if (len == 0 || control || bytes[i] == '\\' || (len == 1 && strchr(extra, bytes[i]) != nullptr)) {
            char hex[8];
            (void)snprintf(hex, sizeof(hex), "\\x%02x", bytes[i]);  // 4 bytes and a NUL: always fits
            out += hex;
            // One byte at a time, even for a C1 control: C2 85 becomes \xc2, then the lone 85 is
            // invalid and becomes \x85.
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
    // Counted before escaping, so the output can be longer; a character split by the cut shows as
    // \xHH.
    constexpr size_t Limit = 40;
    if (text.size() <= Limit) {
        return "'" + Escaped(text) + "'";
    }
    return "'" + Escaped(text.substr(0, Limit)) + "'... (" + std::to_string(text.size()) + " bytes)";
}

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8Length(bytes + i, text.size() - i);
        if (len == 0) {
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
            (void)snprintf(escaped, sizeof(escaped), "\\u%04x", bytes[i]);  // 6 bytes: always fits
            out += escaped;
        } else {
            out.append(text, i, len);
        }
        // The escaped cases are all ASCII, so len is 1 there.
        i += len;
    }
    return out + "\"";
}

JsonObject &JsonObject::Raw(const char *key, const std::string &json)
{
    // A size above 1 means a field already follows the opening brace; `json` goes in unchecked and
    // must be valid JSON.
    text_ += (text_.size() > 1 ? ", " : "") + JsonString(key) + ": " + json;
    return *this;
}

}  // namespace zv_cli
