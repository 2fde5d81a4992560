// SPDX-License-Identifier: Apache-2.0
/*
 * Factory light interface of zv_light_fac_rgb.so: sets the RGB indicator LED
 * through the Linux LED class nodes under /sys/class/leds. Usable from C and
 * C++; every call is logged to the Android log under "ZvFacLightInterface_qcom".
 */
#ifndef ZV_LIGHT_H
#define ZV_LIGHT_H

#if defined(__GNUC__) || defined(__clang__)
#define ZV_LIGHT_EXPORT __attribute__((visibility("default")))
#else
#define ZV_LIGHT_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The only light id accepted: the RGB indicator. */
#define ZV_LIGHT_RGB_INDICATOR 0

/*
 * Writes the red (bits 16-23), green (bits 8-15) and blue (bits 0-7) bytes of
 * `brightness` as decimal text to the red, green and blue brightness nodes,
 * in that order; bits 24-31 are ignored. Returns 0 when all three were
 * written, -1 for a light id other than 0 (no node touched), otherwise minus
 * the number of channels that failed (-1 to -3).
 *
 * Each channel opens its node (O_RDWR, no creation), writes "N\n" with N
 * from 0 to 255 in one write and closes it. The calling process needs write
 * access to the three nodes. max_brightness is not read: the byte is written
 * as given, and the kernel's LED class clamps it to the device's
 * max_brightness.
 *
 * errno: the result is the only report. After a failed channel errno holds
 * whatever the library's last system call (open, write or close of a later
 * channel) or the log library left; it tells neither which channel failed
 * nor reliably why. Check the nodes themselves for the cause.
 */
ZV_LIGHT_EXPORT int ZvSetLightBrightness(int light, int brightness);

/* Logs an always-on status request and returns 0; no node is touched. */
ZV_LIGHT_EXPORT int ZvSetLedAlwaysonStatus(int ledId, int status);

/* Function types for callers that load the library with dlopen/dlsym. */
typedef int (*ZvSetLightBrightnessFn)(int light, int brightness);
typedef int (*ZvSetLedAlwaysonStatusFn)(int ledId, int status);

#ifdef __cplusplus
}
#endif

#endif /* ZV_LIGHT_H */
