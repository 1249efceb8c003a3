// What the player's events have told the main loop of tarnwick-play: where the playback is, and
// the clock of the timed commands.
#pragma once
#include <chrono>
#include <optional>

#include "FFPlay/PlayerTypes.h"

namespace tw::play {

class TRunState {
 public:
  using TClock = std::chrono::steady_clock;

  // A state event of the playback, delivered at ANow.
  void OnState(TPlayState AState, TClock::time_point ANow);

  // Seconds on the commands' clock at ANow; none before it started. It starts at the playback's
  // first state event, whichever it is: the player hands a slow handler only the latest of
  // several states, so a playback opened paused may report psPause without psPlay.
  std::optional<double> Elapsed(TClock::time_point ANow) const;

  bool Started() const { return FStart.has_value(); }
  bool Ended() const { return FEnded; }      // psEnd came
  bool Stopped() const { return FStopped; }  // psStop came
  // The playback holds still: paused, or paused again after a frame step.
  bool Paused() const { return FPaused; }
  // The last state reported; psStop before the first one.
  TPlayState LastState() const { return FLast; }
  // The main loop is done: the playback stopped, or reached its end and AKeepOpen is not set.
  bool Finished(bool AKeepOpen) const { return FStopped || (FEnded && !AKeepOpen); }

 private:
  std::optional<TClock::time_point> FStart;
  bool FEnded = false;
  bool FStopped = false;
  bool FPaused = false;
  TPlayState FLast = psStop;
};

}  // namespace tw::play
