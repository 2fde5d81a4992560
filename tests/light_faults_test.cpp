// Faults of the LED nodes beyond a missing node, a directory in its place, a
// read-only node and /dev/full (tests/light_test.cpp has those): a read-only
// mount over a device's directory, a missing device directory, a symbolic
// link loop, a dangling symbolic link, a socket in the node's place, a file
// size limit that makes writes short, and no descriptor left to open.
//
// Each case runs in a forked child on a simulated LED tree
// (tests/led_tree.h), breaks the tree in one way, sets the colour 0x00FF8000
// and reports the result, every node's state and the log. A node that
// cannot be opened counts -1 and logs one error line with the failed open
// result; a short write counts -1 silently; the other channels are still
// written; nothing crashes and nothing is created.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "led_tree.h"
#include "tree_outcome.h"
#include "zv_light.h"

namespace {

using zv_led::Channel;
using zv_led::LogRecord;
using zv_led::NodeKind;
using zv_led::Outcome;
using zv_led::Report;
using zv_led::TreeLayout;

constexpr const char *Tag = "ZvFacLightInterface_qcom";
const Channel Channels[] = {Channel::Red, Channel::Green, Channel::Blue};
constexpr int Colour = 0x00FF8000;
const char *const Texts[] = {"255\n", "128\n", "0\n"};

std::string DirOf(const char *path)
{
    const std::string p = path;
    return p.substr(0, p.rfind('/'));
}

std::string Failed(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Ways to break one channel's node; each returns "" or what went wrong.
enum class Fault {
    ReadOnlyDirectory,  // the device directory bind-mounted read-only: open fails (EROFS)
    NoDeviceDirectory,  // the whole device directory is gone (ENOENT)
    SymlinkLoop,        // the node is a symbolic link to itself (ELOOP)
    DanglingSymlink,    // the node is a symbolic link to a missing file (ENOENT, nothing created)
    Socket,             // a Unix socket in the node's place (ENXIO)
};

const char *FaultName(Fault f)
{
    switch (f) {
    case Fault::ReadOnlyDirectory: return "read-only mount over the directory";
    case Fault::NoDeviceDirectory: return "device directory missing";
    case Fault::SymlinkLoop: return "symbolic link loop";
    case Fault::DanglingSymlink: return "dangling symbolic link";
    case Fault::Socket: return "socket";
    }
    return "?";
}

std::string DanglingTarget(Channel c)
{
    return DirOf(zv_led::NodePath(c)) + "/nowhere";
}

std::string Break(Fault f, Channel c)
{
    const char *node = zv_led::NodePath(c);
    const std::string dir = DirOf(node);
    switch (f) {
    case Fault::ReadOnlyDirectory:
        if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return Failed("bind mount");
        }
        if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            return Failed("read-only remount");
        }
        return "";
    case Fault::NoDeviceDirectory:
        if (unlink(node) != 0 || rmdir(dir.c_str()) != 0) {
            return Failed("removing the device directory");
        }
        return "";
    case Fault::SymlinkLoop:
        if (unlink(node) != 0 || symlink(node, node) != 0) {
            return Failed("symlink loop");
        }
        return "";
    case Fault::DanglingSymlink:
        if (unlink(node) != 0 || symlink(DanglingTarget(c).c_str(), node) != 0) {
            return Failed("dangling symlink");
        }
        return "";
    case Fault::Socket: {
        if (unlink(node) != 0) {
            return Failed("unlink");
        }
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, node, sizeof addr.sun_path - 1);
        if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            return Failed("socket");
        }
        return "";  // the socket stays open for the rest of the child
    }
    }
    return "unknown fault";
}

// Records each node: "<name>.kind" (file, missing, directory, link, socket,
// other) and "<name>" (a regular file's contents).
void RecordNodes(Report &report)
{
    for (Channel c : Channels) {
        const std::string name = zv_led::ChannelName(c);
        struct stat st {};
        std::string kind = "missing";
        if (lstat(zv_led::NodePath(c), &st) == 0) {
            kind = S_ISREG(st.st_mode)    ? "file"
                   : S_ISDIR(st.st_mode)  ? "directory"
                   : S_ISLNK(st.st_mode)  ? "link"
                   : S_ISSOCK(st.st_mode) ? "socket"
                                          : "other";
        }
        report[name + ".kind"] = kind;
        report[name] = zv_led::InspectNode(zv_led::NodePath(c)).contents;
        report[name + ".dangling"] = access(DanglingTarget(c).c_str(), F_OK) == 0 ? "created" : "absent";
    }
}

// Runs the light call between `before` and `after` (both in the child), with
// the library's log captured through a pipe, so that limits set by `before`
// on regular files do not reach the log; the log goes on to stderr after.
Outcome RunFaulted(const TreeLayout &layout, const std::function<std::string()> &before,
                   const std::function<void()> &after)
{
    return zv_led::RunInLedTree(layout, [&](Report &report) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            report["setup"] = Failed("pipe");
            return;
        }
        const int savedErr = dup(STDERR_FILENO);
        report["setup"] = before();
        if (!report["setup"].empty()) {
            return;
        }
        dup2(pipeFds[1], STDERR_FILENO);
        const int result = ZvSetLightBrightness(0, Colour);
        dup2(savedErr, STDERR_FILENO);
        close(pipeFds[1]);
        after();
        std::string log;
        char buf[4096];
        ssize_t n = 0;
        while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
            log.append(buf, static_cast<size_t>(n));
        }
        close(pipeFds[0]);
        if (write(STDERR_FILENO, log.data(), log.size()) < 0) {
            report["setup"] = Failed("passing the log on");
        }
        report["result"] = std::to_string(result);
        RecordNodes(report);
    });
}

// The child must have run and set up its fault without a complaint.
#define REQUIRE_RAN(outcome) REQUIRE_TREE_RAN(outcome, "setup", "", "")

LogRecord Entry()
{
    return {Tag, 'I', "ZvSetLightBrightness light = 0, brightness = " + std::to_string(Colour) + "\n"};
}
const LogRecord OpenFailed{Tag, 'E', "WriteLightsNode write fail, fd = -1\n"};

void ExpectLog(const std::string &stderrText, const std::vector<LogRecord> &want)
{
    const std::vector<LogRecord> got = zv_led::ParseLog(stderrText);
    ASSERT_EQ(got.size(), want.size()) << "raw log:\n" << stderrText;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].tag, want[i].tag) << i;
        EXPECT_EQ(got[i].priority, want[i].priority) << i;
        EXPECT_EQ(zv_led::Escape(got[i].message), zv_led::Escape(want[i].message)) << i;
    }
}

// One channel broken in each way, the other two intact.
TEST(LightFaults, OneBrokenChannelOthersStillWritten)
{
    const Fault faults[] = {Fault::ReadOnlyDirectory, Fault::NoDeviceDirectory, Fault::SymlinkLoop,
                            Fault::DanglingSymlink, Fault::Socket};
    const char *const brokenKind[] = {"file", "missing", "link", "link", "socket"};
    for (size_t f = 0; f < sizeof faults / sizeof faults[0]; ++f) {
        for (int broken = 0; broken < 3; ++broken) {
            const std::string name = zv_led::ChannelName(Channels[broken]);
            SCOPED_TRACE(std::string(FaultName(faults[f])) + " at " + name);
            const Outcome outcome =
                RunFaulted(TreeLayout(), [&] { return Break(faults[f], Channels[broken]); }, [] {});
            REQUIRE_RAN(outcome);
            const Report &r = outcome.report;
            EXPECT_EQ(r.at("result"), "-1");
            for (int i = 0; i < 3; ++i) {
                const std::string n = zv_led::ChannelName(Channels[i]);
                if (i == broken) {
                    EXPECT_EQ(r.at(n + ".kind"), brokenKind[f]) << n;
                    EXPECT_EQ(r.at(n), "") << n;
                } else {
                    EXPECT_EQ(r.at(n + ".kind"), "file") << n;
                    EXPECT_EQ(zv_led::Escape(r.at(n)), zv_led::Escape(Texts[i])) << n;
                }
                EXPECT_EQ(r.at(n + ".dangling"), "absent") << n << ": open created a file";
            }
            ExpectLog(outcome.stderrText, {Entry(), OpenFailed});
        }
    }
}

// Every channel broken, each in a different way: three error lines, -3.
TEST(LightFaults, EveryChannelBrokenDifferently)
{
    const Outcome outcome = RunFaulted(
        TreeLayout(),
        [] {
            std::string e = Break(Fault::ReadOnlyDirectory, Channel::Red);
            e += Break(Fault::Socket, Channel::Green);
            e += Break(Fault::SymlinkLoop, Channel::Blue);
            return e;
        },
        [] {});
    REQUIRE_RAN(outcome);
    EXPECT_EQ(outcome.report.at("result"), "-3");
    ExpectLog(outcome.stderrText, {Entry(), OpenFailed, OpenFailed, OpenFailed});
}

// A file size limit of 2 bytes: "255\n" and "128\n" are written short (2 of
// 4 bytes) and count -1 each without a log line; "0\n" fits and counts 0.
TEST(LightFaults, ShortWritesCountSilently)
{
    rlimit saved{};
    const Outcome outcome = RunFaulted(
        TreeLayout(),
        [&] {
            signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = 2;
            return setrlimit(RLIMIT_FSIZE, &small) == 0 ? std::string() : Failed("RLIMIT_FSIZE");
        },
        [&] { setrlimit(RLIMIT_FSIZE, &saved); });
    REQUIRE_RAN(outcome);
    const Report &r = outcome.report;
    EXPECT_EQ(r.at("result"), "-2");
    EXPECT_EQ(zv_led::Escape(r.at("red")), "25");
    EXPECT_EQ(zv_led::Escape(r.at("green")), "12");
    EXPECT_EQ(zv_led::Escape(r.at("blue")), "0\\n");
    ExpectLog(outcome.stderrText, {Entry()});
}

// No descriptor left: every open fails (EMFILE); three error lines, -3.
TEST(LightFaults, NoDescriptorLeft)
{
    rlimit saved{};
    const Outcome outcome = RunFaulted(
        TreeLayout(),
        [&] {
            getrlimit(RLIMIT_NOFILE, &saved);
            const int lowest = dup(0);  // the lowest free descriptor
            if (lowest < 0) {
                return Failed("dup");
            }
            close(lowest);
            rlimit none = saved;
            none.rlim_cur = static_cast<rlim_t>(lowest);
            return setrlimit(RLIMIT_NOFILE, &none) == 0 ? std::string() : Failed("RLIMIT_NOFILE");
        },
        [&] { setrlimit(RLIMIT_NOFILE, &saved); });
    REQUIRE_RAN(outcome);
    const Report &r = outcome.report;
    EXPECT_EQ(r.at("result"), "-3");
    for (Channel c : Channels) {
        EXPECT_EQ(r.at(zv_led::ChannelName(c)), "") << zv_led::ChannelName(c);
    }
    ExpectLog(outcome.stderrText, {Entry(), OpenFailed, OpenFailed, OpenFailed});
}

}  // namespace
