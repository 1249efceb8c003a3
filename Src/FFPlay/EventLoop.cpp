// The play thread's event loop: it serves the SDL events meant for the playback until one ends
// it, then tears the playback down.
#include <vector>

#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/Thread.h"

namespace tw {

void TCustomPlayer::PlayLoop() {
  FLooping.store(true, std::memory_order_release);
  for (;;) {
    TVideoState* is;
    {
      // A forced teardown unpublishes the playback under this lock; never run on without one.
      std::lock_guard<platform::TMutex> guard(FDataLock);
      is = FVideoState.load(std::memory_order_acquire);
    }
    if (!is || TakeQuitEvent(is)) break;
    UpdatePosition();
    platform::SleepMs(10);
  }
  std::lock_guard<platform::TMutex> guard(FDataLock);
  EndPlayback();
}

bool TCustomPlayer::TakeQuitEvent(TVideoState* AState) {
  FSDL.SDL_PumpEvents();
  // SDL has one queue per process: the player events of other playbacks go back into it.
  std::vector<SDL_Event> others;
  bool quit = false;
  SDL_Event event;
  for (;;) {
    const int taken = FSDL.SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (taken < 0) {
      LogMsg(this, llError, std::string("SDL_PeepEvents() failed: ") + (FSDL.SDL_GetError ? FSDL.SDL_GetError() : ""));
      quit = true;
      break;
    }
    if (taken == 0) break;
    const auto kind = PlayerEventOf(event);
    if (!kind) {
      // SDL's own events: only closing a window of the player's own ends the playback; an
      // adopted window stays the host's to close.
      if (ScreenEventOf(event) == TScreenEvent::Close) {
        quit = true;
        break;
      }
      continue;
    }
    if (PlayerEventPlayback(event) != AState) {
      others.push_back(event);
      continue;
    }
    if (*kind == TPlayerEvent::Quit) {
      quit = true;
      break;
    }
  }
  for (auto& e : others) FSDL.SDL_PushEvent(&e);
  return quit;
}

}  // namespace tw
