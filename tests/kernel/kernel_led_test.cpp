// SPDX-License-Identifier: Apache-2.0
// The library and zv-light on a real Linux kernel's LED class (run by
// scripts/kernel-test.sh in an arm64 guest): the LEDs red, green and blue are
// made with the uleds driver, which hands every brightness the LED class
// accepted back to this program. The library is loaded with dlopen() as a
// factory tool loads it; zv-light runs without --simulate on the real nodes.
//
// Needs /dev/uleds (root, the uleds module): without it every case fails,
// since this program exists to run where it is.

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/uleds.h>
#include <sys/inotify.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "led_nodes.h"
#include "led_tree.h"
#include "zv_light.h"

#ifndef ZV_LIGHT_LIBRARY
#error "ZV_LIGHT_LIBRARY must name the library"
#endif
#ifndef ZV_LIGHT_CLI
#error "ZV_LIGHT_CLI must name zv-light"
#endif

namespace {

using zv_led::Channel;

// One LED-class device made by uleds; it lives while the descriptor is open.
class Uled {
public:
    Uled(const std::string &name, int maxBrightness) : name_(name)
    {
        fd_ = open("/dev/uleds", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = std::string("open /dev/uleds: ") + strerror(errno);
            return;
        }
        struct uleds_user_dev dev;
        memset(&dev, 0, sizeof(dev));
        snprintf(dev.name, sizeof(dev.name), "%s", name.c_str());
        dev.max_brightness = maxBrightness;
        if (write(fd_, &dev, sizeof(dev)) != static_cast<ssize_t>(sizeof(dev))) {
            error_ = "registering LED " + name + ": " + strerror(errno);
            Remove();
            return;
        }
        Drain();  // the starting value
    }
    ~Uled() { Remove(); }
    Uled(const Uled &) = delete;
    Uled &operator=(const Uled &) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string &error() const { return error_; }
    // Closing the descriptor removes the LED from the LED class.
    void Remove()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    // The brightness values the driver was handed since the last call (uleds
    // keeps the latest one of those not yet read: at most one value).
    std::vector<int> Drain()
    {
        std::vector<int> values;
        int value = 0;
        while (fd_ >= 0 && read(fd_, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value))) {
            values.push_back(value);
        }
        return values;
    }

private:
    std::string name_;
    int fd_ = -1;
    std::string error_;
};

// The three LEDs the library drives, all with one maximum.
struct Leds {
    explicit Leds(int maxBrightness)
        : red("red", maxBrightness), green("green", maxBrightness), blue("blue", maxBrightness)
    {
    }
    Uled &operator[](Channel c) { return c == Channel::Red ? red : c == Channel::Green ? green : blue; }
    std::string Error() const
    {
        for (const Uled *led : {&red, &green, &blue}) {
            if (!led->ok()) {
                return led->error();
            }
        }
        return "";
    }
    Uled red;
    Uled green;
    Uled blue;
};

#define REQUIRE_LEDS(leds) ASSERT_EQ((leds).Error(), "") << "this program runs in the real-kernel stage only"

// Writes `text` into a node in one write(), as a person at the shell would.
void WriteNode(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << path;
    close(fd);
}

std::string ReadNode(const char *path)
{
    char buffer[64] = {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::string("error: ") + strerror(errno);
    }
    const ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
    close(fd);
    return n < 0 ? "error" : std::string(buffer, static_cast<size_t>(n));
}

int OpenDescriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    while (const struct dirent *entry = readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    closedir(dir);
    return count - 1;  // the directory's own descriptor
}

// The library as a factory tool loads it.
struct Library {
    Library()
    {
        handle = dlopen(ZV_LIGHT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            setBrightness = reinterpret_cast<ZvSetLightBrightnessFn>(dlsym(handle, "ZvSetLightBrightness"));
            setAlwayson = reinterpret_cast<ZvSetLedAlwaysonStatusFn>(dlsym(handle, "ZvSetLedAlwaysonStatus"));
        }
    }
    ~Library()
    {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    void *handle = nullptr;
    ZvSetLightBrightnessFn setBrightness = nullptr;
    ZvSetLedAlwaysonStatusFn setAlwayson = nullptr;
};

// A call with its standard error (the library's log lines) captured.
struct Call {
    int result = 0;
    std::vector<zv_led::LogRecord> log;
    std::string stderrText;
};
template <typename Fn>
Call Capture(Fn fn)
{
    Call call;
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int capture = memfd_create("zv-kernel-log", MFD_CLOEXEC);
    dup2(capture, STDERR_FILENO);
    call.result = fn();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    char chunk[4096];
    lseek(capture, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(capture, chunk, sizeof(chunk))) > 0) {
        call.stderrText.append(chunk, static_cast<size_t>(n));
    }
    close(capture);
    call.log = zv_led::ParseLog(call.stderrText);
    return call;
}

std::string EntryLine(int light, int brightness)
{
    return "ZvSetLightBrightness light = " + std::to_string(light) + ", brightness = " + std::to_string(brightness) +
           "\n";
}

// A value the channel does not hold before a row, so that the row's own
// write is always a change the driver reports.
int Other(int value)
{
    return value == 1 ? 2 : 1;
}

void Preset(Leds &leds, const int expected[3])
{
    for (int i = 0; i < 3; ++i) {
        WriteNode(zv_led::NodePath(zv_led::Channels[i]), std::to_string(Other(expected[i])) + "\n");
        leds[zv_led::Channels[i]].Drain();
    }
}

// ---------------------------------------------------------------- the library

struct ColourRow {
    unsigned int colour;
    int red, green, blue;  // the bytes each driver must receive
};
const ColourRow ColourRows[] = {
    {0x00FF8000u, 255, 128, 0},   {0xFF000000u, 0, 0, 0},       {0xFFFFFFFFu, 255, 255, 255},
    {0x00010203u, 1, 2, 3},       {0x80FEFDFCu, 254, 253, 252}, {0x00000100u, 0, 1, 0},
    {0x7F123456u, 0x12, 0x34, 0x56}, {0x00FF00FFu, 255, 0, 255},
};

// Each driver receives the byte of its channel, for LEDs whose maximum is 255
// and for LEDs whose maximum is above 255 (where the LED class would keep a
// value above 255 instead of clamping it).
TEST(KernelLibrary, EachDriverReceivesItsByte)
{
    Library lib;
    ASSERT_NE(lib.setBrightness, nullptr) << dlerror();
    for (const int maxBrightness : {255, 4095}) {
        Leds leds(maxBrightness);
        REQUIRE_LEDS(leds);
        for (const ColourRow &row : ColourRows) {
            SCOPED_TRACE("max_brightness " + std::to_string(maxBrightness) + ", colour " +
                         std::to_string(row.colour));
            const int expected[3] = {row.red, row.green, row.blue};
            Preset(leds, expected);
            const int colour = static_cast<int>(row.colour);
            const Call call = Capture([&] { return lib.setBrightness(0, colour); });
            EXPECT_EQ(call.result, 0) << call.stderrText;
            for (int i = 0; i < 3; ++i) {
                const Channel c = zv_led::Channels[i];
                SCOPED_TRACE(zv_led::ChannelName(c));
                EXPECT_EQ(leds[c].Drain(), std::vector<int>{expected[i]});
                EXPECT_EQ(ReadNode(zv_led::NodePath(c)), std::to_string(expected[i]) + "\n");
            }
            ASSERT_EQ(call.log.size(), 1u) << call.stderrText;
            EXPECT_EQ(call.log[0].tag, "ZvFacLightInterface_qcom");
            EXPECT_EQ(call.log[0].priority, 'I');
            EXPECT_EQ(call.log[0].message, EntryLine(0, colour));
        }
    }
}

// The nodes are opened and written red, green, blue, one after the other
// (inotify reports the opens and writes on the sysfs attributes).
TEST(KernelLibrary, WritesRedThenGreenThenBlue)
{
    Library lib;
    ASSERT_NE(lib.setBrightness, nullptr) << dlerror();
    Leds leds(255);
    REQUIRE_LEDS(leds);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string names[8];
    for (const Channel c : zv_led::Channels) {
        const int wd = inotify_add_watch(fd, zv_led::NodePath(c), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE);
        ASSERT_GE(wd, 0) << zv_led::NodePath(c) << ": " << strerror(errno);
        ASSERT_LT(wd, 8);
        names[wd] = zv_led::ChannelName(c);
    }
    EXPECT_EQ(lib.setBrightness(0, 0x00102030), 0);
    std::string events;
    alignas(struct inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        for (ssize_t pos = 0; pos < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + pos);
            pos += static_cast<ssize_t>(sizeof(*event) + event->len);
            events += names[event->wd] + (event->mask & IN_OPEN ? " open" : "") +
                      (event->mask & IN_MODIFY ? " modify" : "") + (event->mask & IN_CLOSE_WRITE ? " close" : "") +
                      "\n";
        }
    }
    close(fd);
    EXPECT_EQ(events,
              "red open\nred modify\nred close\n"
              "green open\ngreen modify\ngreen close\n"
              "blue open\nblue modify\nblue close\n");
}

// Removed LEDs: their nodes no longer open (ENOENT); the others are still
// written, one error line per removed LED, the result counts them.
TEST(KernelLibrary, MissingLedsAreCountedAndTheOthersWritten)
{
    Library lib;
    ASSERT_NE(lib.setBrightness, nullptr) << dlerror();
    for (int mask = 0; mask < 8; ++mask) {  // bit i: channel i removed
        SCOPED_TRACE("removed mask " + std::to_string(mask));
        Leds leds(255);
        REQUIRE_LEDS(leds);
        const int expected[3] = {0x11, 0x22, 0x33};
        Preset(leds, expected);
        int removed = 0;
        for (int i = 0; i < 3; ++i) {
            if (mask & (1 << i)) {
                leds[zv_led::Channels[i]].Remove();
                ++removed;
                errno = 0;
                EXPECT_LT(open(zv_led::NodePath(zv_led::Channels[i]), O_RDWR | O_CLOEXEC), 0);
                EXPECT_EQ(errno, ENOENT);
            }
        }
        const Call call = Capture([&] { return lib.setBrightness(0, 0x00112233); });
        EXPECT_EQ(call.result, -removed);
        for (int i = 0; i < 3; ++i) {
            if (!(mask & (1 << i))) {
                EXPECT_EQ(leds[zv_led::Channels[i]].Drain(), std::vector<int>{expected[i]});
            }
        }
        ASSERT_EQ(call.log.size(), 1u + static_cast<size_t>(removed)) << call.stderrText;
        EXPECT_EQ(call.log[0].message, EntryLine(0, 0x00112233));
        for (int k = 1; k <= removed; ++k) {
            EXPECT_EQ(call.log[static_cast<size_t>(k)].priority, 'E');
            EXPECT_EQ(call.log[static_cast<size_t>(k)].message, "WriteLightsNode write fail, fd = -1\n");
        }
    }
}

// A bad light id and the always-on request touch no LED.
TEST(KernelLibrary, BadIdAndAlwaysonTouchNothing)
{
    Library lib;
    ASSERT_NE(lib.setBrightness, nullptr) << dlerror();
    ASSERT_NE(lib.setAlwayson, nullptr) << dlerror();
    Leds leds(255);
    REQUIRE_LEDS(leds);
    const Call bad = Capture([&] { return lib.setBrightness(1, 0x00FFFFFF); });
    EXPECT_EQ(bad.result, -1);
    ASSERT_EQ(bad.log.size(), 2u) << bad.stderrText;
    EXPECT_EQ(bad.log[1].priority, 'E');
    EXPECT_EQ(bad.log[1].message, "invalid lights id:1\n");
    const Call alwayson = Capture([&] { return lib.setAlwayson(3, 1); });
    EXPECT_EQ(alwayson.result, 0);
    ASSERT_EQ(alwayson.log.size(), 1u) << alwayson.stderrText;
    EXPECT_EQ(alwayson.log[0].message, "ZvSetLedAlwaysonStatus ledId = 3, status = 1\n");
    for (const Channel c : zv_led::Channels) {
        EXPECT_EQ(leds[c].Drain(), std::vector<int>{}) << zv_led::ChannelName(c);
        EXPECT_EQ(ReadNode(zv_led::NodePath(c)), "0\n");
    }
}

// No descriptor is left open by calls that succeed, fail or are refused.
TEST(KernelLibrary, LeavesNoDescriptorOpen)
{
    Library lib;
    ASSERT_NE(lib.setBrightness, nullptr) << dlerror();
    Leds leds(255);
    REQUIRE_LEDS(leds);
    const int before = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Capture([&] { return lib.setBrightness(0, i * 0x010101); }).result, 0);
    }
    leds.green.Remove();
    const int withGreenGone = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        Capture([&] { return lib.setBrightness(0, i); });
        Capture([&] { return lib.setBrightness(7, i); });
    }
    EXPECT_EQ(OpenDescriptors(), withGreenGone);
    EXPECT_EQ(withGreenGone, before - 1);  // only the removed LED's own descriptor
}

// ---------------------------------------------------------------- zv-light

zv_test::CliRun Tool(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"--library", ZV_LIGHT_LIBRARY};
    all.insert(all.end(), args.begin(), args.end());
    return zv_test::RunProgram(ZV_LIGHT_CLI, "", all, {"NO_COLOR"});
}

// Every colour form reaches the drivers as its three bytes.
TEST(KernelTool, EveryColourFormSetsTheLeds)
{
    Leds leds(255);
    REQUIRE_LEDS(leds);
    const struct Row {
        const char *colour;
        int red, green, blue;
    } rows[] = {
        {"#FF8000", 255, 128, 0}, {"0x00102030", 0x10, 0x20, 0x30}, {"0xFF0A0B0C", 10, 11, 12},
        {"1,2,3", 1, 2, 3},       {"16744448", 255, 128, 0},        {"-16777216", 0, 0, 0},
        {"Yellow", 255, 255, 0},  {"cyan", 0, 255, 255},            {"MAGENTA", 255, 0, 255},
        {"white", 255, 255, 255}, {"off", 0, 0, 0},                 {"blue", 0, 0, 255},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.colour);
        const int expected[3] = {row.red, row.green, row.blue};
        Preset(leds, expected);
        const zv_test::CliRun run = Tool({"set", row.colour});
        EXPECT_EQ(run.exitStatus, 0) << zv_test::Show(run);
        EXPECT_NE(run.out.find("= 0: all three channels written"), std::string::npos) << zv_test::Show(run);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(leds[zv_led::Channels[i]].Drain(), std::vector<int>{expected[i]})
                << zv_led::ChannelName(zv_led::Channels[i]);
        }
    }
}

// A bad colour: exit status 2, one line, and nothing reaches any LED.
TEST(KernelTool, BadColourWritesNothing)
{
    Leds leds(255);
    REQUIRE_LEDS(leds);
    for (const char *colour : {"purple", "256,0,0", "#12345", "0x123456789", "4294967296", ""}) {
        SCOPED_TRACE(colour);
        const zv_test::CliRun run = Tool({"set", colour});
        EXPECT_EQ(run.exitStatus, 2) << zv_test::Show(run);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("bad colour"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("ZvFacLightInterface_qcom"), std::string::npos) << "the library was called";
        for (const Channel c : zv_led::Channels) {
            EXPECT_EQ(leds[c].Drain(), std::vector<int>{}) << zv_led::ChannelName(c);
            EXPECT_EQ(ReadNode(zv_led::NodePath(c)), "0\n");
        }
    }
}

// A removed LED: exit status 1, the channel named with the reason, the
// others still set.
TEST(KernelTool, RemovedLedIsNamed)
{
    Leds leds(255);
    REQUIRE_LEDS(leds);
    leds.green.Remove();
    const zv_test::CliRun run = Tool({"set", "#112233"});
    EXPECT_EQ(run.exitStatus, 1) << zv_test::Show(run);
    EXPECT_NE(run.out.find("= -1: 1 of 3 channels failed"), std::string::npos) << zv_test::Show(run);
    EXPECT_NE(run.err.find("zv-light: green failed: /sys/class/leds/green/brightness: cannot open: "
                           "No such file or directory\n"),
              std::string::npos)
        << zv_test::Show(run);
    EXPECT_EQ(run.err.find("red failed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("blue failed"), std::string::npos) << run.err;
    EXPECT_EQ(leds.red.Drain(), std::vector<int>{0x11});
    EXPECT_EQ(leds.blue.Drain(), std::vector<int>{0x33});

    const zv_test::CliRun json = Tool({"--json", "set", "#112233"});
    EXPECT_EQ(json.exitStatus, 1) << zv_test::Show(json);
    EXPECT_NE(json.out.find("\"result\": -1, \"ok\": false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"failed\": [{\"channel\": \"green\", \"path\": \"/sys/class/leds/green/brightness\", "
                            "\"reason\": \"cannot open: No such file or directory\"}]"),
              std::string::npos)
        << json.out;
}

// get and list read back what the kernel holds, including a maximum other
// than 255 and an LED the library does not drive.
TEST(KernelTool, GetAndListReadTheKernel)
{
    Leds leds(1000);
    REQUIRE_LEDS(leds);
    Uled other("zv::extra", 7);
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_EQ(Tool({"set", "255,128,0"}).exitStatus, 0);
    WriteNode("/sys/class/leds/zv::extra/brightness", "9\n");  // clamped to 7

    const zv_test::CliRun get = Tool({"get"});
    EXPECT_EQ(get.exitStatus, 0) << zv_test::Show(get);
    EXPECT_EQ(get.out,
              "LED    BRIGHTNESS    MAX  NODE\n"
              "red           255   1000  /sys/class/leds/red/brightness\n"
              "green         128   1000  /sys/class/leds/green/brightness\n"
              "blue            0   1000  /sys/class/leds/blue/brightness\n");
    const zv_test::CliRun getJson = Tool({"status", "--json"});
    EXPECT_EQ(getJson.exitStatus, 0) << zv_test::Show(getJson);
    EXPECT_NE(getJson.out.find("{\"name\": \"green\", \"channel\": \"green\", \"path\": "
                               "\"/sys/class/leds/green/brightness\", \"brightness\": 128, \"max_brightness\": "
                               "1000, \"error\": null}"),
              std::string::npos)
        << getJson.out;

    EXPECT_EQ(Tool({"-m", "get"}).out, "red,leds,255,26%,1000\ngreen,leds,128,13%,1000\nblue,leds,0,0%,1000\n");

    const zv_test::CliRun list = Tool({"list"});
    EXPECT_EQ(list.exitStatus, 0) << zv_test::Show(list);
    for (const char *line : {"LED        BRIGHTNESS    MAX  DRIVEN  NODE\n",
                             "red               255   1000  *       /sys/class/leds/red/brightness\n",
                             "zv::extra           7      7          /sys/class/leds/zv::extra/brightness\n"}) {
        EXPECT_NE(list.out.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << list.out;
    }
    const zv_test::CliRun listJson = Tool({"list", "--json"});
    EXPECT_NE(listJson.out.find("{\"name\": \"zv::extra\", \"channel\": null, \"path\": "
                                "\"/sys/class/leds/zv::extra/brightness\", \"brightness\": 7, "
                                "\"max_brightness\": 7, \"error\": null}"),
              std::string::npos)
        << listJson.out;

    leds.blue.Remove();
    const zv_test::CliRun gone = Tool({"get"});
    EXPECT_EQ(gone.exitStatus, 1) << zv_test::Show(gone);
    EXPECT_NE(gone.out.find("blue            -      -  cannot open /sys/class/leds/blue/brightness: No such file or "
                            "directory\n"),
              std::string::npos)
        << gone.out;
    // list shows the removed channel too, and fails as get does.
    const zv_test::CliRun listGone = Tool({"list"});
    EXPECT_EQ(listGone.exitStatus, 1) << zv_test::Show(listGone);
    EXPECT_NE(listGone.out.find("blue                -      -  *       cannot open /sys/class/leds/blue/brightness: No "
                                "such file or directory\n"),
              std::string::npos)
        << listGone.out;
    const zv_test::CliRun quiet = Tool({"-q", "get"});
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "zv-light: blue: cannot open /sys/class/leds/blue/brightness: No such file or directory\n");
}

// A root process without CAP_SYS_ADMIN, on a kernel that allows no user
// namespace: --simulate says what it takes instead of "run as root".
TEST(KernelTool, SimulateRefusedNamesTheCapability)
{
    const char *limit = "/proc/sys/user/max_user_namespaces";
    const std::string saved = ReadNode(limit);
    ASSERT_EQ(saved.rfind("error", 0), std::string::npos) << limit << ": " << saved;
    WriteNode(limit, "0\n");
    const zv_test::CliRun run = zv_test::RunProgram(
        ZV_LIGHT_CLI, "", {"--library", ZV_LIGHT_LIBRARY, "--simulate", "get"}, {}, false,
        [] { prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0); });
    WriteNode(limit, saved);
    EXPECT_EQ(run.exitStatus, 2) << zv_test::Show(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("zv-light: --simulate needs a private mount namespace, which was refused "
                           "(unshare(CLONE_NEWNS): Operation not permitted; "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("): it takes CAP_SYS_ADMIN (root), or user namespaces enabled for this user"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("run as root"), std::string::npos) << run.err;
}

}  // namespace
