// SPDX-License-Identifier: Apache-2.0
// The library's own routes to the C library's multibyte conversions, and what
// the text family needs to know about the calling thread's character set.
#pragma once

#include <cstddef>
#include <cwchar>

namespace kel {

// Multibyte form of one wide character, written into `out`, continuing the
// conversion state `state` (null: the C library's internal one); its length
// in bytes (0 when the character set stores nothing for it or holds it back),
// or -1 when the character has no multibyte form. This is the library's own
// wcrtomb, reached without going through the dynamic linker.
int WideToMultibyte(char *out, wchar_t wc, std::mbstate_t *state);

// The multibyte form of up to `chars` wide characters from *src, continuing
// `state`, written into `out` as whole characters of at most `room` bytes in
// all: the C library's wcsnrtombs. Its byte count, with *src moved past the
// characters converted; (size_t)-1 when the character at *src has no
// multibyte form, the characters before it converted into `out`. The text
// holds no 0 unit among the `chars` characters.
size_t WideRunToMultibyte(char *out, const wchar_t **src, size_t chars, size_t room,
                          std::mbstate_t *state);

// Whether the character set `codeset` (as nl_langinfo(CODESET) names it) is
// one whose printable ASCII characters 0x20 to 0x7E are stored as the same
// bytes, with no state between characters.
bool CodesetKeepsAscii(const char *codeset);

// How the calling thread's LC_CTYPE stores wide text, as far as the text
// family needs to know.
enum class WideCharset {
    // UTF-8: every character takes one to four bytes or has no multibyte
    // form, and none is held back.
    Utf8,
    // Printable ASCII as the same bytes and nothing held back, but some
    // characters stored as no bytes at all (glibc drops the Unicode tag
    // characters): the C locale, ISO-8859-*.
    AsciiExact,
    Other,
};
WideCharset CurrentWideCharset();

}  // namespace kel
