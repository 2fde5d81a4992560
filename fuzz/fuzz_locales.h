// SPDX-License-Identifier: Apache-2.0
// The locales that the fuzzers format in, one chosen per input and made the
// thread's locale with uselocale (which the C library's conversions and
// vsprintf follow). Besides the system's C and C.UTF-8 they come from the
// build tree (cmake/ZvTestLocales.cmake, found through LOCPATH): a decimal
// point of two bytes, single-byte character sets, Shift JIS, two character
// sets that hold a character back for a combining mark, and one whose "#"
// and "$" are not ASCII bytes.
#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#ifndef ZV_FUZZ_LOCPATH
#error "ZV_FUZZ_LOCPATH names the directory of the locales built for the fuzzers"
#endif

// glibc's setlocale and newlocale keep a copy of LOCPATH for each locale that
// they load from it and never free it (46 bytes or so, from argz_add_sep);
// LeakSanitizer, where the program is built with it, is told to leave that
// one allocation of the C library alone. Defined here, so this header goes
// into one source file per program.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:argz_add_sep\n";
}

namespace kel_fuzz {

inline constexpr const char *LocaleNames[] = {
    "C.UTF-8",          "C",
    "ps_AF.UTF-8",      "en_US.ISO-8859-1",
    "ru_RU.KOI8-R",     "ja_JP.SJIS",
    "zh_HK.BIG5-HKSCS", "ja_JP.EUC-JISX0213",
    "en_GB.ANSI_X3.110-1983",
};
inline constexpr size_t LocaleCount = sizeof LocaleNames / sizeof LocaleNames[0];
static_assert(LocaleCount == 9, "nine locales");

inline locale_t g_locales[LocaleCount];

// Loads every locale once; a missing one ends the run, so that a fuzz run
// never quietly covers fewer locales than it names.
inline void OpenLocales()
{
    for (size_t i = 0; i < LocaleCount; ++i) {
        if (i == 2) {
            setenv("LOCPATH", ZV_FUZZ_LOCPATH, 1);  // the system's two come first
        }
        g_locales[i] = newlocale(LC_ALL_MASK, LocaleNames[i], nullptr);
        if (g_locales[i] == nullptr) {
            std::fprintf(stderr, "fuzzer: locale %s not found (built into %s by the target "
                                 "zv_test_locales)\n", LocaleNames[i], ZV_FUZZ_LOCPATH);
            std::abort();
        }
    }
    unsetenv("LOCPATH");
}

// Makes locale `pick` (taken modulo the count) the thread's locale; its name.
inline const char *UseLocale(size_t pick)
{
    const size_t i = pick % LocaleCount;
    uselocale(g_locales[i]);
    return LocaleNames[i];
}

}  // namespace kel_fuzz
