// SPDX-License-Identifier: Apache-2.0
/* The stb_sprintf peer of the benchmark, compiled as its own unit. */
#define STB_SPRINTF_IMPLEMENTATION
#include <stb/stb_sprintf.h>
