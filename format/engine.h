// SPDX-License-Identifier: Apache-2.0
// The format engine, for the entry points.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <type_traits>

namespace kel {

// The engine of KelVsnprintfImpl without its argument checks, for the entry
// points, which make sure of them: dest and format not null, maxCount from 1
// to 0x7fffffff. It reads the arguments through `args`, the caller's own
// list, which it leaves standing after the last argument read: nothing is
// copied. A copy of a list right after va_start reads the record with wider
// loads than va_start stored it with, and such a load cannot take its data
// from the stores still in flight: it waits for them to reach the cache, on
// every call, before the first argument can be read.
int FormatBounded(char *dest, size_t maxCount, const char *format, va_list *args);

// The list that a va_list parameter stands for, as the pointer the engine
// reads through. Where va_list is an array of one record (x86-64), the
// parameter is a pointer to the caller's record, which is the list itself;
// where it is a record (AAPCS64: 32 bytes, which the caller copies and passes
// by reference), the parameter is the function's own list.
template <typename Param>
inline va_list *ListOf(Param &param)
{
    if constexpr (std::is_array<va_list>::value) {
        static_assert(std::is_pointer<Param>::value, "a va_list parameter");
        return reinterpret_cast<va_list *>(param);
    } else {
        static_assert(std::is_same<Param, va_list>::value, "a va_list parameter");
        return &param;
    }
}

}  // namespace kel
