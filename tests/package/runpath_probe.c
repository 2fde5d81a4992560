// SPDX-License-Identifier: Apache-2.0
/* Loads the shipped library with dlopen, by its full path, from a directory
 * that holds copies of the C++ runtime under their usual names
 * (libstdc++.so.6, libgcc_s.so.1), as a factory tool started in a writable
 * directory would. An empty or relative entry in the library's run path would
 * make the loader look in that directory and load the planted copies instead
 * of the system's.
 *
 * The planted files are watched with inotify: the loader must not even open
 * them. Every loaded object (dl_iterate_phdr) and every mapped file
 * (/proc/self/maps) is compared with them by inode. As controls, the C++
 * runtime must be absent before the dlopen and present after it, and the
 * watch must see the probe's own open of a planted file.
 *
 * Written in C, so that this program does not bring in libstdc++ itself.
 *
 * usage: runpath_probe LIBRARY FILE...   (each FILE is copied in under its
 *                                          base name)
 * Exit status 0 when no planted file was opened or loaded, 1 otherwise, 2 on
 * a setup error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_PLANTED 4

struct Planted {
    char name[NAME_MAX + 1];
    dev_t dev;
    ino_t ino;
};

static struct Planted planted[MAX_PLANTED];
static int plantedCount;

static int SetupError(const char *what)
{
    fprintf(stderr, "runpath_probe: %s: %s\n", what, strerror(errno));
    return 2;
}

/* The planted file that `path` is (same inode), or -1. */
static int PlantedIndex(const char *path)
{
    struct stat st;
    if (path == NULL || path[0] == '\0' || stat(path, &st) != 0) {
        return -1;
    }
    for (int i = 0; i < plantedCount; ++i) {
        if (st.st_dev == planted[i].dev && st.st_ino == planted[i].ino) {
            return i;
        }
    }
    return -1;
}

static int CopyFile(const char *from, const char *to)
{
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    int ok = in >= 0 && out >= 0;
    char buf[65536];
    ssize_t n = 0;
    while (ok && (n = read(in, buf, sizeof buf)) > 0) {
        ok = write(out, buf, (size_t)n) == n;
    }
    ok = ok && n == 0;
    if (in >= 0) {
        close(in);
    }
    if (out >= 0) {
        close(out);
    }
    return ok;
}

struct LoadedScan {
    int planted;   /* loaded objects that are planted files */
    int cxx;       /* loaded objects named libstdc++.so.6 */
};

static int ScanLoaded(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    struct LoadedScan *scan = data;
    const char *name = info->dlpi_name;
    if (name == NULL || name[0] == '\0') {
        return 0;
    }
    const char *base = strrchr(name, '/');
    base = base ? base + 1 : name;
    if (strcmp(base, "libstdc++.so.6") == 0) {
        scan->cxx++;
    }
    const int i = PlantedIndex(name);
    if (i >= 0) {
        printf("FAIL: the loader loaded the planted %s (as \"%s\")\n", planted[i].name, name);
        scan->planted++;
    }
    return 0;
}

static struct LoadedScan Loaded(void)
{
    struct LoadedScan scan = {0, 0};
    dl_iterate_phdr(ScanLoaded, &scan);
    return scan;
}

/* Mapped files that are planted files. */
static int PlantedMappings(void)
{
    FILE *maps = fopen("/proc/self/maps", "re");
    if (maps == NULL) {
        printf("note: /proc/self/maps cannot be read (%s); mappings not checked\n", strerror(errno));
        return 0;
    }
    int found = 0;
    char line[PATH_MAX + 256];
    while (fgets(line, sizeof line, maps) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        const char *path = strchr(line, '/');
        const int i = PlantedIndex(path);
        if (i >= 0) {
            printf("FAIL: the planted %s is mapped: %s\n", planted[i].name, line);
            found++;
        }
    }
    fclose(maps);
    return found;
}

/* Names of planted files opened since the last call, counted per file. */
static int DrainOpens(int watch, int counts[MAX_PLANTED])
{
    int total = 0;
    _Alignas(struct inotify_event) char buf[4096];
    ssize_t n = 0;
    while ((n = read(watch, buf, sizeof buf)) > 0) {
        for (ssize_t pos = 0; pos < n;) {
            const struct inotify_event *ev = (const struct inotify_event *)(buf + pos);
            pos += (ssize_t)(sizeof *ev + ev->len);
            for (int i = 0; ev->len > 0 && i < plantedCount; ++i) {
                if ((ev->mask & IN_OPEN) && strcmp(ev->name, planted[i].name) == 0) {
                    counts[i]++;
                    total++;
                }
            }
        }
    }
    return total;
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc - 2 > MAX_PLANTED) {
        fprintf(stderr, "usage: %s LIBRARY FILE...\n", argv[0]);
        return 2;
    }
    const char *llp = getenv("LD_LIBRARY_PATH");
    if (llp != NULL && llp[0] != '\0') {
        fprintf(stderr, "runpath_probe: LD_LIBRARY_PATH is set (%s); it would be searched before the "
                        "run path: run with it empty\n", llp);
        return 2;
    }
    char library[PATH_MAX];
    if (realpath(argv[1], library) == NULL) {
        return SetupError(argv[1]);
    }
    if (Loaded().cxx != 0) {
        fprintf(stderr, "runpath_probe: libstdc++ is loaded before the dlopen; the probe shows nothing\n");
        return 2;
    }

    char dir[] = "/tmp/zv-runpath-XXXXXX";
    if (mkdtemp(dir) == NULL) {
        return SetupError("mkdtemp");
    }
    for (int a = 2; a < argc; ++a) {
        struct Planted *p = &planted[plantedCount];
        const char *base = strrchr(argv[a], '/');
        snprintf(p->name, sizeof p->name, "%s", base ? base + 1 : argv[a]);
        char to[PATH_MAX];
        snprintf(to, sizeof to, "%s/%s", dir, p->name);
        struct stat st;
        if (!CopyFile(argv[a], to) || stat(to, &st) != 0) {
            return SetupError(argv[a]);
        }
        p->dev = st.st_dev;
        p->ino = st.st_ino;
        plantedCount++;
        printf("planted %s (a copy of %s)\n", to, argv[a]);
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir, IN_OPEN) < 0) {
        return SetupError("inotify");
    }
    if (chdir(dir) != 0) {
        return SetupError("chdir");
    }

    int failures = 0;
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    int opens[MAX_PLANTED] = {0};
    DrainOpens(watch, opens);
    for (int i = 0; i < plantedCount; ++i) {
        if (opens[i] > 0) {
            printf("FAIL: the loader opened the planted %s %d time(s)\n", planted[i].name, opens[i]);
            failures++;
        }
    }
    if (handle == NULL) {
        printf("FAIL: dlopen: %s\n", dlerror());
        failures++;
    } else {
        const struct LoadedScan scan = Loaded();
        failures += scan.planted;
        if (scan.cxx == 0) {
            printf("FAIL: no libstdc++.so.6 loaded after the dlopen\n");
            failures++;
        }
        failures += PlantedMappings();
        const char *(*version)(unsigned short *) =
            (const char *(*)(unsigned short *))dlsym(handle, "GetQmKelmorVersion");
        unsigned short number = 0;
        if (version == NULL || version(&number) == NULL || number != 0x0509) {
            printf("FAIL: GetQmKelmorVersion is not callable from the loaded library\n");
            failures++;
        }
    }

    /* Control: the watch reports an open of a planted file. */
    const int self = open(planted[0].name, O_RDONLY | O_CLOEXEC);
    if (self >= 0) {
        close(self);
    }
    int control[MAX_PLANTED] = {0};
    DrainOpens(watch, control);
    if (control[0] != 1) {
        printf("FAIL: the watch did not see the probe's own open of %s\n", planted[0].name);
        failures++;
    }

    if (chdir("/") == 0) {
        for (int i = 0; i < plantedCount; ++i) {
            char path[PATH_MAX];
            snprintf(path, sizeof path, "%s/%s", dir, planted[i].name);
            unlink(path);
        }
        rmdir(dir);
    }
    if (failures == 0) {
        printf("%s: loaded from %s with the system's C++ runtime; no planted file opened\n", library, dir);
    }
    return failures == 0 ? 0 : 1;
}
