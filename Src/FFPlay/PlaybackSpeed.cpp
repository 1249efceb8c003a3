// The playback's speed: kept by the player for every playback, handed to a running one at once.
#include <algorithm>
#include <cmath>

#include "FFPlay/Clock.h"
#include "FFPlay/Player.h"

namespace tw {

void TCustomPlayer::SetPlaybackSpeed(double AValue) {
  if (std::isnan(AValue)) return;
  FPlaybackSpeed = std::clamp(AValue, kMinPlaybackSpeed, kMaxPlaybackSpeed);
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;  // the next Open takes it
  // Under the lock of the video clock's writers; the latest value wins when two setters race.
  if (LockPlayback(is)) {
    const double speed = FPlaybackSpeed.load();
    if (is->speed.load() != speed) ChangePlaybackSpeed(*is, speed);
  }
  FDataLock.unlock();
  // The picture waited for was timed at the old speed.
  WakePlayThread();
}

}  // namespace tw
