// Floating-point conversions: "e" "E" "f" "F" "g" "G".
#include "engine.h"

namespace kel {

// Not formatted yet: the call fails without reading the argument, so nothing
// is reported as formatted that was not.
void ConvertFloat(FormatCall &call, char) { call.out.charCount = -1; }

}  // namespace kel
