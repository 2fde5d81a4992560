// SPDX-License-Identifier: Apache-2.0
// Locales of the build tree (cmake/ZvTestLocales.cmake) for tests that format
// under a C library locale other than C.UTF-8. They are made the calling
// thread's locale with uselocale, which the C library's conversions and
// vsprintf follow, so the process-wide locale stays as it was.
#pragma once

#include <locale.h>

#include <cstdlib>
#include <string>

#if defined(__ANDROID__)
// bionic has the C and C.UTF-8 locales only: the cases of other character
// sets and decimal points do not apply on a device.
#define ZV_TEST_LOCPATH ""
#define ZV_SKIP_WITHOUT_TEST_LOCALES() GTEST_SKIP() << "bionic has the C and C.UTF-8 locales only"
#else
#define ZV_SKIP_WITHOUT_TEST_LOCALES() static_cast<void>(0)
#endif

#ifndef ZV_TEST_LOCPATH
#error "ZV_TEST_LOCPATH names the directory of the locales built for the tests"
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

// The locale `name` as the calling thread's locale while the object lives.
class ScopedLocale {
public:
    explicit ScopedLocale(const char *name) : loc_(OpenTestLocale(name))
    {
        if (loc_ != nullptr) {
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

private:
    locale_t loc_;
    locale_t previous_ = nullptr;
};

}  // namespace kel_test

// Fails the test (a missing locale is a broken build, not a reason to skip).
#define ZV_USE_LOCALE(var, name)                                                      \
    ZV_SKIP_WITHOUT_TEST_LOCALES();                                                   \
    kel_test::ScopedLocale var(name);                                                 \
    ASSERT_TRUE(var.ok()) << "locale " << (name) << " missing from " ZV_TEST_LOCPATH \
                          << " (built by the target zv_test_locales)"
