// SPDX-License-Identifier: Apache-2.0
// The library's CodesetKeepsAscii for the C test program of the musl stage,
// which cannot call a C++ function itself.
#include "multibyte.h"

extern "C" int zv_musl_codeset_keeps_ascii(const char *codeset)
{
    return kel::CodesetKeepsAscii(codeset) ? 1 : 0;
}
