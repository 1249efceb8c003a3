// Time arithmetic of the playback control: conversions from seconds to microseconds and sums of
// user values with container values, which must neither overflow nor turn NaN into a position.
#pragma once
#include <cstdint>

namespace tw {

struct TVideoState;

// a + b and a - b, held at the int64 limits instead of wrapping.
int64_t SaturatingAdd(int64_t a, int64_t b);
int64_t SaturatingSub(int64_t a, int64_t b);

// AValue rounded to the nearest integer (halves away from zero); AV_NOPTS_VALUE when AValue is
// not finite or does not fit.
int64_t RoundToInt64(double AValue);

// The target of a time seek to APTS (µs from the start of the input): lowered to ADuration when
// that is positive and smaller; when the container has a start time other than AV_NOPTS_VALUE
// and 0, that start is added, and a seek to 0 lands half a frame (AFrameDelay / 2 s) earlier so
// that the first frame is not skipped.
int64_t TimeSeekTarget(int64_t APTS, int64_t ADuration, int64_t AStartTime, double AFrameDelay);

// The play-time limit: AStartTime + APlayTime when the start time is set, else APlayTime;
// AV_NOPTS_VALUE when there is no limit.
int64_t PlayTimeLimit(int64_t AStartTime, int64_t APlayTime);

// The byte position of the playback for a relative byte seek.
int64_t CurrentBytePosition(const TVideoState& is);
// The duration of one video frame in seconds, from the decoder or the stream's guessed rate; 0
// when neither is known.
double SafeFrameDelay(const TVideoState& is);

}  // namespace tw
