// SPDX-License-Identifier: Apache-2.0
// Exported entry points: argument checks, the size handed to the engine, and
// the mapping of the engine's three results onto a count or -1.
#include <cstdarg>
#include <cstddef>

#include "engine.h"
#include "kel_format.h"

namespace {

constexpr size_t MaxDestSize = KEL_MAX_DEST_SIZE;
constexpr size_t MaxCount = KEL_MAX_COUNT;
constexpr unsigned short VersionNumber = 0x0509;
constexpr char VersionText[] = "Zevra Kelmor V100R001C01SPC009B003";
constexpr int EngineCut = -2;

bool DestinationUsable(const char *dest, size_t destMax)
{
    return dest != nullptr && destMax >= 1 && destMax <= MaxDestSize;
}

// vsnprintf_s and snprintf_s, on the list that `args` points to: the
// variadic entry points hand the engine the list that their va_start made,
// not a copy of it (see FormatBounded).
inline int FormatWithCount(char *dest, size_t destMax, size_t count, const char *format,
                           va_list *args)
{
    if (!DestinationUsable(dest, destMax)) {
        return -1;  // nothing is stored
    }
    if (count > MaxCount || format == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    // When the character count is the limit, a cut output keeps its first
    // `count` characters, although the call reports failure. When the buffer
    // is the limit, an output that does not fit leaves it empty.
    const bool countIsLimit = count < destMax;
    const int n = kel::FormatBounded(dest, countIsLimit ? count + 1 : destMax, format, args);
    if (n >= 0) {
        return n;
    }
    if (n != EngineCut || !countIsLimit) {
        dest[0] = '\0';
    }
    return -1;
}

// vsnprintf_truncated_s and snprintf_truncated_s, on the list at `args`.
inline int FormatTruncated(char *dest, size_t destMax, const char *format, va_list *args)
{
    if (!DestinationUsable(dest, destMax)) {
        return -1;  // nothing is stored
    }
    if (format == nullptr) {
        dest[0] = '\0';
        return -1;
    }
    const int n = kel::FormatBounded(dest, destMax, format, args);
    if (n >= 0) {
        return n;
    }
    if (n == EngineCut) {
        return static_cast<int>(destMax - 1);
    }
    dest[0] = '\0';
    return -1;
}

}  // namespace

extern "C" {

int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list argList)
{
    return FormatWithCount(dest, destMax, count, format, kel::ListOf(argList));
}

int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatWithCount(dest, destMax, count, format, &args);
    va_end(args);
    return n;
}

int vsnprintf_truncated_s(char *dest, size_t destMax, const char *format, va_list argList)
{
    return FormatTruncated(dest, destMax, format, kel::ListOf(argList));
}

int snprintf_truncated_s(char *dest, size_t destMax, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatTruncated(dest, destMax, format, &args);
    va_end(args);
    return n;
}

const char *GetQmKelmorVersion(unsigned short *verNumber)
{
    if (verNumber != nullptr) {
        *verNumber = VersionNumber;
    }
    return VersionText;
}

}  // extern "C"
