// SPDX-License-Identifier: Apache-2.0
// Runs a program as a child process with its standard output and error
// captured, for the tests of zv-light (on the build machine, under the
// emulator of a cross build, and in the real-kernel stage).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zv_test {

struct CliRun {
    int exitStatus = -1;  // -1 when the program did not exit normally
    int pid = -1;         // the process that ran it
    std::string out;
    std::string err;
};

// Runs `program` with `args`, `env` added to the environment ("NAME=value";
// "NAME" alone removes NAME), through `emulator` (words separated by spaces;
// empty for none). When ZV_CLI_EMULATOR is set in the environment it replaces
// `emulator` (the real-kernel stage sets it empty: the arm64 programs run natively).
// With `terminal`, standard output is a pseudo-terminal (whose line feeds
// arrive as "\r\n"). `beforeExec`, when given, runs in the child just before
// the program replaces it.
CliRun RunProgram(const std::string &program, const std::string &emulator, const std::vector<std::string> &args,
                  const std::vector<std::string> &env = {}, bool terminal = false,
                  const std::function<void()> &beforeExec = nullptr);

// "exit N", stdout and stderr, for failure messages.
std::string Show(const CliRun &run);

}  // namespace zv_test
