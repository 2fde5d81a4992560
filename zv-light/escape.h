// SPDX-License-Identifier: Apache-2.0
// Text made safe to show: a user's bytes on a terminal, any bytes as a JSON
// string, and the one JSON object writer of the tool's output.
#pragma once

#include <string>

namespace zv_cli {

// Bytes made safe for a terminal and unambiguous: control bytes, DEL, C1
// controls, bytes that are not UTF-8, '\' and each byte of `extra` as \xHH.
std::string Escaped(const std::string &text, const char *extra = "");
// A user's argument for a message: quoted, escaped, at most 40 bytes of it.
std::string Shown(const std::string &text);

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

}  // namespace zv_cli
