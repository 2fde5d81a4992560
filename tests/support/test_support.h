// SPDX-License-Identifier: Apache-2.0
// Shared helpers of the formatting tests: canary-guarded destinations and
// variadic wrappers around the va_list entry points.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kel_format.h"

namespace kel_test {

constexpr unsigned char Canary = 0xA5;
constexpr size_t GuardBytes = 32;

// A destination of `size` bytes with canary bytes in front and behind; every
// byte of the destination starts as a canary too, so a stray write shows.
class Canvas {
public:
    explicit Canvas(size_t size) : size_(size), storage_(size + 2 * GuardBytes, Canary) {}

    char *data() { return reinterpret_cast<char *>(storage_.data() + GuardBytes); }
    size_t size() const { return size_; }

    bool GuardsIntact() const
    {
        for (size_t i = 0; i < GuardBytes; ++i) {
            if (storage_[i] != Canary || storage_[GuardBytes + size_ + i] != Canary) {
                return false;
            }
        }
        return true;
    }

    // The first n bytes of the destination, whatever they hold.
    std::string Bytes(size_t n) const
    {
        return std::string(reinterpret_cast<const char *>(storage_.data() + GuardBytes), n);
    }

    // The destination read as a C string (up to its first NUL, at most size bytes).
    std::string CString() const
    {
        const char *p = reinterpret_cast<const char *>(storage_.data() + GuardBytes);
        return std::string(p, strnlen(p, size_));
    }

    // Number of destination bytes that are no longer canaries, counted from the end.
    size_t TouchedPrefix() const
    {
        size_t n = size_;
        while (n > 0 && storage_[GuardBytes + n - 1] == Canary) {
            --n;
        }
        return n;
    }

private:
    size_t size_;
    std::vector<unsigned char> storage_;
};

inline int Engine(char *dest, size_t maxCount, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = KelVsnprintfImpl(dest, maxCount, format, args);
    va_end(args);
    return n;
}

inline int VSnprintfS(char *dest, size_t destMax, size_t count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf_s(dest, destMax, count, format, args);
    va_end(args);
    return n;
}

// The C library's snprintf, through a function of its own: a format chosen
// at run time with no arguments after it is then no format-security concern.
inline int CLibrarySnprintf(char *dest, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(dest, size, format, args);
    va_end(args);
    return n;
}

inline int VTruncated(char *dest, size_t destMax, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf_truncated_s(dest, destMax, format, args);
    va_end(args);
    return n;
}

}  // namespace kel_test
