// SPDX-License-Identifier: Apache-2.0
// A stand-in for the light library, loaded by the zv-light tests with
// --library: it reports each call, and the process it runs in, on standard
// output and returns the value of ZV_STUB_RESULT (default 0). It has no
// ZvSetLedAlwaysonStatus, so the tool's missing-symbol message can be
// checked too.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int ZvSetLightBrightness(int light, int brightness)
{
    printf("stub called ZvSetLightBrightness(%d, %d) in process %d\n", light, brightness, static_cast<int>(getpid()));
    fflush(stdout);
    const char *result = getenv("ZV_STUB_RESULT");
    return result ? atoi(result) : 0;
}
