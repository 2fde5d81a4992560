// Multibyte conversion: the engine's own route to wcrtomb, and the exported
// wctomb and mbtowc wrappers over the restartable conversions.
#include <cstdlib>
#include <cwchar>

#include "engine.h"

namespace kel {

int WideToMultibyte(char *out, wchar_t wc)
{
    return static_cast<int>(std::wcrtomb(out, wc, nullptr));
}

}  // namespace kel
