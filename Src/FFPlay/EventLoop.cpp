// The play thread's event loop: it refreshes the video at the right moments and serves the SDL
// events meant for the playback (its window's events and the player's own: quit, redraw) until
// one ends it, then tears the playback down.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

// The longest time between two refreshes (seconds).
constexpr double kRefreshRate = 0.01;
// The longest an idle play loop sleeps: this only bounds a wake that was missed.
constexpr int kIdleWaitMs = 1000;

}  // namespace

void TCustomPlayer::PlayLoop() {
  FLooping.store(true, std::memory_order_release);
  std::vector<SDL_Event> others;
  for (;;) {
    TVideoState* is;
    {
      // A forced teardown unpublishes the playback under this lock; never run on without one.
      std::lock_guard<platform::TMutex> guard(FDataLock);
      is = FVideoState.load(std::memory_order_acquire);
    }
    if (!is) break;
    if (ServeEvents(is, others)) break;

    double remaining = kRefreshRate;
    bool idle = false;
    {
      std::lock_guard<platform::TMutex> guard(FDataLock);
      if (FVideoState.load(std::memory_order_acquire) != is) break;
      const bool due = !is->paused || is->force_refresh || is->seek_paused || is->open_paused;
      if (is->show_mode != SHOW_MODE_NONE && due) {
        RefreshPictures(*is, remaining);
      } else if (is->show_mode == SHOW_MODE_NONE || is->paused) {
        // Showing nothing means the background: what was shown before goes once.
        if (is->show_mode == SHOW_MODE_NONE && !Fdisplay_disable && (!is->no_background || is->force_refresh)) {
          PaintBackground(*is);
          is->force_refresh = 0;
        }
        // Nothing is drawn: the position and the end of the input are still tracked.
        UpdatePosition();
      }
      // Paused with nothing asked for: nothing changes until someone wakes the loop (a resume,
      // a step, a seek, an expose, the end of the input, a stop) or the window has an event.
      idle = is->paused && !is->force_refresh && !is->seek_paused && !is->open_paused && !is->step;
    }
    if (idle)
      WaitIdle();
    else if (remaining > 0)
      WaitForRefresh(remaining);
  }
  // The teardown takes the data lock only to unpublish the playback: the threads it joins may
  // be inside a handler that reads the player.
  EndPlayback();
}

void TCustomPlayer::WakePlayThread() {
  {
    std::lock_guard<std::mutex> guard(FPlayWakeLock);
    FPlayWakePending = true;
  }
  FPlayWake.notify_one();
  // Either the play thread sees the wake pending before it sleeps in SDL, or this sees it
  // sleeping there and sends an event that ends the sleep (one that does nothing else).
  if (FWaitingForSDL.load()) tw::PushPlayerEvent(FSDL, TPlayerEvent::AllocPicture, FVideoState.load());
}

void TCustomPlayer::WaitIdle() {
  // The player's own window gets keys and exposes through SDL's queue: SDL's wait ends on them
  // and on a wake. A host's window is served by the host, which wakes the loop itself.
  if (FSDLWindow && ScreenHandle() == 0) {
    FWaitingForSDL.store(true);
    bool pending = false;
    {
      std::lock_guard<std::mutex> guard(FPlayWakeLock);
      pending = FPlayWakePending;
      FPlayWakePending = false;
    }
    if (!pending) FSDL.SDL_WaitEventTimeout(nullptr, kIdleWaitMs);
    FWaitingForSDL.store(false);
    std::lock_guard<std::mutex> guard(FPlayWakeLock);
    FPlayWakePending = false;
    return;
  }
  WaitForRefresh(kIdleWaitMs / 1000.0);
}

void TCustomPlayer::WaitForRefresh(double ASeconds) {
  // An absolute deadline on the monotonic clock: the picture due then is shown as close to its
  // time as the scheduler allows, however long the loop's own work took.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(std::lround(std::min(ASeconds, 1.0) * 1e6));
  std::unique_lock<std::mutex> lock(FPlayWakeLock);
  FPlayWake.wait_until(lock, deadline, [this] { return FPlayWakePending; });
  FPlayWakePending = false;
}

bool TCustomPlayer::ServeEvents(TVideoState* AState, std::vector<SDL_Event>& AOthers) {
  FSDL.SDL_PumpEvents();
  // SDL has one queue per process: events of other players go back into it after this pass.
  AOthers.clear();
  bool quit = false;
  SDL_Event event;
  while (!quit) {
    const int taken = FSDL.SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (taken < 0) {
      LogMsg(this, llError, std::string("SDL_PeepEvents() failed: ") + (FSDL.SDL_GetError ? FSDL.SDL_GetError() : ""));
      quit = true;
      break;
    }
    if (taken == 0) break;
    std::lock_guard<platform::TMutex> guard(FDataLock);
    if (FVideoState.load(std::memory_order_acquire) != AState) return true;
    const auto kind = PlayerEventOf(event);
    if (kind) {
      if (PlayerEventPlayback(event) != AState) {
        AOthers.push_back(event);
        continue;
      }
      switch (*kind) {
        case TPlayerEvent::Quit:
          quit = true;
          break;
        case TPlayerEvent::Refresh:
          FBordersValid = false;  // whatever changed, the whole area is drawn again
          switch (ApplyScreenRequests()) {
            case TScreenEvent::Resized:
              FSurfaceOpen = false;  // the output area is measured again before the next draw
              AState->force_refresh = 1;
              break;
            case TScreenEvent::Redraw:
              AState->force_refresh = 1;
              break;
            default:
              AState->force_refresh = 1;  // an aspect, colour or mode change
              break;
          }
          break;
        case TPlayerEvent::AllocPicture:
          break;
      }
      continue;
    }
    // Window, key and mouse button events of another player's window are that player's.
    uint32_t windowID = 0;
    if (event.type == SDL_WINDOWEVENT)
      windowID = event.window.windowID;
    else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
      windowID = event.key.windowID;
    else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
      windowID = event.button.windowID;
    if (windowID != 0 && FSDLWindow && windowID != FSDL.SDL_GetWindowID(FSDLWindow)) {
      if (FSDL.SDL_GetWindowFromID(windowID)) AOthers.push_back(event);
      continue;
    }
    QueueWindowInput(event);
    switch (ScreenEventOf(event)) {
      case TScreenEvent::Close:
        quit = true;
        break;
      case TScreenEvent::Resized:
        FSurfaceOpen = false;
        FBordersValid = false;
        AState->force_refresh = 1;
        break;
      case TScreenEvent::Redraw:
        FBordersValid = false;  // the window's contents were lost
        AState->force_refresh = 1;
        break;
      case TScreenEvent::Ignore:
        break;
    }
  }
  for (auto& e : AOthers) FSDL.SDL_PushEvent(&e);
  return quit;
}

}  // namespace tw
