// What the format engine and its conversion families share: the state of one
// call, the errno keeper, and the families' entries. The engine calls the
// families; no family depends on the engine.
#pragma once

#include <cerrno>
#include <cstdarg>

#include "directive.h"
#include "output_window.h"

namespace kel {

// State of one KelVsnprintfImpl call that the families use; it lives in that
// call's frame, beside the engine's output window.
struct FormatCall {
    Directive spec;  // the directive being parsed
    // Where the integer and character conversions build their text and a
    // floating-point result of up to WorkBufferSize bytes is formatted. No
    // conversion reads a byte of it that it has not written in the same
    // directive.
    alignas(wchar_t) char workBuffer[WorkBufferSize];
    va_list args;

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

// Conversion families. Each converts the directive `d`, whose conversion
// character is `conv`, takes its argument from call.args and stores its
// field through `out`; a conversion that fails (a wide character without a
// multibyte form) sets out.charCount to -1. A directive that says nothing
// but its conversion ("%d", "%s") may be handed over as BareDirective
// straight from its "%"; the floating-point family is always handed the
// parsed record, whose `start` and `length` give the directive's text.
void ConvertInteger(FormatCall &call, OutputWindow &out, const Directive &d, char conv);
void ConvertText(FormatCall &call, OutputWindow &out, const Directive &d, char conv);
void ConvertFloat(FormatCall &call, OutputWindow &out, const Directive &d, char conv);

}  // namespace kel
