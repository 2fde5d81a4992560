// Character and string conversions: "c" "C" "s" "S".
#include "engine.h"

namespace kel {

// Not formatted yet: the call fails without reading the argument, so nothing
// is reported as formatted that was not.
void ConvertText(FormatCall &call, char) { call.out.charCount = -1; }

}  // namespace kel
