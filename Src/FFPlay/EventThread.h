// The event thread: takes the player's pending notifications out of its event ring and hands them
// to the application's OnPosition and OnState handlers, on the main thread when the player's
// TriggerEventInMainThread is set. It ends after it has delivered psStop (or taken a quit entry),
// or when it is terminated; in every case the last state the application sees is psStop.
#pragma once
#include <memory>
#include <vector>

#include "Platform/ThreadClass.h"

namespace tw {

class TCustomPlayer;

class TEventThread final : public platform::TThread {
 public:
  // Starts at once. APredecessors are terminated event threads of the same player that are still
  // delivering; this thread waits for them before it delivers anything itself, so the
  // application sees their last states first. They are taken over only once the thread runs: if
  // it cannot be started (the constructor throws), APredecessors keeps them.
  TEventThread(TCustomPlayer* AOwner, std::vector<std::unique_ptr<TEventThread>>& APredecessors);
  ~TEventThread() override;

  // This thread, or one it waits for, is the thread in whose handler the caller runs.
  bool DeliveringToCaller() const;

 protected:
  void Execute() override;
  void TerminatedSet() override;

 private:
  TCustomPlayer* FOwner;
  std::vector<std::unique_ptr<TEventThread>> FPredecessors;  // not changed after the start
};

// Marks the calling thread as running a handler for AThread, for as long as it lives.
class TEventDelivery {
 public:
  explicit TEventDelivery(const TEventThread* AThread);
  ~TEventDelivery();
  TEventDelivery(const TEventDelivery&) = delete;
  TEventDelivery& operator=(const TEventDelivery&) = delete;

  // The calling thread is inside a handler delivered by AThread.
  static bool Inside(const TEventThread* AThread);

 private:
  const TEventThread* FThread;
  const TEventDelivery* FOuter;
};

}  // namespace tw
