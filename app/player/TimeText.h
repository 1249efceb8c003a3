// Times as a clock shows them, for the seek bar's preview and the chapter list.
#pragma once
#include <QString>
#include <cstdint>

namespace tw::app {

// AMicroseconds (negative counts as 0) in whole seconds, rounded down: "h:mm:ss" with AHours,
// else "m:ss" ("mm" past ten minutes, hours counted as minutes).
QString ClockText(int64_t AMicroseconds, bool AHours);

}  // namespace tw::app
