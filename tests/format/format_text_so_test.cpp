// SPDX-License-Identifier: Apache-2.0
// The shipped zv_light_fac_rgb.so in a process that brings its own wctomb:
// the library's engine must still convert wide text with its own
// conversion, and the library's exported wctomb and mbtowc must be the
// wrappers. This executable exports its wctomb (linked with -rdynamic), so
// that definition comes first in the process's global lookup scope.
#undef _FORTIFY_SOURCE  // a fortified <stdlib.h> defines wctomb inline

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "kel_format.h"
#include "test_support.h"

using namespace std::string_literals;

namespace {
int interposedCalls = 0;
}

// Counts its calls and otherwise converts like the C library.
extern "C" int wctomb(char *s, wchar_t wc) noexcept(noexcept(::wctomb(nullptr, L'\0')))
{
    ++interposedCalls;
    return static_cast<int>(std::wcrtomb(s, wc, nullptr));
}

namespace {

using WctombFn = int (*)(char *, wchar_t);
using MbtowcFn = int (*)(wchar_t *, const char *, size_t);

class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
        // Already loaded as a dependency of this executable.
        lib_ = dlopen("zv_light_fac_rgb.so", RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(lib_, nullptr) << dlerror();
        interposedCalls = 0;
    }
    void TearDown() override
    {
        if (lib_ != nullptr) {
            dlclose(lib_);
        }
    }
    void *lib_ = nullptr;
};

TEST_F(SharedLibrary, EngineDoesNotBindTheProcessWctomb)
{
    // The interposition is in effect: a global lookup finds this executable's
    // definition, not the library's or the C library's.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "wctomb"), reinterpret_cast<void *>(&wctomb));

    const wchar_t text[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0};
    kel_test::Canvas out(64);
    const int n = kel_test::Engine(out.data(), out.size(), "%ls|%3lc|%C", text, 0xE9, 0x41);
    EXPECT_EQ(n, 17);
    EXPECT_EQ(out.Bytes(18), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|  \xC3\xA9|A\0"s);

    char buf[32];
    EXPECT_EQ(snprintf_s(buf, sizeof buf, sizeof buf - 1, "%ls", text), 10);
    EXPECT_EQ(interposedCalls, 0);
}

TEST_F(SharedLibrary, ExportsItsOwnWrappers)
{
    void *libWctomb = dlsym(lib_, "wctomb");
    void *libMbtowc = dlsym(lib_, "mbtowc");
    ASSERT_NE(libWctomb, nullptr);
    ASSERT_NE(libMbtowc, nullptr);
    EXPECT_NE(libWctomb, reinterpret_cast<void *>(&wctomb));
    Dl_info info{};
    ASSERT_NE(dladdr(libWctomb, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("zv_light_fac_rgb.so"), std::string::npos);
    ASSERT_NE(dladdr(libMbtowc, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("zv_light_fac_rgb.so"), std::string::npos);

    char mb[8] = {};
    EXPECT_EQ(reinterpret_cast<WctombFn>(libWctomb)(mb, 0x20AC), 3);
    EXPECT_EQ(std::string(mb, 3), "\xE2\x82\xAC");
    EXPECT_EQ(reinterpret_cast<WctombFn>(libWctomb)(mb, 0xD800), -1);
    EXPECT_EQ(interposedCalls, 0);

    // The C library's own mbtowc folds an incomplete sequence into -1; the
    // library's wrapper reports -2, keeps nothing pending, and resets to 0.
    const auto mbtowcFn = reinterpret_cast<MbtowcFn>(libMbtowc);
    wchar_t wc = 0;
    EXPECT_EQ(mbtowcFn(&wc, "\xC3", 1), -2);
    EXPECT_EQ(mbtowcFn(nullptr, nullptr, 0), 0);
    EXPECT_EQ(mbtowcFn(&wc, "\xC3\xA9", 2), 2);
    EXPECT_EQ(wc, static_cast<wchar_t>(0xE9));
}

}  // namespace
