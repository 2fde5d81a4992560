// SPDX-License-Identifier: Apache-2.0
// Test additions to the simulated LED tree; see led_tree.h.

#include "led_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zv_led {

namespace {

// Exit statuses of the child besides 0 (body ran).
constexpr int ExitUnavailable = 77;
// Kept apart from ExitUnavailable because the parent turns the two into different outcomes. With
// either status the report file holds plain reason text instead of a serialized report.
constexpr int ExitSetupFailed = 78;

std::string ErrnoText(const std::string &what)
{
    return what + ": " + strerror(errno);
}

// Continues after a short write from the first byte not yet taken and retries when a signal
// interrupts. Any other error, or a write that takes nothing, gives false with part of the text
// possibly written.
bool WriteAll(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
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

// Reads a descriptor from its start to its end.
std::string ReadAllFrom(int fd)
{
    std::string text;
    // The offset is shared with the child across fork(), so after the child's writes it stands at
    // the end of the data.
    if (lseek(fd, 0, SEEK_SET) < 0) {
        return text;
    }
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof(chunk))) != 0;) {
        // An interrupted read falls through, appends zero bytes and tries again; other errors end
        // the loop with what was read so far.
        if (n < 0 && errno != EINTR) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n > 0 ? n : 0));
    }
    return text;
}

// Puts `kind` in the place of the regular node that BuildLedTree made at `path`.
bool Reshape(const char *path, NodeKind kind, std::string *reason)
{
    switch (kind) {
    case NodeKind::File:
        return true;
    case NodeKind::Missing:
        if (unlink(path) != 0) {
            *reason = ErrnoText(std::string("unlink ") + path);
            return false;
        }
        return true;
    case NodeKind::Directory:
        // The regular file has to go first, since mkdir fails on a path that exists.
        if (unlink(path) != 0 || mkdir(path, 0755) != 0) {
            *reason = ErrnoText(std::string("mkdir ") + path);
            return false;
        }
        return true;
    case NodeKind::DevFull:
        // The truncation comes before the mount, while the path still names the regular file;
        // afterwards the path leads to the device.
        if (truncate(path, 0) != 0 || mount("/dev/full", path, nullptr, MS_BIND, nullptr) != 0) {
            *reason = ErrnoText(std::string("bind /dev/full over ") + path);
            return false;
        }
        return true;
    case NodeKind::ReadOnly:
        // Three steps in a fixed order: empty the file while it is still writable, bind it onto
        // itself so that the path becomes a mount point, then remount that bind read-only. The
        // first bind call ignores a read-only flag, hence the separate remount.
        if (truncate(path, 0) != 0 || mount(path, path, nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            *reason = ErrnoText(std::string("read-only bind mount of ") + path);
            return false;
        }
        return true;
    }
    *reason = "unknown node kind";
    return false;
}

// Builds the regular tree first and then replaces single nodes, since Reshape expects a file at
// each path. Stops at the first failure with the reason set and leaves what was already made in
// place.
bool BuildLayout(const TreeLayout &layout, std::string *reason)
{
    if (!BuildLedTree(layout.brightness, layout.maxBrightness, reason)) {
        return false;
    }
    for (const Channel channel : Channels) {
        if (!Reshape(NodePath(channel), layout[channel], reason)) {
            return false;
        }
    }
    // With alwayson set nothing more is done; otherwise the node is removed in the same way as a
    // missing channel node.
    return layout.alwayson || Reshape(AlwaysonNode, NodeKind::Missing, reason);
}

// Report wire format: for each entry "key\n<length>\n<bytes>".
std::string Serialize(const Report &report)
{
    std::string out;
    for (const auto &entry : report) {
        out += entry.first + "\n" + std::to_string(entry.second.size()) + "\n" + entry.second;
    }
    return out;
}

// Reads entries until the text is used up. For "red\n3\nabc" keyEnd is 3, lenEnd is 5 and the
// value is the 3 bytes from 6, so pos becomes 9 and the loop ends. Values are taken by length and
// may hold line feeds; keys may not. On false, entries read earlier stay in the report.
bool Deserialize(const std::string &wire, Report *report)
{
    for (size_t pos = 0; pos < wire.size();) {
        const size_t keyEnd = wire.find('\n', pos);
        // A missing first line feed carries npos over to lenEnd, so the one check below covers
        // both searches.
        const size_t lenEnd = keyEnd == std::string::npos ? keyEnd : wire.find('\n', keyEnd + 1);
        if (lenEnd == std::string::npos) {
            return false;
        }
        const unsigned long long len = strtoull(wire.c_str() + keyEnd + 1, nullptr, 10);
        // Compares with the bytes that remain instead of adding len to a position, so a huge
        // length cannot wrap around and pass.
        if (len > wire.size() - (lenEnd + 1)) {
            return false;
        }
        (*report)[wire.substr(pos, keyEnd - pos)] = wire.substr(lenEnd + 1, static_cast<size_t>(len));
        pos = lenEnd + 1 + static_cast<size_t>(len);
    }
    return true;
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

// True when `line` (without its line feed) starts like
// "TAG P MM-DD HH:MM:SS pid tid "; fills the record's tag and priority and
// the offset of the message.
bool ParseHeader(const std::string &line, LogRecord *record, size_t *messageOffset)
{
    const size_t tagEnd = line.find(' ');
    // The priority must be one character between two spaces. In "abc D 01-02 ..." tagEnd is 3, the
    // priority is at 4, its closing space at 5, and the date starts at 6.
    if (tagEnd == std::string::npos || tagEnd == 0 || tagEnd + 2 >= line.size() || line[tagEnd + 2] != ' ') {
        return false;
    }
    const char priority = line[tagEnd + 1];
    if (strchr("VDIWEFS", priority) == nullptr) {
        return false;
    }
    size_t pos = tagEnd + 3;
    static const char Stamp[] = "00-00 00:00:00";  // digits where '0' stands
    // sizeof counts the terminating NUL, so i + 1 limits the loop to the 14 visible characters of
    // the pattern.
    for (size_t i = 0; i + 1 < sizeof(Stamp); ++i, ++pos) {
        if (pos >= line.size()) {
            return false;
        }
        const bool digit = isdigit(static_cast<unsigned char>(line[pos])) != 0;
        if (Stamp[i] == '0' ? !digit : line[pos] != Stamp[i]) {
            return false;
        }
    }
    for (int number = 0; number < 2; ++number) {  // pid, then tid
        if (pos >= line.size() || line[pos] != ' ') {
            return false;
        }
        // Takes a run of spaces because the numbers may be padded to a column width.
        while (pos < line.size() && line[pos] == ' ') {
            ++pos;
        }
        const size_t digitsStart = pos;
        while (pos < line.size() && isdigit(static_cast<unsigned char>(line[pos])) != 0) {
            ++pos;
        }
        if (pos == digitsStart) {
            return false;
        }
    }
    // Only one space after the tid belongs to the header; further spaces are kept as part of the
    // message.
    if (pos >= line.size() || line[pos] != ' ') {
        return false;
    }
    // The outputs are filled only after the whole header has matched, so a rejected line leaves
    // them as they were.
    record->tag = line.substr(0, tagEnd);
    record->priority = priority;
    *messageOffset = pos + 1;
    return true;
}


}  // namespace

NodeKind &TreeLayout::operator[](Channel channel)
{
    // Returns a reference to the member, so a test can assign a node kind by channel; anything
    // other than Red or Green selects blue.
    return channel == Channel::Red ? red : channel == Channel::Green ? green : blue;
}

NodeKind TreeLayout::operator[](Channel channel) const
{
    return channel == Channel::Red ? red : channel == Channel::Green ? green : blue;
}

bool TruncateNode(const char *path)
{
    return truncate(path, 0) == 0;
}

std::string NodeState::Describe() const
{
    return !exists ? "missing" : !regular ? "not a regular file" : Escape(contents);
}

// Only a regular file is opened: a node bound to /dev/full would supply NUL bytes without end. A
// regular file that cannot be opened is still reported as existing, with nothing read into its
// contents.
NodeState InspectNode(const char *path)
{
    NodeState state;
    struct stat st;
    if (stat(path, &st) != 0) {
        return state;
    }
    state.exists = true;
    state.regular = S_ISREG(st.st_mode);
    const int fd = state.regular ? open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        state.contents = ReadAllFrom(fd);
        close(fd);
    }
    return state;
}

// Runs the body in a forked child, which enters its own namespace and builds the tree there before
// calling it. The result returns through an anonymous file: the raw bytes of the int, then the
// serialized report. The parent reads it after the child has ended and sets Ran only for exit
// status 0 with an intact report and no sanitizer message. Branches that set just a reason leave
// the status at its initial value.
Outcome RunCallInLedTree(const TreeLayout &layout, const std::function<int(Report &)> &body,
                         const RunOptions &options)
{
    Outcome outcome;
    // Anonymous files both processes share across fork().
    const int reportFd = memfd_create("zv-led-report", MFD_CLOEXEC);
    const int errFd = options.captureStderr ? memfd_create("zv-led-stderr", MFD_CLOEXEC) : -1;
    if (reportFd < 0 || (options.captureStderr && errFd < 0)) {
        outcome.status = Outcome::Status::SetupFailed;
        outcome.reason = ErrnoText("memfd_create");
        return outcome;
    }
    // Text still buffered here would be copied into the child and printed twice, because the child
    // flushes its streams after the body.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (errFd >= 0) {
            // Done before the namespace and layout steps, so whatever they print to stderr is
            // captured too.
            dup2(errFd, STDERR_FILENO);
        }
        std::string reason;
        if (!EnterPrivateLedNamespace(&reason)) {
            WriteAll(reportFd, reason);
            _exit(ExitUnavailable);
        }
        if (!BuildLayout(layout, &reason)) {
            WriteAll(reportFd, reason);
            _exit(ExitSetupFailed);
        }
        Report report;
        const int value = body(report);
        fflush(nullptr);  // what the body printed: _exit() does not flush
        // Parent and child are the same program, so the int can travel as raw bytes without a
        // conversion. The result of WriteAll is not needed here: the parent checks the size and
        // structure of what arrives.
        WriteAll(reportFd, std::string(reinterpret_cast<const char *>(&value), sizeof(value)) + Serialize(report));
        _exit(0);
    }
    int status = 0;
    // Repeats the wait when a signal interrupts it. The pid > 0 test skips it after a failed fork,
    // where waitpid(-1) would wait for any child of this process.
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string wire = ReadAllFrom(reportFd);
    outcome.stderrText = errFd >= 0 ? ReadAllFrom(errFd) : "";
    close(reportFd);
    if (errFd >= 0) {
        close(errFd);
    }
    if (pid < 0) {
        outcome.status = Outcome::Status::SetupFailed;
        outcome.reason = ErrnoText("fork");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        // The size test must come first, since substr throws when its start lies past the end of
        // the string.
        if (wire.size() < sizeof(outcome.value) || !Deserialize(wire.substr(sizeof(outcome.value)), &outcome.report)) {
            outcome.reason = "the child's report is damaged";
        } else if (HasSanitizerReport(outcome.stderrText)) {
            // The child leaves with _exit(), so a sanitizer that only
            // reports (TSan, recoverable UBSan) cannot change its status.
            outcome.reason = "a sanitizer reported an error in the child (see its stderr)";
        } else {
            // Copied only once the report has been accepted, so the other outcomes keep the
            // initial value.
            memcpy(&outcome.value, wire.data(), sizeof(outcome.value));
            outcome.status = Outcome::Status::Ran;
        }
    } else if (WIFEXITED(status) && (WEXITSTATUS(status) == ExitUnavailable || WEXITSTATUS(status) == ExitSetupFailed)) {
        outcome.status =
            WEXITSTATUS(status) == ExitUnavailable ? Outcome::Status::Unavailable : Outcome::Status::SetupFailed;
        // The child wrote its reason as plain text before leaving with one of these statuses, so
        // the file's content is used unchanged.
        outcome.reason = wire;
    } else if (WIFEXITED(status)) {
        outcome.reason = "the child exited with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        outcome.reason = std::string("the child was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                         strsignal(WTERMSIG(status)) + ")";
    } else {
        outcome.reason = "the child ended in an unexpected way";
    }
    return outcome;
}

// Makes bytes printable for messages. Backslashes are doubled so that a real line feed and a
// backslash followed by n look different, and bytes from 0x7f up are shown one by one: 0xc3
// becomes \xc3.
std::string Escape(const std::string &bytes)
{
    std::string out;
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        const char *named = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : nullptr;
        // Holds a backslash, x, two digits and the NUL. It is declared outside the if because
        // named may point to it until the append below.
        char hex[5];
        if (named == nullptr && (u < 0x20 || u >= 0x7f)) {
            snprintf(hex, sizeof(hex), "\\x%02x", u);
            named = hex;
        }
        if (named != nullptr) {
            out += named;
        } else {
            out += c;
        }
    }
    return out;
}

// Watches the directories that hold the nodes, so that creating or deleting a node is seen as well
// as access to it. If one watch cannot be added, the whole object is disabled, so Drain never
// reports on just a part of the tree.
TreeWatch::TreeWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (fd_ < 0) {
        return;
    }
    const uint32_t mask = IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE | IN_DELETE;
    const auto dirOf = [](const char *node) {
        const std::string path = node;
        return path.substr(0, path.rfind('/'));
    };
    std::vector<std::pair<std::string, std::string>> dirs;  // directory, name
    for (const Channel channel : Channels) {
        dirs.emplace_back(dirOf(NodePath(channel)), ChannelName(channel));
    }
    dirs.emplace_back(dirOf(AlwaysonNode), "alwayson");
    for (const auto &d : dirs) {
        const int wd = inotify_add_watch(fd_, d.first.c_str(), mask);
        if (wd < 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        // An event carries only its watch descriptor; this map lets Drain turn it back into a
        // name.
        names_[wd] = d.second;
    }
}

TreeWatch::~TreeWatch()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Returns the events queued since construction or the previous call, oldest first, and removes
// them from the queue. The descriptor is non-blocking, so an empty queue ends the loop instead of
// waiting. A disabled watch gives an empty list, the same as no activity.
std::vector<std::string> TreeWatch::Drain()
{
    std::vector<std::string> events;
    if (fd_ < 0) {
        return events;
    }
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        for (ssize_t pos = 0; pos < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + pos);
            // Events vary in length: len counts the name with its NUL padding and is 0 without a
            // name. Moving pos now does not affect event, which still points at the current
            // record.
            pos += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            const struct {
                uint32_t bit;
                const char *word;
            } kinds[] = {{IN_CREATE, "create"},         {IN_DELETE, "delete"}, {IN_OPEN, "open"},
                         {IN_MODIFY, "modify"},         {IN_CLOSE_WRITE, "close_write"},
                         {IN_CLOSE_NOWRITE, "close_nowrite"}};
            std::string where = names_.count(event->wd) ? names_[event->wd] : "?";
            const std::string name = event->len ? event->name : "";
            // These two file names are left out of the text, so opening one under "alwayson" reads
            // "alwayson open". Creating another file x there reads "alwayson/x create", and
            // opening the directory itself reads "alwayson/ open".
            const bool isNode = name == "brightness" || name == "led_status";
            if (!isNode) {
                where += name.empty() ? "/" : "/" + name;
            }
            // One event may have several bits set; each known bit gives its own entry, in table
            // order.
            for (const auto &k : kinds) {
                if (event->mask & k.bit) {
                    events.push_back(where + " " + k.word);
                }
            }
        }
    }
    return events;
}

// Works in two passes: the first finds the lines that start with a header, the second cuts the
// text between them. A line without a header therefore belongs to the record before it, which
// keeps multi-line messages whole, and lines ahead of the first header are dropped.
std::vector<LogRecord> ParseLog(const std::string &text)
{
    struct Start {
        size_t lineStart;
        size_t messageStart;
        LogRecord record;
    };
    std::vector<Start> starts;
    for (size_t lineStart = 0; lineStart < text.size();) {
        size_t lineEnd = text.find('\n', lineStart);
        // The last line may lack a line feed; lineStart then moves past the end of the text and
        // the loop stops.
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        Start start;
        size_t offset = 0;
        if (ParseHeader(text.substr(lineStart, lineEnd - lineStart), &start.record, &offset)) {
            start.lineStart = lineStart;
            start.messageStart = lineStart + offset;
            starts.push_back(start);
        }
        lineStart = lineEnd + 1;
    }
    std::vector<LogRecord> records;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1].lineStart : text.size();
        LogRecord record = starts[i].record;
        record.message = text.substr(starts[i].messageStart, end - starts[i].messageStart);
        // liblog ends every record with a line feed of its own.
        if (!record.message.empty() && record.message.back() == '\n') {
            // Removes just one, so a line feed that the message itself ended with stays visible.
            record.message.pop_back();
        }
        records.push_back(record);
    }
    return records;
}

}  // namespace zv_led
