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

// Whether the character set `codeset` (as nl_langinfo(CODESET) names it) is
// one whose printable ASCII characters 0x20 to 0x7E are stored as the same
// bytes, with no state between characters.
bool CodesetKeepsAscii(const char *codeset);

// How the calling thread's LC_CTYPE stores wide text, as far as the text
// family needs to know.
enum class WideCharset {
    // UTF-8: the Unicode scalar values take their one to four bytes, every
    // other value (a surrogate, beyond U+10FFFF, negative) cannot be
    // converted, and no character is held back. bionic's conversions are
    // UTF-8 in every locale.
    Utf8,
    // Printable ASCII as the same bytes and nothing held back, but some
    // characters stored as no bytes at all (glibc drops the Unicode tag
    // characters): the C locale, ISO-8859-*.
    AsciiExact,
    Other,
};
WideCharset CurrentWideCharset();

}  // namespace kel
