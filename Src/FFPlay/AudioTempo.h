// The sound of a playback at another speed than its own: decoded frames go through libavfilter's
// atempo filter (abuffer -> atempo -> abuffersink), which makes them shorter or longer without
// changing their pitch. Only a playback at a speed other than 1 builds one.
//
// The filter's own time stamps count its output; the media time of the sound that comes out is
// worked out here instead: the time of the first frame sent, plus the output so far times the
// speed. One filter serves one speed and one format; a change of either drains it first (Finish),
// so that nothing it holds is lost, and a new one takes over. Audio thread only.
#pragma once
#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace tw {

class TAudioTempo {
 public:
  TAudioTempo() = default;
  ~TAudioTempo();
  TAudioTempo(const TAudioTempo&) = delete;
  TAudioTempo& operator=(const TAudioTempo&) = delete;

  // Builds the filter for frames shaped like AFrame (format, rate, channels in the native order)
  // at ASpeed; the first sample sent plays media time AStart (seconds). 0, or a negative AVERROR
  // with nothing built; the speed is then Refused until another one is asked for.
  int Open(const AVFrame& AFrame, double ASpeed, double AStart);
  bool Refused(double ASpeed) const { return FRefused == ASpeed; }
  void Close();
  bool IsOpen() const { return FGraph != nullptr; }
  // Frames shaped like AFrame at ASpeed go through this filter as it is.
  bool Fits(const AVFrame& AFrame, double ASpeed) const;
  double Speed() const { return FSpeed; }

  // Hands AFrame to the filter (its reference is taken over; AFrame is left blank). 0 or a
  // negative AVERROR.
  int Send(AVFrame* AFrame);
  // No more sound comes: what the filter holds comes out, then AVERROR_EOF.
  int Finish();
  bool Finishing() const { return FFinishing; }
  // The next frame of stretched sound into AFrame, with the media time of its first sample in
  // AStart: 0; AVERROR(EAGAIN) when the filter needs more sound; AVERROR_EOF once it is drained
  // after Finish; another negative AVERROR on a failure.
  int Receive(AVFrame* AFrame, double& AStart);

 private:
  AVFilterGraph* FGraph = nullptr;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  double FSpeed = 1.0;
  double FRefused = 0.0;  // the speed a filter could not be built for
  double FStart = 0.0;
  int64_t FSent = 0;  // samples handed to the filter, the time stamps of its input
  int64_t FOut = 0;   // samples that came out
  bool FFinishing = false;
  int FFormat = -1;
  int FRate = 0;
  AVChannelLayout FLayout{};
};

}  // namespace tw
