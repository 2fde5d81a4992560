// SPDX-License-Identifier: Apache-2.0
// Internals of the floating-point conversions that their tests reach.
#pragma once

namespace kel {

// How the C library's vsprintf reads the value of a floating-point directive
// from the copy it is handed.
enum class FloatArg {
    Double,
    LongDouble,
    Nothing,  // the C library prints the directive as literal text and reads no value
};

// The library's only route to vsprintf: formats the variable arguments with
// `format` into `dest` and returns vsprintf's result unchanged. It checks
// nothing; `dest` must have room for the whole text and its NUL.
int KelFormatFloat(char *dest, const char *format, ...);

}  // namespace kel
