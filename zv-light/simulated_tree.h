// SPDX-License-Identifier: Apache-2.0
// A simulated LED class tree in a private mount namespace, for zv-light's
// --simulate and the light tests.
//
// The light functions write to fixed paths under /sys/class. To run the
// unchanged library against nodes we control, the process enters a private
// mount namespace (as root a new mount namespace; otherwise a user namespace
// with one), mounts a tmpfs on /sys/class and creates the nodes there as
// files. The rest of the machine never sees the tree, and it is gone when the
// process ends.
#pragma once

#include <string>

namespace zv_led {

// Enters a private mount namespace with a fresh tmpfs on /sys/class. False,
// with the reason, when the machine allows no such namespace. A user
// namespace needs a single-threaded process.
bool EnterPrivateLedNamespace(std::string *reason);

// Creates red, green and blue on that tmpfs, each brightness node holding
// `brightness` and each max_brightness node `maxBrightness` (none when it is
// empty), and the always-on status node (empty). False with the reason on error.
bool BuildLedTree(const std::string &brightness, const std::string &maxBrightness, std::string *reason);

}  // namespace zv_led
