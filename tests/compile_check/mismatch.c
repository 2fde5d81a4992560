// SPDX-License-Identifier: Apache-2.0
/*
 * Calls whose arguments do not match their format, one per KEL_CASE. Each
 * must fail to compile under -Werror=format, at this call site, unless
 * KEL_FORMAT_NO_PRINTF_CHECK is defined.
 */
#include <stdarg.h>

#include "kel_format.h"

int call(char *buf, size_t size, ...)
{
    va_list ap;
    int n = 0;
    va_start(ap, size);
#if KEL_CASE == 1
    n = snprintf_s(buf, size, size - 1, "%s", 42); /* a string directive given an int */
#elif KEL_CASE == 2
    n = snprintf_truncated_s(buf, size, "%d", "text"); /* an int directive given a string */
#elif KEL_CASE == 3
    n = snprintf_s(buf, size, size - 1, "%d and %d", 1); /* an argument missing */
#elif KEL_CASE == 4
    n = vsnprintf_s(buf, size, size - 1, "%y", ap); /* no such conversion */
#elif KEL_CASE == 5
    n = vsnprintf_truncated_s(buf, size, "50%", ap); /* ends inside a directive */
#else
#error "KEL_CASE 1 to 5"
#endif
    va_end(ap);
    return n;
}
