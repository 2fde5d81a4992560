// SPDX-License-Identifier: Apache-2.0
// The version of zv-light and of the package, written here once: the CMake
// build reads it for its project version, and the Android build compiles it.
#pragma once

#define ZV_TOOL_VERSION "5.9.0"
