// SPDX-License-Identifier: Apache-2.0
// Test additions to the simulated LED tree; see led_tree.h.

#include "led_tree.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

namespace zv_led {

namespace {

// True when `line` (without its line feed) starts like
// "TAG P MM-DD HH:MM:SS pid tid "; fills the record's tag and priority and
// the offset of the message.
bool ParseHeader(const std::string &line, LogRecord *record, size_t *messageOffset)
{
    const size_t tagEnd = line.find(' ');
    // The length test runs before the byte at tagEnd + 2 is read. In "T W 01-02 ..." tagEnd is 1,
    // the priority is at 2 and its space at 3, so the stamp begins at 4.
    if (tagEnd == std::string::npos || tagEnd == 0 || tagEnd + 2 >= line.size() || line[tagEnd + 2] != ' ') {
        return false;
    }
    const char priority = line[tagEnd + 1];
    if (strchr("VDIWEFS", priority) == nullptr) {
        return false;
    }
    size_t pos = tagEnd + 3;
    static const char Stamp[] = "00-00 00:00:00";  // digits where '0' stands
    // The bound leaves out the terminating NUL, so 14 characters are compared. Digits are checked
    // for kind, not range: month 99 would pass.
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
        // Numbers may be padded with several spaces, as in "   101   102".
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
    if (pos >= line.size() || line[pos] != ' ') {
        return false;
    }
    // The record is filled after the last check, so a rejected line leaves it untouched.
    record->tag = line.substr(0, tagEnd);
    // One space after the tid is skipped; further ones belong to the message. For "T W 01-02
    // 03:04:05 1 2 two" the offset is 23.
    record->priority = priority;
    *messageOffset = pos + 1;
    return true;
}


}  // namespace

// Non-blocking mode lets Drain stop once the queue is empty instead of waiting for another event.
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
    // Watching directories rather than nodes also reports creation and deletion, and works when a
    // node is missing.
    std::vector<std::pair<std::string, std::string>> dirs;  // directory, name
    for (const Channel channel : Channels) {
        dirs.emplace_back(dirOf(NodePath(channel)), ChannelName(channel));
    }
    dirs.emplace_back(dirOf(AlwaysonNode), "alwayson");
    for (const auto &d : dirs) {
        const int wd = inotify_add_watch(fd_, d.first.c_str(), mask);
        if (wd < 0) {
            // One failed watch gives up the whole set: ok() turns false and Drain returns nothing,
            // so a partial watch can't pass for a full one.
            close(fd_);
            fd_ = -1;
            return;
        }
        // inotify returns the same descriptor for a directory added twice, so channels sharing one
        // would keep the later name.
        names_[wd] = d.second;
    }
}

TreeWatch::~TreeWatch()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::vector<std::string> TreeWatch::Drain()
{
    std::vector<std::string> events;
    if (fd_ < 0) {
        return events;
    }
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        // The kernel hands over whole events, so the inner loop meets no partial one.
        const ssize_t n = read(fd_, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        for (ssize_t pos = 0; pos < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + pos);
            // The name's length varies and includes its NUL padding, so the step to the next event
            // must add it.
            pos += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            const struct {
                uint32_t bit;
                const char *word;
            } kinds[] = {{IN_CREATE, "create"},         {IN_DELETE, "delete"}, {IN_OPEN, "open"},
                         {IN_MODIFY, "modify"},         {IN_CLOSE_WRITE, "close_write"},
                         {IN_CLOSE_NOWRITE, "close_nowrite"}};
            std::string where = names_.count(event->wd) ? names_[event->wd] : "?";
            const std::string name = event->len ? event->name : "";
            const bool isNode = name == "brightness" || name == "led_status";
            // Node events keep the bare channel name, "red open"; the directory itself gives "red/
            // open" and another file "red/nowhere create".
            if (!isNode) {
                where += name.empty() ? "/" : "/" + name;
            }
            for (const auto &k : kinds) {
                // Bits are tested singly because the kernel may add flags such as IN_ISDIR. Events
                // with none of these bits, such as a queue overflow, leave no text.
                if (event->mask & k.bit) {
                    events.push_back(where + " " + k.word);
                }
            }
        }
    }
    return events;
}

std::vector<LogRecord> ParseLog(const std::string &text)
{
    // Headers are collected first because a message's end is known only from where the next header
    // starts.
    struct Start {
        size_t lineStart;
        size_t messageStart;
        LogRecord record;
    };
    std::vector<Start> starts;
    for (size_t lineStart = 0; lineStart < text.size();) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        Start start;
        size_t offset = 0;
        // A line without a header adds no entry: it stays in the preceding message, or is dropped
        // before the first header.
        if (ParseHeader(text.substr(lineStart, lineEnd - lineStart), &start.record, &offset)) {
            start.lineStart = lineStart;
            start.messageStart = lineStart + offset;
            starts.push_back(start);
        }
        // Without a final line feed this steps past the text's end, which ends the loop.
        lineStart = lineEnd + 1;
    }
    std::vector<LogRecord> records;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1].lineStart : text.size();
        LogRecord record = starts[i].record;
        // For "two\nlines\n\n" the slice keeps all three line feeds, and removing one leaves
        // "two\nlines\n".
        record.message = text.substr(starts[i].messageStart, end - starts[i].messageStart);
        // liblog ends every record with a line feed of its own.
        if (!record.message.empty() && record.message.back() == '\n') {
            record.message.pop_back();
        }
        records.push_back(record);
    }
    return records;
}

}  // namespace zv_led
