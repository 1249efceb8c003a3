/*
 * Folds each state event into flags that the main loop polls, and starts the commands' clock at
 * the first event of any kind.
 */
#include "RunState.h"

namespace tw::play {

void TRunState::OnState(TPlayState AState, TClock::time_point ANow) {
  // Set only once, by the first event.
  if (!FStart) FStart = ANow;
  FLast = AState;
  switch (AState) {
    case psPlay:
    case psResume:
      FPaused = false;
      break;
    case psPause:
    case psStep:
      FPaused = true;
      break;
    // psEnd and psStop leave FPaused as it was.
    case psEnd:
      FEnded = true;
      break;
    case psStop:
      FStopped = true;
      break;
  }
}

std::optional<double> TRunState::Elapsed(TClock::time_point ANow) const {
  if (!FStart) return std::nullopt;
  return std::chrono::duration<double>(ANow - *FStart).count();
}

}  // namespace tw::play
