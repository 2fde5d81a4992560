// SPDX-License-Identifier: Apache-2.0
// Locales of the build tree (cmake/ZvTestLocales.cmake) for tests that format
// under a C library locale other than C.UTF-8. They are made the calling
// thread's locale with uselocale, which the C library's conversions and
// vsprintf follow, so the process-wide locale stays as it was.
#pragma once

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// A build without the tests' locales (an Android.bp cc_test) uses the C
// library's own locales only.
#ifndef ZV_TEST_LOCPATH
#define ZV_TEST_LOCPATH ""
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

namespace kel_test {

// The build tree's locale `name`, or null when it is missing. LOCPATH is set
// only while the locale is loaded, so that the system's own locales stay
// reachable for the rest of the process.
inline locale_t OpenTestLocale(const char *name)
{
    const char *old = std::getenv("LOCPATH");
    const std::string saved = old != nullptr ? old : "";
    setenv("LOCPATH", ZV_TEST_LOCPATH, 1);
    locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
    if (old != nullptr) {
        setenv("LOCPATH", saved.c_str(), 1);
    } else {
        unsetenv("LOCPATH");
    }
    return loc;
}

// The character set and decimal point that the build tree's locale `name`
// has (cmake/ZvTestLocales.cmake): its codeset is the part after the ".",
// as glibc names it.
struct TestLocaleRow {
    const char *name;
    const char *codeset;
    const char *decimalPoint;  // null: not what the tests look at
};
constexpr TestLocaleRow TestLocaleRows[] = {
    {"ps_AF.UTF-8", "UTF-8", "\xD9\xAB"},
    {"fa_IR.UTF-8", "UTF-8", nullptr},
    {"zh_HK.BIG5-HKSCS", "BIG5-HKSCS", nullptr},
    {"ja_JP.EUC-JISX0213", "EUC-JISX0213", nullptr},
    {"ja_JP.SJIS", "SHIFT_JIS", nullptr},
    {"en_GB.ANSI_X3.110-1983", "ANSI_X3.110-1983", nullptr},
    {"cs_CZ.CSN_369103", "CSN_369103", nullptr},
    {"en_US.ISO-8859-1", "ISO-8859-1", nullptr},
    {"ru_RU.KOI8-R", "KOI8-R", ","},
    {"ru_RU.KOI-8", "KOI-8", nullptr},
};

// Whether the build tree holds the locale `name` (localedef wrote it).
inline bool BuiltForTests(const char *name)
{
    if (ZV_TEST_LOCPATH[0] == '\0') {
        return false;
    }
    const std::string ctype = std::string(ZV_TEST_LOCPATH) + "/" + name + "/LC_CTYPE";
    return access(ctype.c_str(), R_OK) == 0;
}

// Empty when the C library's locale `loc` is the build tree's locale `name`
// (its character set and, where the tests need it, its decimal point);
// otherwise what the C library made of the name. The C library is asked,
// not the platform: musl takes every locale name as a UTF-8 locale, bionic
// has only C and C.UTF-8.
inline std::string LocaleMismatch(const char *name, locale_t loc)
{
    for (const TestLocaleRow &row : TestLocaleRows) {
        if (std::strcmp(row.name, name) != 0) {
            continue;
        }
        const char *codeset = nl_langinfo_l(CODESET, loc);
        if (std::strcmp(codeset, row.codeset) != 0) {
            return std::string("the C library gives ") + name + " the character set " + codeset +
                   ", not " + row.codeset;
        }
        const char *point = nl_langinfo_l(RADIXCHAR, loc);
        if (row.decimalPoint != nullptr && std::strcmp(point, row.decimalPoint) != 0) {
            return std::string("the C library gives ") + name + " the decimal point \"" + point + "\"";
        }
    }
    return std::string();
}

// The locale `name` as the calling thread's locale while the object lives.
class ScopedLocale {
public:
    explicit ScopedLocale(const char *name) : loc_(OpenTestLocale(name))
    {
        if (loc_ != nullptr) {
            mismatch_ = LocaleMismatch(name, loc_);
            previous_ = uselocale(loc_);
        }
    }
    ~ScopedLocale()
    {
        if (loc_ != nullptr) {
            uselocale(previous_);
            freelocale(loc_);
        }
    }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;

    bool ok() const { return loc_ != nullptr; }
    // Empty when the C library gave the locale the tests expect.
    const std::string &mismatch() const { return mismatch_; }

private:
    locale_t loc_;
    locale_t previous_ = nullptr;
    std::string mismatch_;
};

}  // namespace kel_test

// The locale `name` for the rest of the block, as `var`. A locale that the
// build tree holds must load (a missing one is a broken build); the test
// skips, saying why, where the C library has no such locale or gives the
// name another character set or decimal point.
#define ZV_USE_LOCALE(var, name)                                                                  \
    kel_test::ScopedLocale var(name);                                                             \
    if (!var.ok() && !kel_test::BuiltForTests(name)) {                                            \
        GTEST_SKIP() << "the C library has no locale " << (name);                                 \
    }                                                                                             \
    ASSERT_TRUE(var.ok()) << "locale " << (name) << " of " ZV_TEST_LOCPATH " does not load";      \
    if (!var.mismatch().empty()) {                                                                \
        GTEST_SKIP() << var.mismatch();                                                           \
    }                                                                                             \
    static_cast<void>(0)

// Skips (or fails, as above) unless the locale `name` is there as the tests
// expect it; for tests that open the locale themselves.
#define ZV_REQUIRE_LOCALE(name)                  \
    do {                                         \
        ZV_USE_LOCALE(zvRequiredLocale, (name)); \
    } while (0)
