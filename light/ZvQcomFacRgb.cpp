// Factory light interface: writes the bytes of a packed colour to the LED
// class brightness nodes of the RGB indicator and logs every call.

#include "zv_light.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <android/log.h>

#include "kel_format.h"

namespace {

constexpr const char *LogTag = "ZvFacLightInterface_qcom";

// Node paths, built at load in this order and destroyed at unload in reverse
// through the runtime's at-exit list. Read-only in between.
const std::string LedAlwaysonStatusNode = "/sys/class/led_alwayson/led_alwayson/led_status";
const std::string RedLightsNode = "/sys/class/leds/red/brightness";
const std::string GreenLightsNode = "/sys/class/leds/green/brightness";
const std::string BlueLightsNode = "/sys/class/leds/blue/brightness";

// Room for the decimal text of one byte, a line feed and the NUL.
constexpr size_t NodeTextSize = 20;

// Writes `value` as "%d\n" to the node at `path`. 0 when the whole text was
// written, -1 otherwise; only a failed open is logged.
int WriteLightsNode(const char *path, int value)
{
    const int fd = open(path, O_RDWR);
    if (fd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, LogTag, "%s write fail, fd = %d\n", "WriteLightsNode", fd);
        return -1;
    }

    char buffer[NodeTextSize];
    memset(buffer, 0, sizeof(buffer));
    const int len = snprintf_s(buffer, NodeTextSize, NodeTextSize - 1, "%d\n", value);
    if (len <= 0) {
        close(fd);
        return -1;
    }

    const ssize_t written = write(fd, buffer, static_cast<size_t>(len));
    close(fd);
    return written == static_cast<ssize_t>(len) ? 0 : -1;
}

}  // namespace

extern "C" int ZvSetLightBrightness(int light, int brightness)
{
    __android_log_print(ANDROID_LOG_INFO, LogTag, "%s light = %d, brightness = %d\n", "ZvSetLightBrightness",
                        light, brightness);
    if (light != ZV_LIGHT_RGB_INDICATOR) {
        __android_log_print(ANDROID_LOG_ERROR, LogTag, "invalid lights id:%d\n", light);
        return -1;
    }

    const unsigned int colour = static_cast<unsigned int>(brightness);
    int result = 0;
    result += WriteLightsNode(RedLightsNode.c_str(), static_cast<int>((colour >> 16) & 0xFFu));
    result += WriteLightsNode(GreenLightsNode.c_str(), static_cast<int>((colour >> 8) & 0xFFu));
    result += WriteLightsNode(BlueLightsNode.c_str(), static_cast<int>(colour & 0xFFu));
    return result;
}

extern "C" int ZvSetLedAlwaysonStatus(int ledId, int status)
{
    // The always-on node path is kept in the table, but the request is only
    // logged: no text for that node is defined, so it is left untouched.
    __android_log_print(ANDROID_LOG_INFO, LogTag, "%s ledId = %d, status = %d\n", "ZvSetLedAlwaysonStatus", ledId,
                        status);
    return 0;
}
