// SPDX-License-Identifier: Apache-2.0
// A simulated LED class tree in a private mount namespace; see simulated_tree.h.

#include "simulated_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "led_nodes.h"

namespace zv_led {

namespace {

// Puts the process in a mount namespace of its own, covers /sys/class with an empty tmpfs and
// creates the LED nodes there as plain files. EnterPrivateLedNamespace must succeed before
// BuildLedTree is called, because the latter writes to the same fixed paths that real devices use.
// Failures come back as false with a reason, built from the failed step and errno.
std::string ErrnoText(const std::string &what)
{
    return what + ": " + strerror(errno);
}

// Writes `text` to `path` (O_WRONLY with `flags`) in one call.
bool WriteFile(const std::string &path, const std::string &text, int flags, std::string *reason)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0) {
        *reason = ErrnoText("open " + path);
        return false;
    }
    // A short write counts as a failure, and the id map files need the whole text in a single
    // write. Empty text writes 0 bytes and succeeds, which is how an empty node is made.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok) {
        *reason = ErrnoText("write " + path);
    }
    close(fd);
    return ok;
}

// mkdir -p of the directory that holds `path`.
bool MakeParents(const std::string &path, std::string *reason)
{
    // Starts the search after the leading slash and makes each prefix that ends before a later
    // one: /a/b/c makes /a and /a/b, and leaves c to the caller. Directories that exist already
    // are accepted.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            *reason = ErrnoText("mkdir " + dir);
            return false;
        }
    }
    return true;
}

bool CreateNode(const std::string &path, const std::string &text, std::string *reason)
{
    // O_TRUNC lets a second build replace the old contents of a node.
    return MakeParents(path, reason) && WriteFile(path, text, O_CREAT | O_TRUNC, reason);
}

}  // namespace

bool EnterPrivateLedNamespace(std::string *reason)
{
    std::string rootAttempt;
    bool entered = false;
    // Root may still be refused, for instance without CAP_SYS_ADMIN in a container. The user
    // namespace is then tried as well, and the first error is kept for the message.
    if (geteuid() == 0) {
        entered = unshare(CLONE_NEWNS) == 0;
        if (!entered) {
            rootAttempt = ErrnoText("unshare(CLONE_NEWNS)") + "; ";
        }
    }
    if (!entered) {
        // The ids must be read before unshare: inside the new user namespace they show as the
        // overflow id until a map is written.
        const std::string uid = std::to_string(geteuid());
        const std::string gid = std::to_string(getegid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            *reason = rootAttempt + ErrnoText("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
            return false;
        }
        // setgroups must be denied before an unprivileged process may map its group.
        std::string why;
        WriteFile("/proc/self/setgroups", "deny", 0, &why);
        // Each map has the form "inside outside count", so "0 1000 1" makes user 1000 appear as
        // root, and only that one id is mapped.
        if (!WriteFile("/proc/self/uid_map", "0 " + uid + " 1\n", 0, &why) ||
            !WriteFile("/proc/self/gid_map", "0 " + gid + " 1\n", 0, &why)) {
            *reason = "user namespace id mapping failed: " + why;
            return false;
        }
    }
    // Must come before the tmpfs mount. Where / is shared, the new mount would otherwise spread to
    // the namespace the process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *reason = ErrnoText("making / private in the new mount namespace");
        return false;
    }
    if (mount("zv-led-tree", "/sys/class", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755") != 0) {
        *reason = ErrnoText("mounting a tmpfs on /sys/class");
        return false;
    }
    return true;
}

bool BuildLedTree(const std::string &brightness, const std::string &maxBrightness, std::string *reason)
{
    // Stops at the first failure and leaves the nodes made so far. Both texts are written exactly
    // as given, with no line feed added.
    for (const ChannelNodes &row : ChannelTable) {
        if (!CreateNode(row.brightness, brightness, reason) ||
            (!maxBrightness.empty() && !CreateNode(row.maxBrightness, maxBrightness, reason))) {
            return false;
        }
    }
    return CreateNode(AlwaysonNode, "", reason);
}

}  // namespace zv_led
