// The playback's speed: kept by the player for every playback, handed to a running one at once.
#include <algorithm>
#include <cmath>

#include "FFPlay/Clock.h"
#include "FFPlay/Player.h"

namespace tw {

void TCustomPlayer::SetPlaybackSpeed(double AValue) {
  if (std::isnan(AValue)) return;
  FPlaybackSpeed = std::clamp(AValue, kMinPlaybackSpeed, kMaxPlaybackSpeed);
  // Under the lock that publishes a playback: one published meanwhile has either taken the new
  // value already (PublishPlayback) or is seen here. The latest value wins when setters race.
  LockPlayback(nullptr);
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  const double speed = FPlaybackSpeed.load();
  if (is && is->speed.load() != speed) ChangePlaybackSpeed(*is, speed);
  FDataLock.unlock();
  // The picture waited for was timed at the old speed.
  if (is) WakePlayThread();
}

}  // namespace tw
