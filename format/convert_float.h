// SPDX-License-Identifier: Apache-2.0
// The floating-point conversions: their entry, and the internals that their
// tests reach.
#pragma once

#include "conversions.h"
#include "directive.h"
#include "output_window.h"

namespace kel {

// How the C library's vsprintf reads the value of a floating-point directive
// from the copy it is handed.
enum class FloatArg {
    Double,
    LongDouble,
    Nothing,  // the C library prints the directive as literal text and reads no value
};

// The general steps' route to vsprintf, which hands over the "*" arguments
// and the value in the types that the copy asks for: formats the variable
// arguments with `format` into `dest` and returns vsprintf's result
// unchanged. It checks nothing; `dest` must have room for the whole text and
// its NUL. (A plain directive is handed to vsprintf with a copy of the
// call's own argument list instead.)
int KelFormatFloat(char *dest, const char *format, ...);

// Converts the floating-point directive `d`, whose conversion character is
// at `conversion`: the record as parsed, with text.start giving the start of
// the directive's text for the copy handed to the C library; its length and
// its adjusted precision are set in the record. A dropped directive
// (precision above its limit, a heap block refused) stores nothing.
OutputWindow ConvertFloat(FormatCall &call, OutputWindow out, Directive &d, const char *conversion);

}  // namespace kel
