// SPDX-License-Identifier: Apache-2.0
// The engine's objects are built with _FORTIFY_SOURCE=2, which turns their
// vsprintf call into the C library's checked __vsprintf_chk. The float tests
// wrap vsprintf (--wrap=vsprintf) to see and steer that call; linked with
// --wrap=__vsprintf_chk as well, the checked call is handed to the same probe.
#include <cstdarg>
#include <cstddef>

extern "C" int __wrap_vsprintf(char *dest, const char *format, va_list list);

extern "C" int __wrap___vsprintf_chk(char *dest, int /*flag*/, size_t /*destLen*/, const char *format,
                                     va_list list)
{
    return __wrap_vsprintf(dest, format, list);
}
