// SPDX-License-Identifier: Apache-2.0
// The integer family's out-of-line parts: the digits of a field that does
// not fit whole, and the field of a null pointer.
#include "convert_int.h"

namespace kel {

char *WriteDigitsBefore(char *end, uint64_t m, unsigned radix, bool upper, bool wide)
{
    return WriteDigits(end, m, radix, upper, wide);
}

#ifdef KEL_INT_OUTLINE
OutputWindow ConvertInteger(FormatCall &call, OutputWindow out, const Directive &d, char conv)
{
    return ConvertIntegerBody(call, out, d, conv);
}
#endif

OutputWindow PutNullPointer(OutputWindow out, int32_t fieldWidth, uint32_t flags)
{
    Field f;
    f.text = NullPointerText;
    f.textLen = static_cast<int32_t>(sizeof(NullPointerText) - 1);
    return PutTextField(out, f, fieldWidth, flags & ~FlagZero);
}

}  // namespace kel
