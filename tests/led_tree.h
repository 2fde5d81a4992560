// SPDX-License-Identifier: Apache-2.0
// The simulated LED tree of zv-light (tools/led_sim.h) with what the light
// tests add to it: an inotify watch over the nodes, a parser of the host
// liblog's output, and a runner whose body reports only texts.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "led_sim.h"

namespace zv_led {

// inotify watch over the tree's directories: records opens, writes, closes
// and creations of the nodes, in the order the kernel reports them, as
// "red open", "red modify", "red close_write", "alwayson open", ...
class TreeWatch {
public:
    TreeWatch();
    ~TreeWatch();
    TreeWatch(const TreeWatch &) = delete;
    TreeWatch &operator=(const TreeWatch &) = delete;

    bool ok() const { return fd_ >= 0; }
    std::vector<std::string> Drain();  // events seen since the last Drain

private:
    int fd_ = -1;
    std::map<int, std::string> names_;  // watch descriptor -> channel name
};

// Forks; the child enters a private LED namespace, builds `layout`, runs
// `body` and hands its report back. The calling process stays untouched.
inline Outcome RunInLedTree(const TreeLayout &layout, const std::function<void(Report &)> &body,
                            const RunOptions &options = RunOptions())
{
    return RunCallInLedTree(
        layout,
        [&body](Report &report) {
            body(report);
            return 0;
        },
        options);
}

// One line of the host liblog's standard error output,
// "TAG P MM-DD HH:MM:SS pid tid message"; a message's own line feeds are kept.
struct LogRecord {
    std::string tag;
    char priority = '?';
    std::string message;
};
std::vector<LogRecord> ParseLog(const std::string &text);

}  // namespace zv_led
