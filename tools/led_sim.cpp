// SPDX-License-Identifier: Apache-2.0
// A simulated LED class tree in a private mount namespace; see led_sim.h.

#include "led_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zv_led {

namespace {

// Both trees the library uses, leds and led_alwayson, lie below this directory, so a single mount
// here covers them. Mounting on /sys/class/leds alone would leave the always-on node outside the
// simulation.
constexpr const char *TreeRoot = "/sys/class";

// Exit statuses of the child besides 0 (body ran).
constexpr int ExitUnavailable = 77;
// RunCallInLedTree() tells a refused namespace from a failed tree by these two statuses alone. A
// body that exits with 77 or 78 itself would be taken for one of them, so it should return its
// result instead.
constexpr int ExitSetupFailed = 78;

// Call it straight after the failing call: errno is read here, and another library call in between
// could replace it.
std::string ErrnoText(const std::string &what)
{
    return what + ": " + strerror(errno);
}

// write() may take only part of the text, so the loop goes on from `done`: if 4 of 10 bytes are
// taken, the next call offers the remaining 6. An empty text makes no write() call and succeeds.
bool WriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A signal that arrives before any byte was written is no failure; the same bytes are
        // offered again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `text` to `path`, opened with O_WRONLY and `flags` (O_CREAT | O_TRUNC
// to create it).
bool WriteFile(const char *path, const std::string &text, std::string *reason, int flags = 0)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0) {
        *reason = ErrnoText(std::string(flags & O_CREAT ? "create " : "open ") + path);
        return false;
    }
    const bool ok = WriteAll(fd, text);
    if (!ok) {
        *reason = ErrnoText(std::string("write ") + path);
    }
    // Closing comes after the message is built, because close() may change the errno that
    // ErrnoText() reads.
    close(fd);
    return ok;
}

// Reads a descriptor from its start to its end.
std::string ReadAllFrom(int fd)
{
    std::string text;
    // The offset is shared with the child across fork(), so after the child's writes it stands at
    // the end of the file. Without this rewind the parent would read nothing.
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return text;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file and a read error both end the loop; the caller gets whatever was collected
        // up to then.
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

// Creates each missing directory on the way to `path`, cutting it at every slash:
// "/sys/class/leds/red" gives mkdir calls for /sys, /sys/class, /sys/class/leds and the whole
// path. Starting at position 1 skips the leading slash, which would give an empty prefix.
bool MakeDirs(const std::string &path, std::string *reason)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string prefix = path.substr(0, pos);
            // EEXIST is the normal case for the upper directories and for those an earlier channel
            // has already made.
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
                *reason = ErrnoText("mkdir " + prefix);
                return false;
            }
        }
    }
    return true;
}

bool CreateFile(const char *path, const std::string &text, std::string *reason)
{
    return WriteFile(path, text, reason, O_CREAT | O_TRUNC);
}

bool CreateEmptyFile(const char *path, std::string *reason)
{
    return CreateFile(path, "", reason);
}

// The parent directory must exist already, and the process must be in its private namespace, or
// the bind mounts would land in the machine's own mount table. `text` is used by the File kind
// only.
bool BuildNode(const char *path, NodeKind kind, const std::string &text, std::string *reason)
{
    switch (kind) {
    case NodeKind::File:
        return CreateFile(path, text, reason);
    case NodeKind::Missing:
        return true;
    case NodeKind::Directory:
        if (mkdir(path, 0755) != 0) {
            *reason = ErrnoText(std::string("mkdir ") + path);
            return false;
        }
        return true;
    case NodeKind::DevFull:
        if (!CreateEmptyFile(path, reason)) {
            return false;
        }
        // A bind mount needs an existing target, and for a device node that target must not be a
        // directory, hence the empty file made first.
        if (mount("/dev/full", path, nullptr, MS_BIND, nullptr) != 0) {
            *reason = ErrnoText(std::string("bind /dev/full over ") + path);
            return false;
        }
        return true;
    case NodeKind::ReadOnly:
        if (!CreateEmptyFile(path, reason)) {
            return false;
        }
        // Two calls are needed because the kernel ignores MS_RDONLY when a bind mount is first
        // made; only the remount turns it read-only. Binding the file onto itself limits that to
        // this one node instead of the whole tmpfs.
        if (mount(path, path, nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            *reason = ErrnoText(std::string("read-only bind mount of ") + path);
            return false;
        }
        return true;
    }
    *reason = "unknown node kind";
    return false;
}

// Report wire format: for each entry "key\n<length>\n<bytes>".
std::string Serialize(const Report &report)
{
    // The entry {"a", "hi\n"} becomes "a\n3\nhi\n". The length lets a value hold newlines or any
    // other bytes, but a key must not contain a newline, since the first one ends it.
    std::string out;
    for (const auto &entry : report) {
        out += entry.first;
        out += '\n';
        out += std::to_string(entry.second.size());
        out += '\n';
        out += entry.second;
    }
    return out;
}

// Reverses Serialize(). For "a\n3\nhi\n" the key ends at 1 and the length at 3, so three bytes are
// taken from 4 and `pos` reaches 7, the end. When it returns false, entries read before the damage
// remain in *report.
bool Deserialize(const std::string &wire, Report *report)
{
    size_t pos = 0;
    while (pos < wire.size()) {
        const size_t keyEnd = wire.find('\n', pos);
        if (keyEnd == std::string::npos) {
            return false;
        }
        const size_t lenEnd = wire.find('\n', keyEnd + 1);
        if (lenEnd == std::string::npos) {
            return false;
        }
        const std::string key = wire.substr(pos, keyEnd - pos);
        const unsigned long long len = strtoull(wire.c_str() + keyEnd + 1, nullptr, 10);
        // `lenEnd` is a valid index, so the subtraction cannot wrap. Checking first keeps substr()
        // from quietly shortening a cut-off value and `pos` from running past the end.
        if (len > wire.size() - (lenEnd + 1)) {
            return false;
        }
        (*report)[key] = wire.substr(lenEnd + 1, static_cast<size_t>(len));
        pos = lenEnd + 1 + static_cast<size_t>(len);
    }
    return true;
}

// An anonymous file both processes share across fork().
int SharedScratchFile()
{
#ifdef MFD_CLOEXEC
    const int fd = memfd_create("zv-led-tree", 0);
    if (fd >= 0) {
        return fd;
    }
#endif
    // Reached when memfd_create() is not available at build time or fails at run time.
    FILE *file = tmpfile();
    return file ? dup(fileno(file)) : -1;
}

bool HasSanitizerReport(const std::string &text)
{
    for (const char *marker : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               ": runtime error: "}) {
        if (text.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

NodeKind &TreeLayout::operator[](Channel channel)
{
    return channel == Channel::Red ? red : channel == Channel::Green ? green : blue;
}

NodeKind TreeLayout::operator[](Channel channel) const
{
    return channel == Channel::Red ? red : channel == Channel::Green ? green : blue;
}

// Root first tries a mount namespace alone. If that is refused, or the caller is not root, a user
// namespace supplies the needed rights. A failure does not undo steps already taken, so call this
// in a process that can simply exit.
bool EnterPrivateLedNamespace(std::string *reason)
{
    std::string rootAttempt;
    bool entered = false;
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) == 0) {
            entered = true;
        } else {
            rootAttempt = ErrnoText("unshare(CLONE_NEWNS)") + "; ";
        }
    }
    if (!entered) {
        // Both ids are read before unshare(): inside the new user namespace they show as the
        // overflow ids until the maps are written.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            *reason = rootAttempt + ErrnoText("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
            return false;
        }
        std::string why;
        // setgroups must be denied before an unprivileged process may map its group.
        const int fd = open("/proc/self/setgroups", O_WRONLY | O_CLOEXEC);
        // A kernel without this file needs no "deny", so a failed open is not an error. If the
        // denial was needed and did not happen, writing gid_map fails and reports it.
        if (fd >= 0) {
            WriteAll(fd, "deny");
            close(fd);
        }
        // Each map holds one id: for user 1000 the line is "0 1000 1", which makes that user 0
        // inside the namespace.
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n", &why) ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n", &why)) {
            *reason = "user namespace id mapping failed: " + why;
            return false;
        }
    }
    // This must come before the tmpfs mount. With shared propagation, common for / on Linux
    // systems, the new mount would otherwise spread to the namespace the process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *reason = ErrnoText("making / private in the new mount namespace");
        return false;
    }
    if (mount("zv-led-tree", TreeRoot, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0) {
        *reason = ErrnoText(std::string("mounting a tmpfs on ") + TreeRoot);
        return false;
    }
    return true;
}

// Needs the tmpfs of EnterPrivateLedNamespace() on /sys/class. The || chain keeps the order:
// directory, brightness node, then max_brightness, stopping at the first failure with its reason
// in *reason.
bool BuildLedTree(const TreeLayout &layout, std::string *reason)
{
    for (const Channel channel : Channels) {
        const std::string path = NodePath(channel);
        if (!MakeDirs(path.substr(0, path.rfind('/')), reason) ||
            !BuildNode(path.c_str(), layout[channel], layout.brightness, reason) ||
            (!layout.maxBrightness.empty() &&
             !CreateFile(Nodes(channel).maxBrightness, layout.maxBrightness, reason))) {
            return false;
        }
    }
    // The directory is made even when layout.alwayson is false, so that only the node itself is
    // absent.
    const std::string alwayson = AlwaysonNode;
    if (!MakeDirs(alwayson.substr(0, alwayson.rfind('/')), reason)) {
        return false;
    }
    return !layout.alwayson || CreateFile(AlwaysonNode, "", reason);
}

bool TruncateNode(const char *path)
{
    return truncate(path, 0) == 0;
}

std::string NodeState::Describe() const
{
    if (!exists) {
        return "missing";
    }
    if (!regular) {
        return "not a regular file";
    }
    return Escape(contents);
}

// Only regular files are opened; reading a bound /dev/full would never reach an end. A regular
// file that cannot be opened is reported with empty contents, the same as an empty one.
NodeState InspectNode(const char *path)
{
    NodeState state;
    struct stat st;
    if (stat(path, &st) != 0) {
        return state;
    }
    state.exists = true;
    state.regular = S_ISREG(st.st_mode);
    if (state.regular) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            state.contents = ReadAllFrom(fd);
            close(fd);
        }
    }
    return state;
}

// Parent and child exchange data through files rather than pipes, so a large report cannot block
// the child while the parent waits. `status` starts as Crashed, and the branches that only set a
// reason rely on that.
Outcome RunCallInLedTree(const TreeLayout &layout, const std::function<int(Report &)> &body,
                         const RunOptions &options)
{
    Outcome outcome;
    const int reportFd = SharedScratchFile();
    const int errFd = options.captureStderr ? SharedScratchFile() : -1;
    if (reportFd < 0 || (options.captureStderr && errFd < 0)) {
        outcome.status = Outcome::Status::SetupFailed;
        outcome.reason = ErrnoText("creating a scratch file");
        if (reportFd >= 0) {
            close(reportFd);
        }
        return outcome;
    }

    // Text still buffered at fork() would be copied into the child and printed twice, since the
    // child flushes its streams too.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        outcome.status = Outcome::Status::SetupFailed;
        outcome.reason = ErrnoText("fork");
    } else if (pid == 0) {
        if (errFd >= 0) {
            dup2(errFd, STDERR_FILENO);
        }
        std::string reason;
        if (!EnterPrivateLedNamespace(&reason)) {
            WriteAll(reportFd, reason);
            _exit(ExitUnavailable);
        }
        if (!BuildLedTree(layout, &reason)) {
            WriteAll(reportFd, reason);
            _exit(ExitSetupFailed);
        }
        Report report;
        const int value = body(report);
        // What the body printed is flushed here: _exit() does not.
        fflush(nullptr);
        // The body's result goes first as the raw bytes of an int, followed by the serialized
        // report. Both ends are the same program, so byte order and size agree.
        std::string wire(sizeof(value), '\0');
        memcpy(&wire[0], &value, sizeof(value));
        WriteAll(reportFd, wire + Serialize(report));
        // _exit() skips the exit handlers and static destructors inherited from the parent, which
        // are the parent's to run.
        _exit(0);
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Read only after waitpid() has returned, when the child can add nothing more.
        const std::string wire = ReadAllFrom(reportFd);
        if (errFd >= 0) {
            outcome.stderrText = ReadAllFrom(errFd);
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            if (wire.size() < sizeof(outcome.value) ||
                !Deserialize(wire.substr(sizeof(outcome.value)), &outcome.report)) {
                outcome.reason = "the child's report is damaged";
            } else if (HasSanitizerReport(outcome.stderrText)) {
                // The child leaves with _exit(), so a sanitizer that only
                // reports (TSan, recoverable UBSan) cannot change its status.
                outcome.reason = "a sanitizer reported an error in the child (see its stderr)";
            } else {
                // The value is copied only on success; in every other case outcome.value stays 0
                // and must not be taken for a result.
                memcpy(&outcome.value, wire.data(), sizeof(outcome.value));
                outcome.status = Outcome::Status::Ran;
            }
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == ExitUnavailable) {
            outcome.status = Outcome::Status::Unavailable;
            outcome.reason = wire;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) == ExitSetupFailed) {
            outcome.status = Outcome::Status::SetupFailed;
            outcome.reason = wire;
        } else if (WIFEXITED(status)) {
            outcome.reason = "the child exited with status " + std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            outcome.reason = std::string("the child was killed by signal ") + std::to_string(WTERMSIG(status)) +
                             " (" + strsignal(WTERMSIG(status)) + ")";
        } else {
            outcome.reason = "the child ended in an unexpected way";
        }
    }
    close(reportFd);
    if (errFd >= 0) {
        close(errFd);
    }
    return outcome;
}

// Backslashes are doubled so that an escaped newline stays distinct from a literal backslash
// followed by n.
std::string Escape(const std::string &bytes)
{
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, byte 0xE9 would be negative and print as ffffffe9; as unsigned it
        // gives \xe9.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u >= 0x7f) {
            // Room for the backslash, the x, two digits and the terminating null.
            char hex[5];
            snprintf(hex, sizeof(hex), "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace zv_led
