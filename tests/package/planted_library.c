/* A library planted where a careless tool would look for
 * zv_light_fac_rgb.so: its constructor writes the file named by
 * ZV_PLANTED_MARKER, so a test sees whether it was ever loaded (as root, a
 * constructor is all a planted library needs). */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void)
{
    const char *marker = getenv("ZV_PLANTED_MARKER");
    const int fd = marker ? open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd >= 0) {
        (void)!write(fd, "loaded\n", 7);
        close(fd);
    }
}

__attribute__((visibility("default"))) const char *GetQmKelmorVersion(unsigned short *verNumber)
{
    if (verNumber) {
        *verNumber = 0;
    }
    return "PLANTED";
}
