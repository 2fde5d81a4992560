// SPDX-License-Identifier: Apache-2.0
// Memory that ends at an inaccessible page, so that a read or a store one
// byte too far faults at once: for destinations (with canaries in front) and
// for arguments that must not be read past their end.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "test_support.h"

namespace kel_test {

// A readable and writable page followed by an inaccessible one.
class GuardedPage {
public:
    GuardedPage()
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            base_ = static_cast<char *>(p);
            if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
                munmap(base_, 2 * page_);
                base_ = nullptr;
            }
        }
    }
    ~GuardedPage()
    {
        if (base_ != nullptr) {
            munmap(base_, 2 * page_);
        }
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    bool ok() const { return base_ != nullptr; }
    // First inaccessible byte.
    char *End() const { return base_ + page_; }
    // Copies `n` bytes so that they end right at the inaccessible page.
    const void *PlaceAtEnd(const void *data, size_t n)
    {
        char *at = End() - n;
        std::memcpy(at, data, n);
        return at;
    }

private:
    size_t page_ = 0;
    char *base_ = nullptr;
};

// Destinations whose last byte lies right before the inaccessible page, with
// canary bytes in front of them.
class GuardedArena {
public:
    static constexpr size_t FrontCanary = 64;

    bool ok() const { return page_.ok(); }

    // A destination of destMax canary bytes with canaries in front of it.
    char *Place(size_t destMax)
    {
        char *dest = page_.End() - destMax;
        std::memset(dest - FrontCanary, Canary, FrontCanary + destMax);
        return dest;
    }
    static bool FrontIntact(const char *dest)
    {
        for (size_t i = 1; i <= FrontCanary; ++i) {
            if (static_cast<unsigned char>(dest[-static_cast<ptrdiff_t>(i)]) != Canary) {
                return false;
            }
        }
        return true;
    }

private:
    GuardedPage page_;
};

}  // namespace kel_test
