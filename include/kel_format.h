// SPDX-License-Identifier: Apache-2.0
/*
 * Bounded formatted output of zv_light_fac_rgb.so.
 *
 * Every function formats into a caller-supplied buffer and never stores a
 * byte at or past dest[destMax]. Results: a character count (terminating NUL
 * excluded) on success, -1 on any failure. KelVsnprintfImpl, the engine behind
 * the other four, also returns -2 when the output was cut. Usable from C and
 * C++.
 *
 * Format language: %[flags][width][.precision][length]conversion
 *   flags      - + space # 0, in any order and repeated; a flag may also
 *              follow width digits ("%5-3d" is width 3, left-justified);
 *              - wins over 0.
 *   width      digits (at most 214748369) or * (an int; negative means
 *              left-justified; below -214748360 fails). Digits after * go
 *              on with its value: "%*5d" with 2 has width 25.
 *   precision  . then digits (at most 214748369) or * (an int up to
 *              214748360; negative means none).
 *   length     hh h l ll L q j z Z t w N I I64 I32. "I" and "I64" read a
 *              64-bit integer, "I32" an int; an "I" followed by anything
 *              but 64, 32 or one of d i o u x X is printed as text ("%Ia"
 *              gives "Ia"). "w" makes c and s wide, "N" is ignored.
 *   conversion d i u o x X p (integers; "p" prints 0x and hex digits,
 *              "(nil)" for a null pointer; a precision above 512 counts as 512),
 *              c s (narrow; wide with l or w), C S (wide; narrow with h),
 *              "(null)" for a null string, a precision limits characters;
 *              e E f F g G (floating point, printed by the C library's
 *              vsprintf; L or q reads a long double; a directive whose
 *              precision or width is too large prints nothing and is no
 *              error); %% prints %.
 *   The whole call fails (-1, dest[0] = NUL) on anything else: %n, %a, %b,
 *   positional arguments (%1$d), a % inside a directive ("%5%", "%%%"),
 *   "%..d", "%5*d", a flag after a length modifier, a width or precision
 *   beyond its limit, a format that ends inside a directive ("abc%", "%l"),
 *   and a wide character that has no multibyte form.
 *
 * Wide text (%lc, %ls, %C, %S) is converted to multibyte characters under
 * the calling thread's LC_CTYPE locale. Under UTF-8 (setlocale(LC_ALL,
 * "C.UTF-8") or another UTF-8 locale; on Android every locale) the library
 * writes the UTF-8 form itself, and a value that is no Unicode scalar value
 * (a surrogate, beyond U+10FFFF, negative) fails the call. Elsewhere the C
 * library's wcrtomb decides: with glibc, any wide character beyond ASCII
 * fails the call in the "C" locale (bionic writes UTF-8 there).
 *
 * Threads: every formatting function, the engine and GetQmKelmorVersion may
 * be called from any number of threads at once; they keep no state between
 * calls and take no locks. (The wctomb wrapper below shares the C library's
 * internal conversion state, as the C library's own does; mbtowc keeps no
 * state and may be called from several threads at once.)
 *
 * errno: every formatting function leaves errno as it was, on success and on
 * failure alike; the result is the only report.
 *
 * wctomb and mbtowc: the library also exports these two names. wctomb is a
 * thin wrapper over wcrtomb with the C library's internal state. mbtowc
 * decodes each call on its own, from the initial state, through mbrtowc with
 * a state of its own (no character set of Linux or Android has shift
 * states), and never touches the C library's internal state. A program
 * linked against the library ahead of the C library resolves every wctomb
 * and mbtowc call of the process to these, with these differences from the
 * C library's: mbtowc returns -2 (not -1) when the bytes end inside a
 * character, and keeps nothing pending for the next call; mbtowc(NULL,
 * NULL, 0) returns 0; wctomb(NULL, wc) returns what wcrtomb returns (1)
 * instead of 0. A library opened with dlopen (RTLD_LOCAL, as factory tools
 * do) takes over neither name. Wide text in the formatter itself never goes
 * through the exported names.
 *
 * Examples (compiled, warning-free, by the test kel_format_examples):
 *
 *     char line[64];
 *     int n = snprintf_s(line, sizeof line, sizeof line - 1, "%d\n", 255);
 *     n = snprintf_s(line, sizeof line, 10, "%s", "0123456789abc");
 *     n = snprintf_truncated_s(line, 8, "%-6s|%5.2f", "ab", 3.14159);
 *     n = snprintf_s(line, sizeof line, sizeof line - 1, "%#010x %+d %p", 255u, 5, (void *)line);
 *     n = snprintf_s(line, sizeof line, sizeof line - 1, "%lld %zu %ls", -1LL, sizeof line, L"wide");
 *     n = snprintf_s(line, sizeof line, sizeof line - 1, "%*d|%-*.*s|", 6, 42, 8, 3, "abcdef");
 *
 * The first stores "255\n" and returns 4; the second returns -1 and keeps
 * "0123456789" (count characters); the third returns 7 with "ab    |" (cut).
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

/*
 * The compiler checks each call's format against its arguments as it does
 * for snprintf (-Wformat, part of -Wall): "%s" with an int warns at the
 * caller. A caller that uses this library's own extensions, which the
 * compiler does not know ("%wc", "%Nd", "%I64d" with a 64-bit value, "%hS",
 * "%C" with an int, a flag after the width), defines KEL_FORMAT_NO_PRINTF_CHECK
 * before including this header to switch the check off.
 */
#if (defined(__GNUC__) || defined(__clang__)) && !defined(KEL_FORMAT_NO_PRINTF_CHECK)
#define KEL_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(printf, formatIndex, firstArg)))
#else
#define KEL_PRINTF_FORMAT(formatIndex, firstArg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Largest destMax accepted by every formatting function. */
#define KEL_MAX_DEST_SIZE 0x7fffffffu
/* Largest count accepted by snprintf_s and vsnprintf_s. */
#define KEL_MAX_COUNT 0x7ffffffeu

/*
 * Formats at most `count` characters into `dest`, a buffer of `destMax` bytes
 * (destMax 1 to KEL_MAX_DEST_SIZE, count at most KEL_MAX_COUNT).
 * Returns the number of characters stored, or -1 when an argument is invalid,
 * the format is malformed, or the output needs more than `count` characters
 * (when count < destMax the first `count` characters are kept) or more than
 * destMax - 1 characters (the destination is left empty).
 */
KEL_EXPORT int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
    KEL_PRINTF_FORMAT(4, 5);
KEL_EXPORT int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format,
                           va_list argList) KEL_PRINTF_FORMAT(4, 0);

/*
 * Formats as much as fits into `dest`, a buffer of `destMax` bytes. Returns
 * the number of characters stored; an output that was cut returns
 * destMax - 1 with the cut text kept. -1 for invalid arguments or a
 * malformed format (the destination is left empty).
 */
KEL_EXPORT int snprintf_truncated_s(char *dest, size_t destMax, const char *format, ...)
    KEL_PRINTF_FORMAT(3, 4);
KEL_EXPORT int vsnprintf_truncated_s(char *dest, size_t destMax, const char *format,
                                     va_list argList) KEL_PRINTF_FORMAT(3, 0);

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
