// Internals of the floating-point conversions that their tests reach.
#pragma once

namespace kel {

// How the C library's vsprintf reads the value of a floating-point directive.
enum class FloatArg {
    Double,
    LongDouble,
    Nothing,  // the C library prints the directive as literal text and reads no value
};

// The C library's reading of the value for `directive`, a NUL-terminated copy
// that runs from its "%" through its conversion character.
FloatArg LibcValueType(const char *directive);

// The "%" of the directive that ends in the conversion character at `conv`
// when the directive holds nothing but the flags "-", "+", " ", "#" and "0",
// width digits, and "." with precision digits, in that order; null for any
// other directive. Every C library reads a double for such a directive.
const char *PlainDirectiveStart(const char *conv);

// The library's only route to vsprintf: formats the variable arguments with
// `format` into `dest` and returns vsprintf's result unchanged. It checks
// nothing; `dest` must have room for the whole text and its NUL.
int KelFormatFloat(char *dest, const char *format, ...);

}  // namespace kel
