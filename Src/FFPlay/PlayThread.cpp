#include "FFPlay/PlayThread.h"

#include "Platform/Thread.h"

#include <exception>
#include <string>

#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"

namespace tw {

TPlayThread::TPlayThread(TCustomPlayer* AOwner) : FOwner(AOwner) { Start(); }

TPlayThread::~TPlayThread() { WaitFor(); }

void TPlayThread::Execute() {
  platform::SetThreadName("tw-play");
  TCustomPlayer& player = *FOwner;
  player.FStopEvent.Reset();
  // FStopEvent is set on every way out, the exceptional ones included, and after everything else.
  struct TStopSignal {
    TCustomPlayer& Player;
    ~TStopSignal() { Player.FStopEvent.Set(); }
  } stopSignal{player};

  bool failed = false;
  std::string failure;
  try {
    // The window is this thread's: made here, and destroyed by the teardown at the loop's end.
    if (player.OpenScreenWindow()) {
      player.SetPlayState(psPlay);
      player.PlayLoop();
    } else {
      player.EndPlayback();  // Open sees FScreenFailed and fails
    }
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  } catch (...) {
    failed = true;
    failure = "unknown exception";
  }
  if (failed) {
    LogMsg(&player, llFatal, "PlayThread Exception: " + failure);
    try {
      // A forced stop may be trying it as well: the teardown serialises itself.
      player.EndPlayback();
    } catch (const std::exception& e) {
      LogMsg(&player, llFatal, std::string("PlayThread Exception: ") + e.what());
    } catch (...) {
    }
  }
  player.SetPlayState(psStop);
  // SDL keeps per-thread data (its error text) that it frees only for threads of its own.
  if (player.FSDL.SDL_TLSCleanup) player.FSDL.SDL_TLSCleanup();
}

}  // namespace tw
