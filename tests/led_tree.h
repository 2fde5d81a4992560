// A simulated LED class tree in a private mount namespace.
//
// The light functions write to fixed paths under /sys/class. To run the
// unchanged library against nodes we control, a forked child enters a private
// mount namespace (as root a new mount namespace; otherwise a user namespace
// with one), mounts a tmpfs on /sys/class and creates the nodes there as
// files. The calling process and the rest of the machine never see the tree.
//
// Used by the light tests, the fault tests and the zv-light CLI's --simulate;
// it needs nothing but the C library (no GoogleTest).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zv_led {

// The nodes the library writes (and the always-on node it only keeps).
extern const char *const RedNode;
extern const char *const GreenNode;
extern const char *const BlueNode;
extern const char *const AlwaysonNode;

enum class Channel { Red, Green, Blue };
const char *NodePath(Channel channel);
const char *ChannelName(Channel channel);  // "red", "green", "blue"

// What stands at a node's path in the simulated tree.
enum class NodeKind {
    File,       // an empty regular file (opens and takes any text)
    Missing,    // the device directory exists, the node does not
    Directory,  // a directory in the node's place (open fails: EISDIR)
    DevFull,    // /dev/full bind-mounted over the node (opens, every write fails: ENOSPC)
    ReadOnly,   // a regular file bind-mounted read-only (open for writing fails: EROFS)
};

struct TreeLayout {
    NodeKind red = NodeKind::File;
    NodeKind green = NodeKind::File;
    NodeKind blue = NodeKind::File;
    bool alwayson = true;  // create the always-on status node as an empty file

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

// Results a child hands back to its parent, as named texts.
using Report = std::map<std::string, std::string>;

struct RunOptions {
    bool captureStderr = true;  // collect the child's standard error (the host liblog's output)
};

struct Outcome {
    enum class Status {
        Ran,          // the body ran to its end; `report` holds what it recorded
        Unavailable,  // no private namespace on this machine; `reason` says why
        SetupFailed,  // the tree could not be built; `reason` says why
        Crashed,      // the child died or exited early, or a sanitizer reported an
                      // error in its captured stderr; `reason` says which
    };
    Status status = Status::Crashed;
    std::string reason;
    Report report;
    std::string stderrText;  // the child's standard error, when captured
};

// Forks; the child enters a private LED namespace, builds `layout`, runs
// `body` and hands its report back. The calling process stays untouched.
Outcome RunInLedTree(const TreeLayout &layout, const std::function<void(Report &)> &body,
                     const RunOptions &options = RunOptions());

// One line of the host liblog's standard error output,
// "TAG P MM-DD HH:MM:SS pid tid message"; a message's own line feeds are kept.
struct LogRecord {
    std::string tag;
    char priority = '?';
    std::string message;
};
std::vector<LogRecord> ParseLog(const std::string &text);

// Bytes with \n, \t, \\ and non-printable bytes escaped, e.g. "255\\n".
std::string Escape(const std::string &bytes);

}  // namespace zv_led
