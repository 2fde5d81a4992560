// SPDX-License-Identifier: Apache-2.0
// Fuzzer: the input is a format string of any bytes.
//
// Every entry point formats it into a heap block of exactly destMax bytes
// (AddressSanitizer traps any store past it), with sizes drawn from the
// input, over an argument list that every directive can consume: zero
// integers, so that any pointer read is null ("(null)", "(nil)"), and zero
// floating-point values. The result must be -1 or a count below destMax,
// the destination NUL-terminated where the entry point promises it, and the
// result and the whole destination exactly what the entry point's rules
// give for that size, worked out from the output in a large buffer.
// LeakSanitizer reports any heap block that outlives a call.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>
#include <string>

#include "bounded_model.h"
#include "fuzz_locales.h"
#include "kel_format.h"

#if !defined(__x86_64__)
#error "the zero argument list below is laid out for the x86-64 calling convention"
#endif

namespace {

using kel_model::Entry;

// The argument list. On x86-64 the first integer arguments travel in six
// general registers and the first floating-point ones in eight vector
// registers; everything after them, and every long double, is read from the
// stack area. Passing 8 zero doubles and then only 64-bit zero integers
// makes every register and every stack slot zero, so an int, a 64-bit
// integer, a pointer, a double or a long double (16 zero bytes) read in any
// order is zero or null. Each argument read takes at most 16 bytes of the
// stack area plus 8 of alignment once, so MaxReads reads stay inside it.
#define ZV_Z4 0LL, 0LL, 0LL, 0LL
#define ZV_Z16 ZV_Z4, ZV_Z4, ZV_Z4, ZV_Z4
#define ZV_Z64 ZV_Z16, ZV_Z16, ZV_Z16, ZV_Z16
#define ZV_Z256 ZV_Z64, ZV_Z64, ZV_Z64, ZV_Z64
#define ZV_D8 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0
#define ZV_ZERO_ARGS ZV_D8, ZV_Z256

constexpr size_t MaxReads = 120;  // 256 - 6 register slots, 16 bytes per read

// Keeps the format up to the point where it could read more than MaxReads
// arguments: every argument read is a "*" or a conversion character.
std::string BoundedFormat(const uint8_t *data, size_t size)
{
    static const char kReaders[] = "*CEFGSXcdefgiopsux";
    std::string format;
    size_t reads = 0;
    for (size_t i = 0; i < size && data[i] != 0; ++i) {
        if (std::strchr(kReaders, data[i]) != nullptr && ++reads > MaxReads) {
            break;
        }
        format.push_back(static_cast<char>(data[i]));
    }
    return format;
}

int CallV(Entry e, char *dest, size_t size, size_t count, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = 0;
    switch (e) {
    case Entry::Engine: n = KelVsnprintfImpl(dest, size, format, args); break;
    case Entry::VSnprintfS: n = vsnprintf_s(dest, size, count, format, args); break;
    case Entry::VTruncated: n = vsnprintf_truncated_s(dest, size, format, args); break;
    default: n = INT32_MIN; break;
    }
    va_end(args);
    return n;
}

int Call(Entry e, char *dest, size_t size, size_t count, const char *format)
{
    switch (e) {
    case Entry::SnprintfS: return snprintf_s(dest, size, count, format, ZV_ZERO_ARGS);
    case Entry::Truncated: return snprintf_truncated_s(dest, size, format, ZV_ZERO_ARGS);
    default: return CallV(e, dest, size, count, format, ZV_ZERO_ARGS);
    }
}

const char *g_locale = "C.UTF-8";  // the locale of the input under test

[[noreturn]] void Finding(const char *what, Entry e, size_t destMax, size_t count, const std::string &format)
{
    std::fprintf(stderr, "FINDING: %s: %s destMax %zu count %zu format of %zu bytes, locale %s\n", what,
                 kel_model::EntryName(e), destMax, count, format.size(), g_locale);
    std::abort();
}

uint64_t Hash(const uint8_t *data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 1099511628211ull;
    }
    return h;
}

// Enough for every size drawn below (destMax up to 1024).
constexpr size_t ReferenceSize = 1100;
constexpr char Fill = '\xa5';

}  // namespace

// Heap requests above 32 MB are refused (malloc returns null) instead of
// granted: a floating-point directive with a precision or width in the
// hundreds of millions then drops its text at once, as a refused result
// buffer must, instead of printing hundreds of megabytes for every entry
// point. That keeps the fuzzer fast and exercises the refusal path; the
// granted huge buffers are covered by the unit tests.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    kel_fuzz::OpenLocales();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string format = BoundedFormat(data, size);
    // The locale from the input too, so that each format meets every locale.
    g_locale = kel_fuzz::UseLocale(static_cast<size_t>(Hash(data, size) >> 40));

    static char scratch[ReferenceSize];
    kel_model::Reference ref;
    std::string why;
    auto engine = [](char *dest, size_t maxCount, const char *f) { return Call(Entry::Engine, dest, maxCount, 0, f); };
    if (!kel_model::MakeReference(engine, format, scratch, sizeof scratch, &ref, &why)) {
        std::fprintf(stderr, "FINDING: reference: %s\n", why.c_str());
        std::abort();
    }

    // Sizes from the input: small ones most of the time, where the cuts are.
    uint64_t h = Hash(data, size);
    const size_t destMax = 1 + ((h & 3) == 0 ? (h >> 2) % 1024 : (h >> 2) % 48);
    h >>= 16;
    size_t count = 0;
    switch (h & 3) {
    case 0: count = (h >> 2) % destMax; break;              // below: the count is the limit
    case 1: count = destMax - 1 + ((h >> 2) & 1); break;    // at the boundary
    case 2: count = destMax + (h >> 2) % 64; break;         // above: the buffer is the limit
    default: count = KEL_MAX_COUNT; break;
    }

    char *dest = static_cast<char *>(std::malloc(destMax));
    for (Entry e : {Entry::Engine, Entry::SnprintfS, Entry::VSnprintfS, Entry::Truncated, Entry::VTruncated}) {
        std::memset(dest, Fill, destMax);
        const int n = Call(e, dest, destMax, count, format.c_str());
        const bool counted = e == Entry::SnprintfS || e == Entry::VSnprintfS;
        const int lowest = e == Entry::Engine ? -2 : -1;
        if (n < lowest || n >= static_cast<int>(destMax)) {
            Finding("result out of range", e, destMax, count, format);
        }
        if (n >= 0 && dest[n] != '\0') {
            Finding("count without a NUL behind it", e, destMax, count, format);
        }
        if (n < 0 && dest[0] != '\0' && !(counted && count < destMax && dest[count] == '\0') &&
            !(n == -2 && dest[destMax - 1] == '\0')) {
            Finding("failure without the destination emptied or cut", e, destMax, count, format);
        }
        const kel_model::Outcome want = kel_model::Expected(ref, e, destMax, counted ? count : 0, Fill);
        if (n != want.result || std::memcmp(dest, want.image.data(), destMax) != 0) {
            std::fprintf(stderr, "result %d, expected %d\n", n, want.result);
            Finding("result or destination differs from the size rules", e, destMax, count, format);
        }
    }
    std::free(dest);
    return 0;
}
