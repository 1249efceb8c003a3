/*
 * Formats microseconds as clock text by truncating to whole seconds: 59.9 s shows "0:59", and 3725
 * s with hours shows "1:02:05".
 */
#include "player/TimeText.h"

#include <algorithm>

namespace tw::app {

QString ClockText(int64_t AMicroseconds, bool AHours) {
  const int64_t seconds = std::max<int64_t>(AMicroseconds, 0) / 1000000;
  const int64_t s = seconds % 60;
  if (!AHours) return QStringLiteral("%1:%2").arg(seconds / 60).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace tw::app
