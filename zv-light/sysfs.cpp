// SPDX-License-Identifier: Apache-2.0
// LED-class devices read back from sysfs; see sysfs.h.

#include "sysfs.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "escape.h"
#include "led_nodes.h"
#include "values.h"

namespace zv_cli {

namespace {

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
    // Saved at once, since close may change errno before the message is built.
    const int readErrno = errno;
    close(fd);
    if (n < 0) {
        *error = "cannot read " + Escaped(path) + ": " + strerror(readErrno);
        return false;
    }
    const std::string text(buffer, static_cast<size_t>(n));
    long long v = 0;
    // Drops one trailing line feed, so "5\n" is parsed as "5"; a file without one is accepted too.
    const size_t digits = !text.empty() && text.back() == '\n' ? text.size() - 1 : text.size();
    // The upper bound of 0x7fffffff fits a long even where that has 32 bits. *value is set only on
    // success, so after a failure the caller's field keeps what it held.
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
    // Read-write is tried first because that is how the library opens the node. Nothing is
    // written, so the probe leaves the brightness alone.
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return "";
    }
    // Taken before the two probes below, whose own failures would replace errno.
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
    // Reached when neither mode opens, as with a missing node, or when both do and only the
    // combination is refused.
    return "cannot open: " + error;
}

}  // namespace

LedReading ReadLed(const std::string &classDir, const std::string &name)
{
    LedReading led;
    led.name = name;
    // Only LEDs in the library's own directory can be channels it drives; the same name in another
    // directory leaves the channel empty.
    if (classDir == zv_led::LedClassDir) {
        for (const zv_led::ChannelNodes &row : zv_led::ChannelTable) {
            led.channel = name == row.name ? row.name : led.channel;
        }
    }
    led.path = classDir + "/" + name + "/brightness";
    // The maximum is read only after the brightness succeeded, so the error is from the first step
    // that failed. If only the maximum fails, the reading carries both a brightness and an error.
    if (ReadNumber(led.path, &led.brightness, &led.error)) {
        ReadNumber(classDir + "/" + name + "/max_brightness", &led.maxBrightness, &led.error);
    }
    return led;
}

std::vector<LedReading> ReadChannels()
{
    std::vector<LedReading> channels;
    // A channel that can't be read still takes its place in the result, with its error.
    // ReadingsColour relies on this count and order.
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
        // Leaves out "." and "..", along with other names that start with a dot. The name is
        // copied into a string because a later readdir may overwrite the entry.
        if (entry->d_name[0] != '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    // The library's channels are listed even when their device is gone, with
    // the reason they cannot be read, as get shows them.
    if (classDir == zv_led::LedClassDir) {
        for (const zv_led::ChannelNodes &row : zv_led::ChannelTable) {
            if (std::find(names.begin(), names.end(), row.name) == names.end()) {
                names.push_back(row.name);
            }
        }
    }
    // readdir gives no fixed order. Sorting here also moves the channels added above to their
    // places among the rest.
    std::sort(names.begin(), names.end());
    // Cleared only once the directory has been listed, so a failed opendir leaves the caller's
    // vector as it was. After that the result is true even if single LEDs could not be read; their
    // errors are in the readings.
    leds->clear();
    for (const std::string &name : names) {
        leds->push_back(ReadLed(classDir, name));
    }
    return true;
}

// Looks at the nodes as they are now, after the call, and not at what the call itself met. A fault
// that has passed by then leaves no entry, and SetErrors has a line for an empty list.
std::vector<ChannelFault> DiagnoseChannels(int colour)
{
    std::vector<ChannelFault> faults;
    for (const zv_led::Channel channel : zv_led::Channels) {
        const zv_led::ChannelNodes &row = zv_led::Nodes(channel);
        const long written = zv_led::ChannelByte(static_cast<unsigned int>(colour), channel);
        ChannelFault fault{row.name, row.brightness, MissingAccess(row.brightness)};
        const LedReading led = ReadLed(zv_led::LedClassDir, row.name);
        // The checks run from cause to effect: access first, then reading back, then the value.
        // Comparing values makes sense only when both numbers were read.
        if (fault.reason.empty() && !led.ok()) {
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

}  // namespace zv_cli
