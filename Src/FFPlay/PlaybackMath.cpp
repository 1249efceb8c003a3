/*
 * Provides saturating int64 addition and subtraction and a checked rounding from double seconds to
 * int64, and combines them into a seek target and a play-time limit. Sums clamp at the int64
 * limits instead of wrapping. A value that cannot be converted becomes AV_NOPTS_VALUE rather than
 * an undefined cast.
 */
#include "FFPlay/PlaybackMath.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/avutil.h>
}

namespace tw {

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

int64_t RoundToInt64(double AValue) {
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(AValue)) return AV_NOPTS_VALUE;
  const double r = std::round(AValue);
  // -2^63 is refused as well, although int64 could hold it, because it is the value of
  // AV_NOPTS_VALUE and a result could not be told apart from the no-value marker.
  if (r >= kLimit || r <= -kLimit) return AV_NOPTS_VALUE;
  return static_cast<int64_t>(r);
}

int64_t TimeSeekTarget(int64_t APTS, int64_t ADuration, int64_t AStartTime, double AFrameDelay) {
  int64_t target = APTS;
  if (ADuration > 0 && ADuration < target) target = ADuration;
  if (AStartTime != AV_NOPTS_VALUE && AStartTime != 0) {
    target = SaturatingAdd(target, AStartTime);
    if (APTS == 0 && std::isfinite(AFrameDelay) && AFrameDelay > 0.0) {
      // For example, a frame delay of 0.04 s gives 0.02 * 1e6 = 20000 µs subtracted from the
      // target.
      const int64_t half = RoundToInt64(AFrameDelay / 2.0 * AV_TIME_BASE);
      if (half != AV_NOPTS_VALUE) target = SaturatingSub(target, half);
    }
  }
  return target;
}

int64_t PlayTimeLimit(int64_t AStartTime, int64_t APlayTime) {
  if (APlayTime == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  if (AStartTime == AV_NOPTS_VALUE) return APlayTime;
  return SaturatingAdd(AStartTime, APlayTime);
}

}  // namespace tw
