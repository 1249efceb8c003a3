// The player's side of the play and event threads: raising states, the event ring, delivering
// its entries to the application, and starting and ending the two threads.
#include <exception>
#include <stdexcept>
#include <string>

#include "FFLog/FFLog.h"
#include "FFPlay/Clock.h"
#include "FFPlay/EventThread.h"
#include "FFPlay/PlayEvent.h"
#include "FFPlay/PlayThread.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

namespace tw {

void TCustomPlayer::SetPlayState(TPlayState AState) {
  FState.store(AState, std::memory_order_release);
  bool handled;
  {
    std::lock_guard<std::mutex> guard(FHandlerLock);
    handled = static_cast<bool>(FOnPlayState);
  }
  if (handled)
    PushPlayEvent(pekState, AState);
  else if (AState == psStop)
    PushPlayEvent(pekQuit, 0);
}

void TCustomPlayer::PushPlayEvent(int32_t AKind, int64_t AValue) { FPlayEvent->Push({AKind, AValue}); }

void TCustomPlayer::ClearPlayEvents() { FPlayEvent->Clear(); }

// ---------------------------------------------------------------------------------------------
// Delivery

namespace {

// Runs ACall as a handler of AThread: on the main thread when the player says so, else here.
// The handler's own failures stay with it; the event thread goes on.
template <typename TCall>
void Deliver(TCustomPlayer* APlayer, const TEventThread& AThread, bool AInMainThread, const TCall& ACall) {
  auto run = [&] {
    TEventDelivery mark(&AThread);
    try {
      ACall();
    } catch (const std::exception& e) {
      LogMsg(APlayer, llError, std::string("Event handler exception: ") + e.what());
    } catch (...) {
      LogMsg(APlayer, llError, "Event handler exception");
    }
  };
  if (AInMainThread)
    TFFBaseComponent::CallInMainThread(run);  // refused once the main loop has gone: nothing to do
  else
    run();
}

}  // namespace

void TCustomPlayer::DeliverPosition(const TEventThread& AThread) {
  Deliver(this, AThread, FTriggerEventInMainThread, [this] {
    // Read at the call: a player being destroyed reaches the application no more.
    if (FClosing) return;
    const TPositionEvent handler = OnPosition();
    if (handler) handler(this, FEventPTS.load(std::memory_order_acquire));
  });
}

void TCustomPlayer::DeliverState(const TEventThread& AThread) {
  Deliver(this, AThread, FTriggerEventInMainThread, [this] {
    if (FClosing) return;
    const TPlayStateEvent handler = OnState();
    if (handler) handler(this, FEventState.load(std::memory_order_acquire));
  });
}

void TCustomPlayer::DeliverWindowInput(const TEventThread& AThread) {
  for (;;) {
    TWindowInput input;
    {
      std::lock_guard<std::mutex> guard(FWindowInputLock);
      if (FWindowInputs.empty()) return;
      input = FWindowInputs.front();
      FWindowInputs.pop_front();
    }
    Deliver(this, AThread, FTriggerEventInMainThread, [this, &input] {
      if (FClosing) return;
      if (input.Click) {
        const TDblClickEvent handler = OnDblClick();
        if (handler) handler(this, input.Key, input.X, input.Y);
      } else {
        const TKeyDownEvent handler = OnKeyDown();
        if (handler) handler(this, input.Key, input.Modifiers, input.Repeat);
      }
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Starting and ending the threads

void TCustomPlayer::PublishPlayback(TVideoState* AState) {
  std::lock_guard<platform::TMutex> guard(FDataLock);
  if (FVideoState.load(std::memory_order_acquire)) throw std::logic_error("A playback is already running.");
  FVideoState.store(AState, std::memory_order_release);
  // The speed may have changed while the input opened (SetPlaybackSpeed).
  if (const double speed = FPlaybackSpeed.load(); AState->speed.load() != speed) ChangePlaybackSpeed(*AState, speed);
}

void TCustomPlayer::StartEventThread() {
  TerminateEventThread();
  std::lock_guard<std::mutex> guard(FThreadLock);
  // Threads that are still delivering go first; the new thread collects them.
  FEventThread = std::make_unique<TEventThread>(this, FRetiredEventThreads);
}

void TCustomPlayer::TerminateEventThread() {
  std::vector<std::unique_ptr<TEventThread>> threads;
  {
    std::lock_guard<std::mutex> guard(FThreadLock);
    if (FEventThread) threads.push_back(std::move(FEventThread));
    for (auto& t : FRetiredEventThreads) threads.push_back(std::move(t));
    FRetiredEventThreads.clear();
  }
  for (auto& t : threads) t->Terminate();
  // A thread asleep on the ring looks again and sees that it is to end.
  if (!threads.empty() && FPlayEvent) FPlayEvent->Wake();
  std::vector<std::unique_ptr<TEventThread>> busy;
  for (auto& t : threads) {
    // A thread whose handler is running below us cannot end before we return.
    if (t->DeliveringToCaller())
      busy.push_back(std::move(t));
    else
      t.reset();  // waits for it, serving main-thread calls
  }
  if (busy.empty()) return;
  std::lock_guard<std::mutex> guard(FThreadLock);
  for (auto& t : busy) FRetiredEventThreads.push_back(std::move(t));
}

bool TCustomPlayer::EventThreadRunning() const {
  std::lock_guard<std::mutex> guard(FThreadLock);
  return FEventThread && !FEventThread->Finished();
}

void TCustomPlayer::ReapPlayThread() {
  std::unique_ptr<TPlayThread> thread;
  {
    std::lock_guard<std::mutex> guard(FThreadLock);
    if (!FPlayThread || FPlayThread->IsCurrentThread()) return;
    thread = std::move(FPlayThread);
  }
  thread.reset();  // waits for it, serving main-thread calls
}

bool TCustomPlayer::PlayThreadRunning() const {
  std::lock_guard<std::mutex> guard(FThreadLock);
  return FPlayThread && !FPlayThread->Finished();
}

bool TCustomPlayer::StartThreads() {
  ReapPlayThread();
  try {
    StartEventThread();
  } catch (const std::exception& e) {
    ReportError(std::string("Cannot create the event thread: ") + e.what(), true);
    return false;
  }

  TPlayThread* thread = nullptr;
  FLooping.store(false, std::memory_order_release);
  // Reset here already, so a Stop(true) between the start and the thread's first step waits.
  FStopEvent.Reset();
  try {
    std::lock_guard<std::mutex> guard(FThreadLock);
    FPlayThread = std::make_unique<TPlayThread>(this);
    thread = FPlayThread.get();
  } catch (const std::exception& e) {
    FStopEvent.Set();
    ReportError(std::string("Cannot create the play thread: ") + e.what(), true);
    return false;
  }

  // A handler served meanwhile may stop and reap the thread: look it up again on every pass.
  while (!FLooping.load(std::memory_order_acquire)) {
    {
      std::lock_guard<std::mutex> guard(FThreadLock);
      if (FPlayThread.get() != thread || thread->Finished()) break;
    }
    if (platform::IsMainThread())
      platform::WaitAndProcessMainThreadCalls(10);
    else
      platform::SleepMs(10);
  }
  // The play thread could not make the window (reported and stored there).
  return !FScreenFailed.load();
}

}  // namespace tw
