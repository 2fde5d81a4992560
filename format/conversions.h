// SPDX-License-Identifier: Apache-2.0
// What the format engine and its conversion families share: the state of one
// call and the errno keeper. Each family's header declares its entry, which
// converts a directive, takes its argument from FormatCall::args and stores
// its field through the output window that it is handed and returns (by
// value, so that the engine keeps the window in registers). The engine calls
// the families; no family depends on the engine.
#pragma once

#include <cerrno>
#include <cstdarg>

#include "directive.h"
#include "output_window.h"

namespace kel {

// State of one KelVsnprintfImpl call that the families use; it lives in that
// call's frame, beside the engine's output window.
struct FormatCall {
    // Where the integer and character conversions build their text and a
    // floating-point result of up to WorkBufferSize bytes is formatted. No
    // conversion reads a byte of it that it has not written in the same
    // directive.
    alignas(wchar_t) char workBuffer[WorkBufferSize];
    // The caller's argument list, read in place (see FormatBounded).
    va_list *args;

    char *WorkEnd() { return workBuffer + WorkBufferSize; }
};

// Puts errno back, when the object goes, to what it was when the object was
// made. The C library's calls of a conversion (wcrtomb, malloc, vsprintf)
// may set errno; the formatting functions set no error variable.
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    ErrnoKeeper(const ErrnoKeeper &) = delete;
    ErrnoKeeper &operator=(const ErrnoKeeper &) = delete;

private:
    int saved_;
};

}  // namespace kel
