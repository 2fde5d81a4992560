// SPDX-License-Identifier: Apache-2.0
// A simulated LED class tree in a private mount namespace.
//
// The light functions write to fixed paths under /sys/class. To run the
// unchanged library against nodes we control, a forked child enters a private
// mount namespace (as root a new mount namespace; otherwise a user namespace
// with one), mounts a tmpfs on /sys/class and creates the nodes there as
// files. The calling process and the rest of the machine never see the tree.
//
// zv-light's --simulate runs its command in such a child; the light tests
// build their own trees with it. Needs nothing but the C library.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "led_nodes.h"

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
    bool alwayson = true;             // create the always-on status node as an empty file
    std::string brightness;     // first contents of each File node (empty: untouched)
    std::string maxBrightness;  // contents of each LED's max_brightness (empty: no such node)

    NodeKind &operator[](Channel channel);
    NodeKind operator[](Channel channel) const;
};

// Building blocks, for a process that is allowed to change its own mount
// namespace (a forked child; creating a user namespace needs a single thread).

// Enters a private mount namespace with a fresh tmpfs on /sys/class. False,
// with the reason in *reason, when the machine allows no such namespace.
bool EnterPrivateLedNamespace(std::string *reason);
// Creates the tree of `layout` on that tmpfs. False with the reason on error.
bool BuildLedTree(const TreeLayout &layout, std::string *reason);
// Empties a regular node again (a second write at offset 0 would otherwise
// leave the tail of a longer earlier text behind).
bool TruncateNode(const char *path);

// What a node holds after a call.
struct NodeState {
    bool exists = false;
    bool regular = false;   // a regular file (its contents are read)
    std::string contents;   // contents of a regular file
    std::string Describe() const;  // "missing", "directory", or the escaped contents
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

}  // namespace zv_led
