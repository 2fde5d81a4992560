/*
 * Bounded formatted output of zv_light_fac_rgb.so.
 *
 * Every function formats into a caller-supplied buffer and never stores a
 * byte at or past dest[destMax]. Results: a character count (terminating NUL
 * excluded) on success, -1 on any failure. KelVsnprintfImpl, the engine behind
 * the other four, also returns -2 when the output was cut.
 *
 * Usable from C and C++.
 */
#ifndef ZV_KEL_FORMAT_H
#define ZV_KEL_FORMAT_H

#include <stdarg.h>
#include <stddef.h>

#if defined(__GNUC__) || defined(__clang__)
#define KEL_EXPORT __attribute__((visibility("default")))
#else
#define KEL_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Largest destMax accepted by every formatting function. */
#define KEL_MAX_DEST_SIZE 0x7fffffffu
/* Largest count accepted by snprintf_s and vsnprintf_s. */
#define KEL_MAX_COUNT 0x7ffffffeu

/*
 * Formats at most `count` characters into `dest`, a buffer of `destMax` bytes.
 * Returns the number of characters stored, or -1 when an argument is invalid,
 * the format is malformed, or the output needs more than `count` characters
 * (when count < destMax the first `count` characters are kept) or more than
 * destMax - 1 characters (the destination is left empty).
 */
KEL_EXPORT int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...);
KEL_EXPORT int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format,
                           va_list argList);

/*
 * Formats as much as fits into `dest`, a buffer of `destMax` bytes. Returns
 * the number of characters stored; an output that was cut returns
 * destMax - 1 with the cut text kept. -1 for invalid arguments or a
 * malformed format (the destination is left empty).
 */
KEL_EXPORT int snprintf_truncated_s(char *dest, size_t destMax, const char *format, ...);
KEL_EXPORT int vsnprintf_truncated_s(char *dest, size_t destMax, const char *format,
                                     va_list argList);

/*
 * The engine: stores at most maxCount bytes, NUL included. Returns n >= 0
 * (n characters and a NUL stored), -2 (output cut: maxCount - 1 characters
 * and a NUL) or -1 (malformed format or unconvertible character: dest[0] is
 * NUL). A null dest or format, or maxCount outside 1..0x7fffffff, returns -1
 * and touches nothing.
 */
KEL_EXPORT int KelVsnprintfImpl(char *dest, size_t maxCount, const char *format, va_list argList);

/*
 * Returns the library's version text; stores the version number (0x0509) in
 * *verNumber unless verNumber is null. The text is static: never free it.
 */
KEL_EXPORT const char *GetQmKelmorVersion(unsigned short *verNumber);

#ifdef __cplusplus
}
#endif

#endif /* ZV_KEL_FORMAT_H */
