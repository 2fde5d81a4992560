// SPDX-License-Identifier: Apache-2.0
// The format engine, for the entry points.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace kel {

// The engine of KelVsnprintfImpl without its argument checks, for the entry
// points, which make sure of them: dest and format not null, maxCount from 1
// to 0x7fffffff.
int FormatBounded(char *dest, size_t maxCount, const char *format, va_list argList);

}  // namespace kel
