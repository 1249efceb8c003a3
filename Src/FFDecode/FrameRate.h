// The frame rate the frame decoder steps by, and numbers written with "." whatever the locale.
#pragma once
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace tw {

struct TFrameRateChoice {
  AVRational Rate{0, 0};
  // Set when the codec's rate and the container's disagree and the container's was taken.
  std::string Message;
};

// The frame rate of video stream AStreamIndex: its average frame rate when both terms are not
// zero; otherwise the inverse of the codec's time base when that time base times ATicksPerFrame
// is one frame of the real base rate (1/50 with 2 ticks at 25/1 gives 50/1); otherwise the real
// base rate, with the message that says the two differ.
TFrameRateChoice ChooseFrameRate(int32_t AStreamIndex, AVRational AAverageRate, AVRational ACodecTimeBase,
                                 int32_t ATicksPerFrame, AVRational ARealRate);

// Microseconds per picture at ARate (truncated), 40000 (25 per second) when a term is not positive.
int64_t FrameDurationOf(AVRational ARate);

// AValue with ADecimals digits after a "." (the locale is not consulted), e.g. 25.00, -0.040.
std::string FixedText(double AValue, int ADecimals);

}  // namespace tw
