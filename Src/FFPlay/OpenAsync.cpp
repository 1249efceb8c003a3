// Opening without waiting: the steps of Open before the input opens run at once, the input thread
// opens the input meanwhile, and the rest of Open runs on the main thread when the thread has
// settled the outcome. Giving such an open up never waits for an input that does not answer.
#include <memory>
#include <utility>

#include "FFPlay/Player.h"
#include "FFPlay/VideoState.h"
#include "Platform/MainThread.h"

namespace tw {

bool TCustomPlayer::OpenAsync(const TPathFileName& AFileName, TWindowHandle AScreenHandle, bool APaused,
                              TOpenDoneEvent AOnDone) {
  if (!platform::IsMainThread()) {
    ReportError("OpenAsync is called on the main thread only.", true);
    return false;
  }
  CancelPendingOpen();
  const AVInputFormat* format = nullptr;
  if (!BeginOpen(AScreenHandle, format)) return false;

  auto attempt = std::make_shared<TOpenAttempt>();
  attempt->Player = this;
  attempt->FileName = AFileName;
  attempt->ScreenHandle = AScreenHandle;
  attempt->PreviousHandle = FScreenHandle;
  attempt->OnDone = std::move(AOnDone);
  // The input thread only posts: the attempt is looked at on the main thread, and not at all once
  // it was given up or the player is gone (the player holds the only strong reference).
  std::weak_ptr<TOpenAttempt> weak = attempt;
  auto settled = [weak] {
    platform::PostToMainThread([weak] {
      if (const std::shared_ptr<TOpenAttempt> pending = weak.lock()) pending->Player->SettleOpen(pending);
    });
  };
  if (HasPlayback()) Stop(true);
  FVideoStateCB.store(nullptr, std::memory_order_release);
  attempt->State = HasPlayback() ? nullptr : StartInput(AFileName, format, APaused, std::move(settled));
  if (!attempt->State) {
    if (HasPlayback()) ReportError("The previous playback could not be closed.", true);
    FailOpen(attempt->PreviousHandle);
    EndOpenAttempt();
    return false;
  }
  FPendingOpen = std::move(attempt);
  return true;
}

bool TCustomPlayer::OpenPending() const { return FPendingOpen != nullptr; }

void TCustomPlayer::SettleOpen(const std::shared_ptr<TOpenAttempt>& AAttempt) {
  if (FPendingOpen != AAttempt) return;
  const int32_t opened = AAttempt->State->FileOpened.load(std::memory_order_acquire);
  if (opened != kFileOpenedOK && opened != kFileOpenFinished) return;
  FPendingOpen.reset();
  const bool done = FinishInput(AAttempt->State) && CompleteOpen(AAttempt->FileName, AAttempt->ScreenHandle);
  if (!done) FailOpen(AAttempt->PreviousHandle);
  EndOpenAttempt();
  if (AAttempt->OnDone) AAttempt->OnDone(done);
}

void TCustomPlayer::CancelPendingOpen() {
  const std::shared_ptr<TOpenAttempt> attempt = std::move(FPendingOpen);
  FPendingOpen.reset();
  if (!attempt) return;
  FCancelOpen = true;
  if (!EndOpeningInput(*attempt->State)) delete attempt->State;
  attempt->State = nullptr;
  SetLastErrMsg("connecting/reading canceled");
  FailOpen(attempt->PreviousHandle);
  EndOpenAttempt();
  if (attempt->OnDone) attempt->OnDone(false);
}

}  // namespace tw
