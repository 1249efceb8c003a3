// The player's pause toggle.
#include "FFPlay/Clock.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"
#include "Platform/Thread.h"

namespace tw {

bool TCustomPlayer::LockPlayback(TVideoState* AState) {
  // The play thread may hold the lock while it waits for the main thread (a log line, an event
  // delivered there); the main thread keeps serving while it waits for the lock.
  if (platform::IsMainThread()) {
    while (!FDataLock.Acquire(5)) platform::ProcessMainThreadCalls();
  } else {
    FDataLock.lock();
  }
  return FVideoState.load(std::memory_order_acquire) == AState;
}

void TCustomPlayer::SwitchPause(TVideoState* AState) {
  if (!AState || FVideoState.load(std::memory_order_acquire) != AState) return;

  // A seek in progress ends first. A time-out only ends the wait: setting the event here would
  // release another caller that waits for a real seek to end.
  platform::WaitServingMainThread(FSeekEvent, kPauseHandshakeMs);
  if (FVideoState.load(std::memory_order_acquire) != AState) return;

  // Before pausing, let the video thread deliver its picture, so the pause shows it.
  if (!AState->paused && AState->video_stream >= 0) {
    platform::WaitServingMainThread(FPictEvent, kPauseHandshakeMs);
  }

  // The flip runs under the teardown's lock, which the video refresh holds too: the playback
  // cannot be released meanwhile, and the video clock has one writer at a time.
  const bool current = LockPlayback(AState);
  if (current) TogglePausedClocks(*AState);
  FDataLock.unlock();
}

}  // namespace tw
