// SPDX-License-Identifier: Apache-2.0
// The LED-class nodes the library drives, named once for zv-light and its
// tests. The library keeps its own copies of these paths.
#pragma once

namespace zv_led {

inline constexpr const char *LedClassDir = "/sys/class/leds";
inline constexpr const char *RedNode = "/sys/class/leds/red/brightness";
inline constexpr const char *GreenNode = "/sys/class/leds/green/brightness";
inline constexpr const char *BlueNode = "/sys/class/leds/blue/brightness";
// Kept by the library, never written by it.
inline constexpr const char *AlwaysonNode = "/sys/class/led_alwayson/led_alwayson/led_status";

// The three channels in the order the library writes them.
enum class Channel { Red, Green, Blue };
inline constexpr Channel Channels[] = {Channel::Red, Channel::Green, Channel::Blue};

struct ChannelNodes {
    const char *name;           // the LED device's name under /sys/class/leds
    const char *brightness;     // its brightness node
    const char *maxBrightness;  // its max_brightness node
};
inline constexpr ChannelNodes ChannelTable[] = {
    {"red", RedNode, "/sys/class/leds/red/max_brightness"},
    {"green", GreenNode, "/sys/class/leds/green/max_brightness"},
    {"blue", BlueNode, "/sys/class/leds/blue/max_brightness"},
};
static_assert(sizeof(ChannelTable) / sizeof(ChannelTable[0]) == 3, "one row per channel");

// True when `path` is LedClassDir + "/" + name + "/" + leaf.
constexpr bool IsNodeOf(const char *path, const char *name, const char *leaf)
{
    const char *const parts[] = {LedClassDir, "/", name, "/", leaf};
    for (const char *part : parts) {
        for (; *part != '\0'; ++part, ++path) {
            if (*path != *part) {
                return false;
            }
        }
    }
    return *path == '\0';
}
constexpr bool RowsMatchTheirNames()
{
    for (const ChannelNodes &row : ChannelTable) {
        if (!IsNodeOf(row.brightness, row.name, "brightness") ||
            !IsNodeOf(row.maxBrightness, row.name, "max_brightness")) {
            return false;
        }
    }
    return true;
}
static_assert(RowsMatchTheirNames(), "each row's nodes lie in its own LED's directory");

constexpr const ChannelNodes &Nodes(Channel channel)
{
    return ChannelTable[static_cast<int>(channel)];
}
constexpr const char *NodePath(Channel channel)
{
    return Nodes(channel).brightness;
}
constexpr const char *ChannelName(Channel channel)
{
    return Nodes(channel).name;
}

}  // namespace zv_led
