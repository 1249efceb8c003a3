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
  if (!AState) return;
  // The playback is read only under the teardown's lock, and only while it is the current one.
  bool pausing = false;
  bool hasVideo = false;
  bool current = LockPlayback(AState);
  if (current) {
    pausing = AState->paused == 0;
    hasVideo = AState->video_stream >= 0;
  }
  FDataLock.unlock();
  if (!current) return;

  // The hand-shakes wait for other threads, which may need the data lock to get on: a caller
  // that holds it (the refresh stepping a frame, a repeat action of the position tracking) goes
  // straight to the switch.
  if (!FDataLock.HeldByCurrentThread()) {
    // A seek in progress ends first. A time-out only ends the wait: setting the event here would
    // release another caller that waits for a real seek to end.
    platform::WaitServingMainThread(FSeekEvent, kPauseHandshakeMs);
    // Before pausing, let the video thread deliver its picture, so the pause shows it.
    if (pausing && hasVideo) platform::WaitServingMainThread(FPictEvent, kPauseHandshakeMs);
  }

  // The flip runs under the teardown's lock, which the video refresh holds too: the playback
  // cannot be released meanwhile, and the video clock has one writer at a time.
  current = LockPlayback(AState);
  if (current) TogglePausedClocks(*AState);
  FDataLock.unlock();
  WakePlayThread();  // a loop idle while paused goes on
}

}  // namespace tw
