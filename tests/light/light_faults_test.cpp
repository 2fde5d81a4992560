// SPDX-License-Identifier: Apache-2.0
// Faults of the LED nodes beyond a missing node, a directory in its place, a
// read-only node and /dev/full (tests/light/light_test.cpp has those): a read-only
// mount over a device's directory, a missing device directory, a symbolic
// link loop, a dangling symbolic link, a socket in the node's place, a file
// size limit that makes writes short, no descriptor left to open, and a
// process that has closed its standard descriptors.
//
// Each case runs in a forked child on a simulated LED tree
// (tests/support/led_tree.h), breaks the tree in one way, sets the colour 0x00FF8000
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
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "led_tree.h"
#include "tree_outcome.h"
#include "zv_light.h"

namespace {
std::atomic<bool> g_refuseReservation{false};
std::atomic<int> g_refusedPlaceholders{0};
}  // namespace

// Every call of open() in this program, the library's included, binds to this
// definition, which passes it on to the kernel. While armed, it refuses opens
// of "/" with O_PATH (the library's placeholders for closed standard
// descriptors), as a process out of descriptors would.
extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned int));
        va_end(args);
    }
    if (g_refuseReservation && (flags & O_PATH) != 0 && std::strcmp(path, "/") == 0) {
        g_refusedPlaceholders.fetch_add(1);
        errno = EMFILE;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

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

// The first descriptor from 0 to 1023 other than `except` whose link in
// /proc/self/fd names `path`, or -1. It goes by path and touches no
// descriptor itself, so it races with no other thread's open or close (under
// TSan either).
int DescriptorNaming(const char *path, int except)
{
    for (int fd = 0; fd < 1024; ++fd) {
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        char target[256];
        const ssize_t n = readlink(link.c_str(), target, sizeof target);
        if (fd != except && n >= 0 && std::string(target, static_cast<size_t>(n)) == path) {
            return fd;
        }
    }
    return -1;
}

// The open flags of descriptor `fd` from /proc/self/fdinfo (O_CLOEXEC among
// them when the descriptor is close-on-exec), or -1.
long DescriptorFlags(int fd)
{
    const std::string info = zv_led::InspectNode(("/proc/self/fdinfo/" + std::to_string(fd)).c_str()).contents;
    const size_t at = info.find("flags:");
    return at == std::string::npos ? -1 : std::strtol(info.c_str() + at + 6, nullptr, 8);
}

void CloseStandardDescriptors()
{
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
}

// A process that has closed descriptors 0 to 2 and calls the library from
// many threads: liblog writes each log line to descriptor 2 by number, so a
// node opened there would take in other threads' log lines. Every node holds
// exactly its own text afterwards, and no descriptor is left open on a node.
TEST(LightFaults, ClosedStandardDescriptorsTakeNoLogText)
{
    constexpr int Threads = 8;
    constexpr int CallsPerThread = 300;
    const Outcome outcome = zv_led::RunInLedTree(TreeLayout(), [&](Report &report) {
        report["setup"] = "";
        CloseStandardDescriptors();
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < CallsPerThread; ++i) {
                    if (ZvSetLightBrightness(0, Colour) != 0) {
                        failed.fetch_add(1);
                    }
                }
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        report["failed calls"] = std::to_string(failed.load());
        RecordNodes(report);
        std::string onNode;
        for (Channel c : Channels) {
            const int fd = DescriptorNaming(zv_led::NodePath(c), -1);
            if (fd >= 0) {
                onNode += std::string(zv_led::ChannelName(c)) + " on " + std::to_string(fd) + " ";
            }
        }
        report["descriptors on nodes"] = onNode;
    });
    REQUIRE_RAN(outcome);
    const Report &r = outcome.report;
    EXPECT_EQ(r.at("failed calls"), "0");
    for (int i = 0; i < 3; ++i) {
        const std::string n = zv_led::ChannelName(Channels[i]);
        EXPECT_EQ(r.at(n).size(), std::strlen(Texts[i])) << n << " holds " << r.at(n).size() << " bytes";
        EXPECT_EQ(zv_led::Escape(r.at(n).substr(0, 200)), zv_led::Escape(Texts[i])) << n;
    }
    EXPECT_EQ(r.at("descriptors on nodes"), "");
}

// The red node is a FIFO whose buffer the test has filled, so the library's
// write blocks with the node open, in a child whose descriptors 0 to 2 are
// closed (the lowest free number would be 0). While the write waits, its
// descriptor is found by its /proc/self/fd link (the same one on two looks
// 20 ms apart, so not a passing moment) and its flags are read from fdinfo.
// `refuseReservation` makes the library's placeholder opens fail. `closed`
// lists the standard descriptors closed before the call; the lowest free
// descriptor then, which open would hand the node, is reported too.
Outcome RunBlockedRedWrite(bool refuseReservation, const std::vector<int> &closed = {0, 1, 2})
{
    return zv_led::RunInLedTree(TreeLayout(), [&](Report &report) {
        const char *red = zv_led::NodePath(zv_led::Channel::Red);
        if (unlink(red) != 0 || mkfifo(red, 0644) != 0) {
            report["setup"] = Failed("mkfifo");
            return;
        }
        // Kept above the standard descriptors, which are closed below.
        const int opened = open(red, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        const int holder = opened < 0 ? -1 : fcntl(opened, F_DUPFD_CLOEXEC, 3);
        if (opened >= 0) {
            close(opened);
        }
        if (holder < 0) {
            report["setup"] = Failed("opening the FIFO");
            return;
        }
        // Fill the FIFO's buffer to the last byte: the library's write of
        // "255\n" then waits for room.
        std::string filler(4096, 'x');
        size_t filled = 0;
        for (size_t chunk = filler.size(); chunk > 0; chunk /= 2) {
            ssize_t n = 0;
            while ((n = write(holder, filler.data(), chunk)) > 0) {
                filled += static_cast<size_t>(n);
            }
        }
        report["setup"] = "";
        for (int fd : closed) {
            close(fd);
        }
        const int lowest = fcntl(holder, F_DUPFD, 0);
        if (lowest >= 0) {
            close(lowest);
        }
        report["lowest free"] = std::to_string(lowest);
        g_refuseReservation = refuseReservation;

        std::atomic<int> result{1};
        std::thread caller([&] { result = ZvSetLightBrightness(0, Colour); });
        int seen = -1;
        long flags = -1;
        for (int wait = 0; wait < 1500 && seen < 0; ++wait) {
            const int first = DescriptorNaming(red, holder);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (first >= 0 && DescriptorNaming(red, holder) == first) {
                seen = first;
                flags = DescriptorFlags(seen);
            }
        }
        // Drain the FIFO until the caller is done; the text it wrote comes
        // after the filler.
        std::string drained;
        char buf[4096];
        for (;;) {
            const bool done = result.load() != 1;
            ssize_t n = 0;
            while ((n = read(holder, buf, sizeof buf)) > 0) {
                drained.append(buf, static_cast<size_t>(n));
            }
            if (done) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        caller.join();
        g_refuseReservation = false;
        report["refused placeholders"] = std::to_string(g_refusedPlaceholders.load());
        report["result"] = std::to_string(result.load());
        report["descriptor"] = seen < 0 ? "not seen" : std::to_string(seen);
        report["close-on-exec"] = flags < 0 ? "unknown" : (flags & O_CLOEXEC) ? "yes" : "no";
        report["red"] = drained.size() >= filled ? drained.substr(filled) : "short: " + std::to_string(drained.size());
        report["green"] = zv_led::InspectNode(zv_led::NodePath(zv_led::Channel::Green)).contents;
        report["blue"] = zv_led::InspectNode(zv_led::NodePath(zv_led::Channel::Blue)).contents;
    });
}

void ExpectWriteAboveStandardDescriptors(const Report &r)
{
    ASSERT_NE(r.at("descriptor"), "not seen") << "the library's write did not wait on the full FIFO";
    EXPECT_GE(std::stoi(r.at("descriptor")), 3);
    EXPECT_EQ(r.at("close-on-exec"), "yes");
    EXPECT_EQ(r.at("result"), "0");
    EXPECT_EQ(zv_led::Escape(r.at("red")), zv_led::Escape(Texts[0]));
    EXPECT_EQ(zv_led::Escape(r.at("green")), zv_led::Escape(Texts[1]));
    EXPECT_EQ(zv_led::Escape(r.at("blue")), zv_led::Escape(Texts[2]));
}

// The node's descriptor lies above the standard ones and is close-on-exec,
// so a concurrent fork and exec cannot carry the node into another program.
TEST(LightFaults, NodeDescriptorIsCloseOnExecAboveStandardOnes)
{
    const Outcome outcome = RunBlockedRedWrite(false);
    REQUIRE_RAN(outcome);
    ExpectWriteAboveStandardDescriptors(outcome.report);
}

// The placeholders for the closed standard descriptors cannot be opened, so
// open hands the node the lowest closed one: the library moves it above 2
// (still close-on-exec) before writing. Standard error alone closed puts the
// node on 2 itself, where liblog would write its lines; with standard output
// closed too it lands on 1, with all three on 0, and with none closed on 3 or
// above, where it stays.
TEST(LightFaults, NodeMovedOffStandardDescriptorWithoutPlaceholders)
{
    const struct {
        std::vector<int> closed;
        int lowestFree;  // -1: above the standard descriptors
    } rows[] = {
        {{0, 1, 2}, 0},
        {{1, 2}, 1},
        {{2}, 2},
        {{}, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("lowest free descriptor " + std::to_string(row.lowestFree));
        const Outcome outcome = RunBlockedRedWrite(true, row.closed);
        REQUIRE_RAN(outcome);
        const Report &r = outcome.report;
        if (row.lowestFree >= 0) {
            EXPECT_EQ(r.at("lowest free"), std::to_string(row.lowestFree));
            EXPECT_NE(r.at("refused placeholders"), "0") << "the library opened no placeholder";
        } else {
            EXPECT_GT(std::stoi(r.at("lowest free")), 2);
        }
        ExpectWriteAboveStandardDescriptors(r);
    }
}

}  // namespace
