// SPDX-License-Identifier: Apache-2.0
/*
 * A program built against an installed zv_light_fac_rgb.so, the way a factory
 * tool would use it: the public headers, the library, nothing from the source
 * tree. Exit status 0 when every call behaved as documented.
 */
#include <stdio.h>
#include <string.h>

#include "kel_format.h"
#include "zv_light.h"

int main(void)
{
    char text[20];
    int n;
    int lightResult;

    memset(text, 'x', sizeof text);
    n = snprintf_s(text, sizeof text, sizeof text - 1, "%d\n", 255);
    if (n != 4 || memcmp(text, "255\n", 5) != 0) {
        fprintf(stderr, "consumer: snprintf_s returned %d, text \"%.*s\"\n", n, 4, text);
        return 1;
    }

    /* Output longer than the 3-character limit: -1, and the text is kept
     * cut to 3 characters. */
    n = snprintf_s(text, 4, 3, "%s", "overlong");
    if (n != -1 || memcmp(text, "ove", 4) != 0) {
        fprintf(stderr, "consumer: snprintf_s of a cut output returned %d\n", n);
        return 1;
    }

    /* Only the RGB indicator (id 0) exists: another id is refused before any
     * node is opened, so the result is the same on every machine. */
    lightResult = ZvSetLightBrightness(ZV_LIGHT_RGB_INDICATOR + 1, 0x00ff8000);
    if (lightResult != -1) {
        fprintf(stderr, "consumer: ZvSetLightBrightness(1, ...) returned %d\n", lightResult);
        return 1;
    }

    printf("consumer: ok\n");
    return 0;
}
