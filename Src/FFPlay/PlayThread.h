// The play thread: makes the playback's window, runs the event loop of the playback and tears the
// playback down (its window with it) when the loop ends. It raises psPlay when the loop starts and
// psStop when it is done, and signals the player's FStopEvent as the very last thing it does with
// the player.
#pragma once
#include "Platform/ThreadClass.h"

namespace tw {

class TCustomPlayer;

class TPlayThread final : public platform::TThread {
 public:
  // Starts at once.
  explicit TPlayThread(TCustomPlayer* AOwner);
  ~TPlayThread() override;

 protected:
  void Execute() override;

 private:
  TCustomPlayer* FOwner;
};

}  // namespace tw
