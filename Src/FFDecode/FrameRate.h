// The frame rate the frame decoder steps by.
#pragma once
#include <cstdint>
#include <string>

#include "FFUtils/NumberText.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace tw {

struct TFrameRateChoice {
  AVRational Rate{0, 0};
  // Set when the codec's rate and the container's disagree and the container's was taken.
  std::string Message;
};

// The frame rate of video stream AStreamIndex: its average frame rate when both terms are
// positive; otherwise the library's guess for the stream (AGuessedRate, from
// av_guess_frame_rate), with a message when the codec's own rate (one picture = ATicksPerFrame
// ticks of its time base) differs from it; otherwise the codec's rate; otherwise 25 per second.
TFrameRateChoice ChooseFrameRate(int32_t AStreamIndex, AVRational AAverageRate, AVRational ACodecTimeBase,
                                 int32_t ATicksPerFrame, AVRational AGuessedRate);

// Microseconds per picture at ARate (truncated), 40000 (25 per second) when a term is not positive.
int64_t FrameDurationOf(AVRational ARate);

}  // namespace tw
