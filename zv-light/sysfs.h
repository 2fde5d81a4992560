// SPDX-License-Identifier: Apache-2.0
// Reading LED-class devices back from sysfs, and the diagnosis of a channel
// the library could not have written.
#pragma once

#include <string>
#include <vector>

namespace zv_cli {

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
// Every device under `classDir`, sorted by name; under /sys/class/leds the
// library's red, green and blue also when their device is missing (their
// readings then say why). False, with the reason, when the directory cannot
// be read.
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

}  // namespace zv_cli
