// Frame decoder speed on one clip, one decoding thread.
//
//   frame-decode forward CLIP       decodes every picture with TFFDecoder::Decode; prints the
//                                   picture count, the group-of-pictures length and the CPU
//                                   seconds of the decoding loop
//   frame-decode back CLIP [STEPS]  goes to the last picture and walks back STEPS pictures
//                                   (default 60) with DecodePreviousFrame; prints the median
//                                   and worst CPU milliseconds per step, and the mean CPU cost
//                                   of decoding one group of pictures forward for comparison
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFDecode/FrameRate.h"

using namespace tw;

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct TForward {
  int Pictures = 0;
  int LongestGop = 0;
  double Cpu = 0;
  int64_t LastPTS = 0;
};

bool DecodeAll(TFFDecoder& ADecoder, TForward& AResult) {
  int sinceKey = 0;
  const double start = CpuSeconds();
  while (ADecoder.Decode()) {
    ++AResult.Pictures;
    if (ADecoder.FrameInfo().IsKeyFrame) sinceKey = 0;
    AResult.LongestGop = std::max(AResult.LongestGop, ++sinceKey);
    AResult.LastPTS = ADecoder.FrameInfo().PTS;
  }
  AResult.Cpu = CpuSeconds() - start;
  if (!ADecoder.Eof()) {
    std::fprintf(stderr, "frame-decode: decoding stopped before the end: %s\n", ADecoder.LastErrMsg().c_str());
    return false;
  }
  return AResult.Pictures > 0;
}

int Forward(TFFDecoder& ADecoder) {
  TForward result;
  if (!DecodeAll(ADecoder, result)) return 1;
  std::printf("pictures %d\ngop %d\ncpu_seconds %s\n", result.Pictures, result.LongestGop,
              FixedText(result.Cpu, 3).c_str());
  return 0;
}

int Back(TFFDecoder& ADecoder, int ASteps) {
  TForward forward;
  if (!DecodeAll(ADecoder, forward)) return 1;
  const double gopMs = forward.Cpu * 1000.0 / forward.Pictures * forward.LongestGop;
  if (!ADecoder.DecodeFrameAt(forward.LastPTS)) {
    std::fprintf(stderr, "frame-decode: cannot go to the last picture: %s\n", ADecoder.LastErrMsg().c_str());
    return 1;
  }
  std::vector<double> steps;
  int64_t previous = ADecoder.FrameInfo().PTS;
  const int64_t frame = ADecoder.FrameDuration();
  for (int i = 0; i < ASteps; ++i) {
    const double start = CpuSeconds();
    if (!ADecoder.DecodePreviousFrame()) {
      std::fprintf(stderr, "frame-decode: step %d failed: %s\n", i, ADecoder.LastErrMsg().c_str());
      return 1;
    }
    steps.push_back((CpuSeconds() - start) * 1000.0);
    const int64_t now = ADecoder.FrameInfo().PTS;
    if (previous - now != frame) {
      std::fprintf(stderr, "frame-decode: step %d went from %" PRId64 " to %" PRId64 " us\n", i, previous, now);
      return 1;
    }
    previous = now;
  }
  std::vector<double> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  std::printf("steps %d\nstep_median_ms %s\nstep_worst_ms %s\ngop_decode_ms %s\n", ASteps,
              FixedText(sorted[sorted.size() / 2], 2).c_str(), FixedText(sorted.back(), 2).c_str(),
              FixedText(gopMs, 2).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string(argv[1]) != "forward" && std::string(argv[1]) != "back")) {
    std::fprintf(stderr, "usage: frame-decode forward CLIP\n       frame-decode back CLIP [STEPS]\n");
    return 2;
  }
  TFFDecoder decoder(nullptr);
  if (!decoder.LoadAVLib("")) {
    std::fprintf(stderr, "frame-decode: %s\n", decoder.LastErrMsg().c_str());
    return 1;
  }
  int rc = 1;
  if (decoder.LoadFile(argv[2])) {
    rc = std::string(argv[1]) == "forward" ? Forward(decoder) : Back(decoder, argc > 3 ? std::atoi(argv[3]) : 60);
  } else {
    std::fprintf(stderr, "frame-decode: %s\n", decoder.LastErrMsg().c_str());
  }
  decoder.CloseFile();
  decoder.UnloadAVLib();
  return rc;
}
