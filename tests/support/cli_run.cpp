// SPDX-License-Identifier: Apache-2.0
// Runs a program with its output captured; see cli_run.h.

#include "cli_run.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zv_test {

namespace {

// Rewinds first because the child writes through duplicates of this descriptor that share its file
// offset, which is left at the end of the output. Closes fd, so the caller must not use it again.
std::string ReadBack(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof(chunk))) > 0) {
        text.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace

CliRun RunProgram(const std::string &program, const std::string &emulatorDefault,
                  const std::vector<std::string> &args, const std::vector<std::string> &env, bool terminal,
                  const std::function<void()> &beforeExec)
{
    const char *override = getenv("ZV_CLI_EMULATOR");
    const std::string emulator = override ? override : emulatorDefault;
    std::vector<std::string> argv;
    // Splits at single spaces: "qemu -L /lib" gives three words placed before the program. An
    // empty emulator gives none, so argv[0] is then the program itself.
    for (size_t start = 0; start < emulator.size();) {
        const size_t end = emulator.find(' ', start);
        argv.push_back(emulator.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? emulator.size() : end + 1;
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());

    int outFd = memfd_create("zv-cli-out", MFD_CLOEXEC);
    int terminalFd = -1;  // the pseudo-terminal's master side
    if (terminal) {
        terminalFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        const char *name = terminalFd >= 0 && grantpt(terminalFd) == 0 && unlockpt(terminalFd) == 0
                               ? ptsname(terminalFd) : nullptr;
        close(outFd);
        outFd = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    }
    const int errFd = memfd_create("zv-cli-err", MFD_CLOEXEC);
    CliRun run;
    if (outFd < 0 || errFd < 0) {
        run.err = std::string(terminal ? "no pseudo-terminal for standard output: " : "memfd_create failed: ") +
                  strerror(errno);
        return run;
    }
    // Empties the stdio buffers so that the child does not inherit pending text, which a flush in
    // beforeExec would write a second time.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 leaves close-on-exec off on the copies, so these two survive the exec while the
        // original descriptors close.
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        for (const std::string &e : env) {
            if (e.find('=') == std::string::npos) {
                unsetenv(e.c_str());
            } else {
                // putenv keeps the pointer it is given, so the copy is left allocated until exec
                // replaces the process.
                putenv(strdup(e.c_str()));
            }
        }
        std::vector<char *> cargv;
        // The pointers refer into argv's own strings, so argv must not change from here to execvp.
        for (std::string &a : argv) {
            cargv.push_back(&a[0]);
        }
        cargv.push_back(nullptr);
        if (beforeExec) {
            beforeExec();
        }
        execvp(cargv[0], cargv.data());
        // Reached only when execvp fails; the message lands in the captured stderr and 127 follows
        // the shell's convention.
        dprintf(STDERR_FILENO, "exec %s: %s\n", cargv[0], strerror(errno));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.pid = pid;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (terminalFd >= 0) {
        // The output is small: it waits in the terminal's buffer until read.
        close(outFd);
        char chunk[4096];
        ssize_t n;
        // With the child gone and the parent's terminal side closed, read fails once the buffer is
        // drained, which ends the loop.
        while ((n = read(terminalFd, chunk, sizeof(chunk))) > 0) {
            run.out.append(chunk, static_cast<size_t>(n));
        }
        close(terminalFd);
    } else {
        run.out = ReadBack(outFd);
    }
    run.err = ReadBack(errFd);
    return run;
}

std::string Show(const CliRun &run)
{
    return "exit " + std::to_string(run.exitStatus) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

}  // namespace zv_test
