// Multibyte conversion: the engine's own route to wcrtomb, and the exported
// wctomb and mbtowc wrappers over the restartable conversions.
//
// A fortified <stdlib.h> carries inline definitions of wctomb and mbtowc,
// which would collide with the exported definitions below; this file needs
// no fortified calls, so it is built without them.
#undef _FORTIFY_SOURCE

#include <cstdlib>
#include <cwchar>

#include "engine.h"
#include "kel_format.h"

namespace kel {

// Hidden, so the engine's calls bind here at link time: a process that
// brought its own wctomb cannot change how the library converts wide text.
int WideToMultibyte(char *out, wchar_t wc)
{
    return static_cast<int>(std::wcrtomb(out, wc, nullptr));
}

}  // namespace kel

// Whether these may throw is taken from the C library's own declarations
// (noexcept with glibc's C++ headers, nothing elsewhere), so the definitions
// match them.
extern "C" KEL_EXPORT int wctomb(char *s, wchar_t wc) noexcept(noexcept(::wctomb(nullptr, L'\0')))
{
    return kel::WideToMultibyte(s, wc);
}

extern "C" KEL_EXPORT int mbtowc(wchar_t *pwc, const char *s, size_t n) noexcept(
    noexcept(::mbtowc(nullptr, nullptr, 0)))
{
    return static_cast<int>(std::mbrtowc(pwc, s, n, nullptr));
}
