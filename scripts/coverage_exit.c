// SPDX-License-Identifier: Apache-2.0
/* Preloaded into the test run of the coverage build (scripts/coverage.sh).
 *
 * gcov writes a program's counts from its exit handlers. The simulated LED
 * tree runs each light case in a forked child that leaves with _exit(),
 * which skips them, so what the light code did there would count as never
 * run. For a program of the coverage build tree (its path starts with
 * $ZV_COVERAGE_PROGRAMS) this _exit() is exit(), which runs the handlers
 * and writes the counts; every other program (the shell, cmake, the
 * compilers that some tests start) leaves at once, as _exit() does. */
#define _GNU_SOURCE
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int IsCoverageProgram(void)
{
    const char *dir = getenv("ZV_COVERAGE_PROGRAMS");
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (dir == NULL || *dir == '\0' || n <= 0) {
        return 0;
    }
    exe[n] = '\0';
    return strncmp(exe, dir, strlen(dir)) == 0;
}

void _exit(int status)
{
    if (IsCoverageProgram()) {
        exit(status);
    }
    for (;;) {
        syscall(SYS_exit_group, status);
    }
}
