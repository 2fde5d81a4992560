// The LED-class nodes of the RGB indicator and the split of a packed colour
// into its channels: written once here for the library, zv-light and the
// tests. Internal: not installed, not part of the public headers.
#pragma once

namespace zv_led {

inline constexpr const char *LedClassDir = "/sys/class/leds";
// Kept by the library, never written by it.
inline constexpr const char *AlwaysonNode = "/sys/class/led_alwayson/led_alwayson/led_status";

// The three channels in the order the library writes them.
enum class Channel { Red, Green, Blue };
inline constexpr Channel Channels[] = {Channel::Red, Channel::Green, Channel::Blue};

struct ChannelNodes {
    const char *name;           // the LED device's name under /sys/class/leds
    const char *brightness;     // its brightness node
    const char *maxBrightness;  // its max_brightness node
    unsigned int shift;         // where its byte lies in a packed colour 0xAARRGGBB
};
inline constexpr ChannelNodes ChannelTable[] = {
    {"red", "/sys/class/leds/red/brightness", "/sys/class/leds/red/max_brightness", 16},
    {"green", "/sys/class/leds/green/brightness", "/sys/class/leds/green/max_brightness", 8},
    {"blue", "/sys/class/leds/blue/brightness", "/sys/class/leds/blue/max_brightness", 0},
};
static_assert(sizeof(ChannelTable) / sizeof(ChannelTable[0]) == sizeof(Channels) / sizeof(Channels[0]),
              "one row per channel");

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
constexpr bool RowsAreWellFormed()
{
    unsigned int shift = 24;
    for (const ChannelNodes &row : ChannelTable) {
        if (!IsNodeOf(row.brightness, row.name, "brightness") ||
            !IsNodeOf(row.maxBrightness, row.name, "max_brightness") || row.shift + 8 != shift) {
            return false;
        }
        shift = row.shift;
    }
    return shift == 0;
}
static_assert(RowsAreWellFormed(), "each row's nodes lie in its own LED's directory; bytes from red down to blue");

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
// The byte of `colour` that goes to `channel` (bits 24 to 31 go nowhere).
constexpr int ChannelByte(unsigned int colour, Channel channel)
{
    return static_cast<int>((colour >> Nodes(channel).shift) & 0xFFu);
}
static_assert(ChannelByte(0x12345678u, Channel::Red) == 0x34 && ChannelByte(0x12345678u, Channel::Blue) == 0x78,
              "red is bits 16 to 23, blue bits 0 to 7");

}  // namespace zv_led
