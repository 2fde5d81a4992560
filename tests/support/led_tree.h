// SPDX-License-Identifier: Apache-2.0
// The simulated LED tree of zv-light (zv-light/simulated_tree.h) with what the light
// tests add to it: faulty nodes, a forked child that runs a body in the tree
// and hands back its report, node inspection, an inotify watch over the
// nodes and a parser of the host liblog's output.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "led_nodes.h"
#include "simulated_tree.h"

namespace zv_led {

// What stands at a node's path in the simulated tree.
enum class NodeKind {
    File,       // a regular file holding TreeLayout::brightness (opens and takes any text)
    Missing,    // the device directory exists, the node does not
    Directory,  // a directory in the node's place (open fails: EISDIR)
    DevFull,    // /dev/full bind-mounted over the node (opens, every write fails: ENOSPC)
    ReadOnly,   // a regular file bind-mounted read-only (open for writing fails: EROFS)
};

struct TreeLayout {
    NodeKind red = NodeKind::File;
    NodeKind green = NodeKind::File;
    NodeKind blue = NodeKind::File;
    bool alwayson = true;       // create the always-on status node as an empty file
    std::string brightness;     // first contents of each File node (empty: an empty file)
    std::string maxBrightness;  // contents of each LED's max_brightness (empty: no such node)

    NodeKind &operator[](Channel channel);
    NodeKind operator[](Channel channel) const;
};

// Empties a regular node again (a second write at offset 0 would otherwise
// leave the tail of a longer earlier text behind).
bool TruncateNode(const char *path);

// What a node holds after a call.
struct NodeState {
    bool exists = false;
    bool regular = false;          // a regular file (its contents are read)
    std::string contents;          // contents of a regular file
    std::string Describe() const;  // "missing", "not a regular file", or the escaped contents
};
NodeState InspectNode(const char *path);

// Results a child hands back to its parent, as named texts.
using Report = std::map<std::string, std::string>;

struct RunOptions {
    bool captureStderr = true;  // collect the child's standard error (the host liblog's output)
};

struct Outcome {
    enum class Status {
        Ran,          // the body ran to its end; `value` and `report` hold what it returned
        Unavailable,  // no private namespace on this machine; `reason` says why
        SetupFailed,  // the tree could not be built; `reason` says why
        Crashed,      // the child died or exited early, or a sanitizer reported an
                      // error in its captured stderr; `reason` says which
    };
    Status status = Status::Crashed;
    std::string reason;
    int value = 0;  // what the body returned
    Report report;
    std::string stderrText;  // the child's standard error, when captured
};

// Forks; the child enters a private LED namespace, builds `layout`, runs
// `body`, flushes its standard streams and hands the body's result and report
// back. The calling process stays untouched.
Outcome RunCallInLedTree(const TreeLayout &layout, const std::function<int(Report &)> &body,
                         const RunOptions &options = RunOptions());

// Bytes with \n, \t, \\ and non-printable bytes escaped, e.g. "255\\n".
std::string Escape(const std::string &bytes);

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
