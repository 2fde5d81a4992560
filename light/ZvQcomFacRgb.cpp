// Factory light interface: writes the bytes of a packed colour to the LED
// class brightness nodes of the RGB indicator and logs every call.

#include "zv_light.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <android/log.h>

#include "kel_format.h"
#include "led_nodes.h"

namespace {

constexpr const char *LogTag = "ZvFacLightInterface_qcom";

// Node paths, built at load in this order and destroyed at unload in reverse
// through the runtime's at-exit list. Read-only in between.
const std::string LedAlwaysonStatusNode = zv_led::AlwaysonNode;
const std::string RedLightsNode = zv_led::NodePath(zv_led::Channel::Red);
const std::string GreenLightsNode = zv_led::NodePath(zv_led::Channel::Green);
const std::string BlueLightsNode = zv_led::NodePath(zv_led::Channel::Blue);

// Room for the decimal text of one byte, a line feed and the NUL.
constexpr size_t NodeTextSize = 20;

// Descriptors 0 to 2 are written by number: liblog on a host writes every
// line to 2, from any thread. In a process that has closed them, open would
// hand a node one of those numbers, and log text would go into the LED. Each
// closed one is therefore taken, for good, by a descriptor of "/" opened with
// O_PATH, which fails every read and write with EBADF just as a closed one
// does, and is closed on exec, so a program the process starts finds it
// closed as before. The library never releases them, so no node open of
// another thread can land there between this check and its own open.
void ReserveStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int placeholder = open("/", O_PATH | O_CLOEXEC);
            if (placeholder > STDERR_FILENO) {
                close(placeholder);  // another thread took this one first
            }
        }
    }
}

// Opens a node for writing, close-on-exec so that a concurrent fork and exec
// does not carry it into another program, and never on descriptors 0 to 2.
int OpenNode(const char *path)
{
    ReserveStandardDescriptors();
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    // The process closed a standard descriptor after the check: move off it.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Writes `value` as "%d\n" to the node at `path`. 0 when the whole text was
// written, -1 otherwise; only a failed open is logged.
int WriteLightsNode(const char *path, int value)
{
    const int fd = OpenNode(path);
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
    result += WriteLightsNode(RedLightsNode.c_str(), zv_led::ChannelByte(colour, zv_led::Channel::Red));
    result += WriteLightsNode(GreenLightsNode.c_str(), zv_led::ChannelByte(colour, zv_led::Channel::Green));
    result += WriteLightsNode(BlueLightsNode.c_str(), zv_led::ChannelByte(colour, zv_led::Channel::Blue));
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
