// Internal interface between the format engine and its conversion families.
#pragma once

#include <cstdarg>
#include <cwchar>

#include "conversion_spec.h"
#include "parse_tables.h"

namespace kel {

// State of one KelVsnprintfImpl call; it lives in that call's frame.
struct FormatCall {
    ConversionSpec spec;
    OutputWindow out;
    const char *pos;         // the conversion character, while a conversion runs
    va_list args;
};

// Conversion families. Each takes its argument from call.args and fills
// call.spec; the engine then runs EmitField. ConvertFloat stores its own
// text. A family that fails the call sets call.out.charCount to -1.
void ConvertInteger(FormatCall &call, char conv);
void ConvertText(FormatCall &call, char conv);
void ConvertFloat(FormatCall &call, char conv);

// Multibyte form of one wide character, written into `out`; its length in
// bytes, or a value below 1 when the character has none. This is the
// library's own wctomb, reached without going through the dynamic linker.
int WideToMultibyte(char *out, wchar_t wc);

}  // namespace kel
