// SPDX-License-Identifier: Apache-2.0
// Multibyte conversion: the engine's own route to wcrtomb, and the exported
// wctomb and mbtowc wrappers over the restartable conversions.
//
// A fortified <stdlib.h> carries inline definitions of wctomb and mbtowc,
// which would collide with the exported definitions below; this file needs
// no fortified calls, so it is built without them.
#undef _FORTIFY_SOURCE

#include <cstdlib>
#include <cstring>
#include <cwchar>
#if !defined(__BIONIC__) && !defined(KEL_TEST_BIONIC_BRANCHES)
#include <langinfo.h>
#endif

#include "multibyte.h"
#include "kel_format.h"

namespace kel {

// Hidden, so the engine's calls bind here at link time: a process that
// brought its own wctomb cannot change how the library converts wide text.
int WideToMultibyte(char *out, wchar_t wc, std::mbstate_t *state)
{
    return static_cast<int>(std::wcrtomb(out, wc, state));
}

namespace {

// Character sets of the C library in which each of 0x20 to 0x7E is stored as
// that same byte and no character is held back: a name, or a family of
// names by its prefix. Sets that reuse some of these bytes ("#" and "$" in
// ANSI_X3.110-1983, "$" in CSN_369103) or that keep a state between
// characters (BIG5-HKSCS, EUC-JISX0213, the ISO-2022 family) are not listed.
struct CodesetRow {
    const char *name;
    bool prefix;
};
constexpr CodesetRow AsciiCodesets[] = {
    {"UTF-8", false},
    {"ANSI_X3.4-1968", false},  // glibc's C and POSIX locales
    {"ASCII", false},           // musl's and bionic's C locale
    {"ISO-8859-", true},        // parts 1 to 16
};

constexpr bool SameText(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}
constexpr size_t TextLength(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}
static_assert(SameText(AsciiCodesets[0].name, "UTF-8", 6) && !AsciiCodesets[0].prefix,
              "UTF-8 is looked at first");
static_assert(TextLength(AsciiCodesets[3].name) == 9, "ISO-8859- family");

}  // namespace

bool CodesetKeepsAscii(const char *codeset)
{
    for (const CodesetRow &row : AsciiCodesets) {
        const size_t n = TextLength(row.name);
        if (std::strncmp(codeset, row.name, n) == 0 && (row.prefix || codeset[n] == '\0')) {
            return true;
        }
    }
    return false;
}

#if defined(__BIONIC__) || defined(KEL_TEST_BIONIC_BRANCHES)
// bionic's wcrtomb writes UTF-8 in every locale, its C locale included (and
// encodes surrogates and values up to 0x1FFFFF too): the library encodes the
// scalar values itself and refuses every other value, as under any UTF-8
// character set.
WideCharset CurrentWideCharset() { return WideCharset::Utf8; }
#else
WideCharset CurrentWideCharset()
{
    const char *codeset = nl_langinfo(CODESET);
    // The UTF-8 locales first, without the loop or a call; each byte is
    // read only when the ones before it matched, so nothing past the NUL.
    if (codeset[0] == 'U' && codeset[1] == 'T' && codeset[2] == 'F' && codeset[3] == '-' &&
        codeset[4] == '8' && codeset[5] == '\0') {
        return WideCharset::Utf8;
    }
    return CodesetKeepsAscii(codeset) ? WideCharset::AsciiExact : WideCharset::Other;
}
#endif

}  // namespace kel

// Whether these may throw is taken from the C library's own declarations
// (noexcept with glibc's C++ headers, nothing elsewhere), so the definitions
// match them.
extern "C" KEL_EXPORT int wctomb(char *s, wchar_t wc) noexcept(noexcept(::wctomb(nullptr, L'\0')))
{
    return kel::WideToMultibyte(s, wc, nullptr);  // the C library's internal state
}

// Every character set of Linux and Android has no shift states, so each call
// decodes on its own, from the initial state, through mbrtowc with a state
// of this call: a character cut by the count gives -2 and leaves nothing
// pending for the next call, a null string (the reset) returns 0, and the C
// library's internal mbrtowc state is neither used nor disturbed, which also
// makes the wrapper safe to call from several threads at once.
extern "C" KEL_EXPORT int mbtowc(wchar_t *pwc, const char *s, size_t n) noexcept(
    noexcept(::mbtowc(nullptr, nullptr, 0)))
{
    if (s == nullptr) {
        return 0;  // no shift states: nothing to reset
    }
    std::mbstate_t state{};
    return static_cast<int>(std::mbrtowc(pwc, s, n, &state));
}
