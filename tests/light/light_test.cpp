// SPDX-License-Identifier: Apache-2.0
// The light interface of the shipped library, run unchanged against a
// simulated LED tree in a private mount namespace (tests/support/led_tree.h). Each
// case runs in a forked child; the parent checks the child's report: the
// result, what each node holds, the order in which the nodes were opened and
// written (inotify), and the log lines the host liblog wrote to stderr.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// The child must have run and watched the tree with inotify.
#define REQUIRE_RAN(outcome) REQUIRE_TREE_RAN(outcome, "watch", "1", "inotify watch of the tree failed")

std::string Join(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items) {
        out += item;
        out += '\n';
    }
    return out;
}

// Records every node's state into the report under "<name>.exists",
// "<name>.regular" and "<name>".
void RecordNodes(Report &report)
{
    const struct {
        const char *name;
        const char *path;
    } nodes[] = {{"red", zv_led::NodePath(zv_led::Channel::Red)},
                 {"green", zv_led::NodePath(zv_led::Channel::Green)},
                 {"blue", zv_led::NodePath(zv_led::Channel::Blue)},
                 {"alwayson", zv_led::AlwaysonNode}};
    for (const auto &node : nodes) {
        const zv_led::NodeState state = zv_led::InspectNode(node.path);
        report[std::string(node.name) + ".exists"] = state.exists ? "1" : "0";
        report[std::string(node.name) + ".regular"] = state.regular ? "1" : "0";
        report[node.name] = state.contents;
    }
}

// Runs `call` (which returns the library's result) in a fresh tree of
// `layout` under an inotify watch and records everything it left behind.
template <typename Call>
Outcome RunCall(const TreeLayout &layout, Call call)
{
    return zv_led::RunInLedTree(layout, [call](Report &report) {
        zv_led::TreeWatch watch;
        report["watch"] = watch.ok() ? "1" : "0";
        report["result"] = std::to_string(call());
        report["events"] = Join(watch.Drain());
        RecordNodes(report);
    });
}

Outcome CallBrightness(const TreeLayout &layout, int light, int brightness)
{
    return RunCall(layout, [light, brightness] { return ZvSetLightBrightness(light, brightness); });
}

// The inotify events of one complete node write.
std::string NodeWritten(const char *channel)
{
    const std::string c = channel;
    return c + " open\n" + c + " modify\n" + c + " close_write\n";
}

std::string Describe(const std::vector<LogRecord> &records)
{
    std::ostringstream out;
    for (const LogRecord &r : records) {
        out << "  [" << r.tag << "] " << r.priority << " \"" << zv_led::Escape(r.message) << "\"\n";
    }
    return out.str();
}

// The log lines must be exactly `expected`: tag, priority letter, message.
void ExpectLog(const std::string &stderrText, const std::vector<LogRecord> &expected)
{
    const std::vector<LogRecord> actual = zv_led::ParseLog(stderrText);
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i) {
        same = actual[i].tag == expected[i].tag && actual[i].priority == expected[i].priority &&
               actual[i].message == expected[i].message;
    }
    EXPECT_TRUE(same) << "log lines:\n"
                      << Describe(actual) << "expected:\n"
                      << Describe(expected) << "raw stderr:\n"
                      << stderrText;
}

LogRecord Info(const std::string &message)
{
    return LogRecord{Tag, 'I', message};
}

LogRecord Error(const std::string &message)
{
    return LogRecord{Tag, 'E', message};
}

LogRecord BrightnessEntry(int light, int brightness)
{
    return Info("ZvSetLightBrightness light = " + std::to_string(light) +
                ", brightness = " + std::to_string(brightness) + "\n");
}

const LogRecord OpenFailed = Error("WriteLightsNode write fail, fd = -1\n");

// The parser the checks rely on: records, priorities and a message's own
// line feeds survive, other text does not become a record.
TEST(LightLogParser, SplitsHostLiblogOutput)
{
    const std::string text =
        "ZvFacLightInterface_qcom I 12-22 14:57:07 10169 10169 A light = 0\n\n"
        "ZvFacLightInterface_qcom E 12-22 14:57:07   101   102 no line feed\n"
        "T W 01-02 03:04:05 1 2 two\nlines\n\n";
    const std::vector<LogRecord> records = zv_led::ParseLog(text);
    ASSERT_EQ(records.size(), 3u) << Describe(records);
    EXPECT_EQ(records[0].message, "A light = 0\n");
    EXPECT_EQ(records[1].priority, 'E');
    EXPECT_EQ(records[1].message, "no line feed");
    EXPECT_EQ(records[2].tag, "T");
    EXPECT_EQ(records[2].message, "two\nlines\n");
    EXPECT_TRUE(zv_led::ParseLog("not a log line\n").empty());
}

// Node texts and their order for colours across the value range: the top
// byte never reaches a node, the whole value reaches the log line.
TEST(LightBrightness, WritesEachByteAsDecimalTextInOrder)
{
    const struct Row {
        unsigned int colour;
        const char *red;
        const char *green;
        const char *blue;
        const char *logged;
    } rows[] = {
        {0x00FF8000u, "255\n", "128\n", "0\n", "16744448"},
        {0xFF000000u, "0\n", "0\n", "0\n", "-16777216"},
        {0x00000000u, "0\n", "0\n", "0\n", "0"},
        {0x00FFFFFFu, "255\n", "255\n", "255\n", "16777215"},
        {0xFFFFFFFFu, "255\n", "255\n", "255\n", "-1"},
        {0x80000000u, "0\n", "0\n", "0\n", "-2147483648"},
        {0x7F010203u, "1\n", "2\n", "3\n", "2130772483"},
        {0x12345678u, "52\n", "86\n", "120\n", "305419896"},
        {0xAB0A0B0Cu, "10\n", "11\n", "12\n", "-1425405172"},
        {0x0009630Au, "9\n", "99\n", "10\n", "615178"},
    };
    for (const Row &row : rows) {
        char name[16];
        snprintf(name, sizeof(name), "0x%08X", row.colour);
        SCOPED_TRACE(name);
        const int colour = static_cast<int>(row.colour);
        const Outcome outcome = CallBrightness(TreeLayout(), 0, colour);
        REQUIRE_RAN(outcome);
        const Report &r = outcome.report;
        EXPECT_EQ(r.at("result"), "0");
        EXPECT_EQ(r.at("red"), row.red);
        EXPECT_EQ(r.at("green"), row.green);
        EXPECT_EQ(r.at("blue"), row.blue);
        // Red, then green, then blue, each opened, written and closed before the next.
        EXPECT_EQ(r.at("events"), NodeWritten("red") + NodeWritten("green") + NodeWritten("blue"));
        EXPECT_EQ(r.at("alwayson"), "");
        ExpectLog(outcome.stderrText,
                  {Info(std::string("ZvSetLightBrightness light = 0, brightness = ") + row.logged + "\n")});
    }
}

// Any light id but 0: the entry line, one error line, -1, no node opened.
TEST(LightBrightness, RejectsLightIdsOtherThanZero)
{
    for (const int light : {1, -1, 2, 255, INT_MAX, INT_MIN}) {
        SCOPED_TRACE("light " + std::to_string(light));
        const Outcome outcome = CallBrightness(TreeLayout(), light, 0x00FF8000);
        REQUIRE_RAN(outcome);
        const Report &r = outcome.report;
        EXPECT_EQ(r.at("result"), "-1");
        EXPECT_EQ(r.at("events"), "");
        for (const char *node : {"red", "green", "blue", "alwayson"}) {
            EXPECT_EQ(r.at(node), "") << node;
        }
        ExpectLog(outcome.stderrText, {BrightnessEntry(light, 0x00FF8000),
                                       Error("invalid lights id:" + std::to_string(light) + "\n")});
    }
}

// Nodes that cannot be opened (missing, a directory, a read-only mount) and
// nodes that open but take no write (/dev/full): every channel is still
// attempted in order, an open failure logs one line with the negative open
// result, a failed write counts silently, nothing is created.
TEST(LightBrightness, CountsEveryFailedChannel)
{
    const NodeKind F = NodeKind::File;
    const NodeKind M = NodeKind::Missing;
    const NodeKind D = NodeKind::Directory;
    const NodeKind R = NodeKind::ReadOnly;
    const NodeKind Full = NodeKind::DevFull;
    const struct Row {
        const char *name;
        NodeKind red, green, blue;
        int result;
    } rows[] = {
        {"red missing", M, F, F, -1},
        {"green missing", F, M, F, -1},
        {"blue missing", F, F, M, -1},
        {"red and blue missing", M, F, M, -2},
        {"all three missing", M, M, M, -3},
        {"green a directory", F, D, F, -1},
        {"red read-only", R, F, F, -1},
        {"red /dev/full", Full, F, F, -1},
        {"green /dev/full", F, Full, F, -1},
        {"blue /dev/full", F, F, Full, -1},
        {"all three /dev/full", Full, Full, Full, -3},
        {"one of each failure", M, Full, D, -3},
    };
    const int colour = 0x00FF8000;
    const char *const texts[] = {"255\n", "128\n", "0\n"};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TreeLayout layout;
        layout.red = row.red;
        layout.green = row.green;
        layout.blue = row.blue;
        const Outcome outcome = CallBrightness(layout, 0, colour);
        REQUIRE_RAN(outcome);
        const Report &r = outcome.report;
        EXPECT_EQ(r.at("result"), std::to_string(row.result));

        std::vector<LogRecord> log = {BrightnessEntry(0, colour)};
        std::string events;
        for (int i = 0; i < 3; ++i) {
            const Channel channel = Channels[i];
            const std::string name = zv_led::ChannelName(channel);
            switch (layout[channel]) {
            case NodeKind::File:
                EXPECT_EQ(r.at(name), texts[i]) << name;
                events += NodeWritten(name.c_str());
                break;
            case NodeKind::Missing:
                EXPECT_EQ(r.at(name + ".exists"), "0") << name << " was created";
                log.push_back(OpenFailed);
                break;
            case NodeKind::Directory:
                EXPECT_EQ(r.at(name + ".regular"), "0") << name;
                log.push_back(OpenFailed);
                break;
            case NodeKind::ReadOnly:
                EXPECT_EQ(r.at(name), "") << name;
                log.push_back(OpenFailed);
                break;
            case NodeKind::DevFull:
                // The bind mount hides the node from the directory's watch.
                EXPECT_EQ(r.at(name + ".regular"), "0") << name;
                break;
            }
        }
        EXPECT_EQ(r.at("events"), events);
        ExpectLog(outcome.stderrText, log);
    }
}

// The always-on request only logs: one info line, 0, no node opened.
TEST(LightAlwayson, LogsAndTouchesNoNode)
{
    const struct Row {
        int ledId;
        int status;
    } rows[] = {{0, 0}, {1, 1}, {-1, 255}, {7, -3}, {INT_MIN, INT_MAX}};
    for (const Row &row : rows) {
        const std::string call = std::to_string(row.ledId) + ", " + std::to_string(row.status);
        SCOPED_TRACE(call);
        const Outcome outcome =
            RunCall(TreeLayout(), [row] { return ZvSetLedAlwaysonStatus(row.ledId, row.status); });
        REQUIRE_RAN(outcome);
        const Report &r = outcome.report;
        EXPECT_EQ(r.at("result"), "0");
        EXPECT_EQ(r.at("events"), "");
        for (const char *node : {"red", "green", "blue", "alwayson"}) {
            EXPECT_EQ(r.at(node), "") << node;
        }
        ExpectLog(outcome.stderrText, {Info("ZvSetLedAlwaysonStatus ledId = " + std::to_string(row.ledId) +
                                            ", status = " + std::to_string(row.status) + "\n")});
    }
}

// Many threads setting different colours at once: no crash, every call
// succeeds, each node ends with one complete value that some call wrote
// (all texts have the same length, so a torn or mixed write would show),
// and every log line comes out whole.
TEST(LightBrightness, ConcurrentCallsLeaveCompleteValues)
{
    constexpr int Threads = 8;
    constexpr int CallsPerThread = 200;
    auto colourOf = [](int thread, int call) {
        const int step = (thread * CallsPerThread + call) % 100;
        return ((100 + step) << 16) | ((150 + step % 50) << 8) | (200 + step % 56);
    };
    const Outcome outcome = zv_led::RunInLedTree(TreeLayout(), [&](Report &report) {
        report["watch"] = "1";
        std::vector<int> failures(Threads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < CallsPerThread; ++i) {
                    if (ZvSetLightBrightness(0, colourOf(t, i)) != 0) {
                        ++failures[t];
                    }
                }
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        int failed = 0;
        for (const int f : failures) {
            failed += f;
        }
        report["failed"] = std::to_string(failed);
        RecordNodes(report);
    });
    REQUIRE_RAN(outcome);
    const Report &r = outcome.report;
    EXPECT_EQ(r.at("failed"), "0");

    std::set<std::string> written[3];
    for (int t = 0; t < Threads; ++t) {
        for (int i = 0; i < CallsPerThread; ++i) {
            const int colour = colourOf(t, i);
            written[0].insert(std::to_string((colour >> 16) & 0xFF) + "\n");
            written[1].insert(std::to_string((colour >> 8) & 0xFF) + "\n");
            written[2].insert(std::to_string(colour & 0xFF) + "\n");
        }
    }
    for (int i = 0; i < 3; ++i) {
        const std::string name = zv_led::ChannelName(Channels[i]);
        EXPECT_EQ(written[i].count(r.at(name)), 1u) << name << " holds \"" << zv_led::Escape(r.at(name)) << "\"";
    }

    const std::vector<LogRecord> log = zv_led::ParseLog(outcome.stderrText);
    EXPECT_EQ(log.size(), static_cast<size_t>(Threads * CallsPerThread));
    size_t whole = 0;
    for (const LogRecord &record : log) {
        whole += record.tag == Tag && record.priority == 'I' &&
                 record.message.rfind("ZvSetLightBrightness light = 0, brightness = ", 0) == 0 &&
                 record.message.back() == '\n' && record.message.find('\n') == record.message.size() - 1;
    }
    EXPECT_EQ(whole, log.size());
}

// Nodes are opened without truncation: on a regular file a second, shorter
// text lands at offset 0 over the first and leaves its tail (a sysfs
// attribute takes each write whole). That is why every other case gets a
// fresh tree; truncating the nodes in between gives clean texts again.
TEST(LightBrightness, SecondCallOverwritesFromTheStart)
{
    const Outcome outcome = zv_led::RunInLedTree(TreeLayout(), [](Report &report) {
        report["watch"] = "1";
        report["first"] = std::to_string(ZvSetLightBrightness(0, 0x00FFFFFF));
        report["second"] = std::to_string(ZvSetLightBrightness(0, 0x00000A00));
        RecordNodes(report);
        for (const Channel channel : Channels) {
            zv_led::TruncateNode(zv_led::NodePath(channel));
        }
        report["third"] = std::to_string(ZvSetLightBrightness(0, 0x00000A00));
        report["red.after"] = zv_led::InspectNode(zv_led::NodePath(zv_led::Channel::Red)).contents;
        report["green.after"] = zv_led::InspectNode(zv_led::NodePath(zv_led::Channel::Green)).contents;
    });
    REQUIRE_RAN(outcome);
    const Report &r = outcome.report;
    EXPECT_EQ(r.at("first"), "0");
    EXPECT_EQ(r.at("second"), "0");
    EXPECT_EQ(r.at("third"), "0");
    EXPECT_EQ(r.at("red"), "0\n5\n");
    EXPECT_EQ(r.at("green"), "10\n\n");
    EXPECT_EQ(r.at("red.after"), "0\n");
    EXPECT_EQ(r.at("green.after"), "10\n");
}

// A factory tool may load and unload the library many times: each load
// builds the node table again, each unload really unmaps the library, and a
// call after a reload still reaches the right nodes. A private copy is
// loaded, since this program already holds the library.
TEST(LightLifecycle, ReloadedLibraryWritesTheSameNodes)
{
    const Outcome outcome = zv_led::RunInLedTree(TreeLayout(), [](Report &report) {
        report["watch"] = "1";
        char dir[] = "/tmp/zv-light-reload-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            report["error"] = "mkdtemp failed";
            return;
        }
        const std::string copy = std::string(dir) + "/zv_light_fac_rgb.so";
        {
            std::ifstream in(ZV_LIGHT_LIBRARY, std::ios::binary);
            std::ofstream out(copy, std::ios::binary);
            out << in.rdbuf();
        }
        std::string texts;
        std::string stillMapped;
        for (int cycle = 0; cycle < 20; ++cycle) {
            void *handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                report["error"] = dlerror();
                break;
            }
            const auto set = reinterpret_cast<ZvSetLightBrightnessFn>(dlsym(handle, "ZvSetLightBrightness"));
            const int result = set ? set(0, (cycle << 16) | ((cycle * 2) << 8) | (cycle * 3)) : -100;
            texts += std::to_string(result) + " " + zv_led::InspectNode(zv_led::NodePath(zv_led::Channel::Red)).contents +
                     zv_led::InspectNode(zv_led::NodePath(zv_led::Channel::Green)).contents + zv_led::InspectNode(zv_led::NodePath(zv_led::Channel::Blue)).contents;
            for (const Channel channel : Channels) {
                zv_led::TruncateNode(zv_led::NodePath(channel));
            }
            dlclose(handle);
            std::ifstream maps("/proc/self/maps");
            const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
            if (mapped.find(copy) != std::string::npos) {
                stillMapped += std::to_string(cycle) + " ";
            }
        }
        unlink(copy.c_str());
        rmdir(dir);
        report["texts"] = texts;
        report["stillMapped"] = stillMapped;
        // Full exit processing in a copy of this process: nothing the
        // unloaded library registered may be left to run.
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            exit(0);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        report["exit"] = std::to_string(status);
    });
    REQUIRE_RAN(outcome);
    const Report &r = outcome.report;
    ASSERT_EQ(r.count("error"), 0u) << r.at("error");
    std::string expected;
    for (int cycle = 0; cycle < 20; ++cycle) {
        expected += "0 " + std::to_string(cycle) + "\n" + std::to_string(cycle * 2) + "\n" +
                    std::to_string(cycle * 3) + "\n";
    }
    EXPECT_EQ(r.at("texts"), expected);
    EXPECT_EQ(r.at("stillMapped"), "") << "cycles after which dlclose left the library mapped";
    EXPECT_EQ(r.at("exit"), "0") << "wait status of exit() after the last unload";
}

}  // namespace
