/*
 * Pops entries from the player's event ring and passes positions, states and window input to the
 * player's Deliver methods, on a thread that first joins the predecessor threads it took over.
 * TEventDelivery keeps a thread-local chain of the handler deliveries the calling thread is
 * running, innermost first. DeliveringToCaller uses that chain, and each predecessor's own answer,
 * to tell whether a caller is running inside a delivery of this thread or of one it waits for.
 */
#include "FFPlay/EventThread.h"

#include "Platform/Thread.h"

#include "FFPlay/PlayEvent.h"
#include "FFPlay/Player.h"

namespace tw {

namespace {
// The handlers the calling thread is running for event threads, innermost first.
thread_local const TEventDelivery* tDelivery = nullptr;
}  // namespace

// The new delivery becomes the head of the chain and keeps the old head, so deliveries must end in
// reverse order of their start.
TEventDelivery::TEventDelivery(const TEventThread* AThread) : FThread(AThread), FOuter(tDelivery) {
  tDelivery = this;
}

TEventDelivery::~TEventDelivery() { tDelivery = FOuter; }

// Walks from the innermost delivery outward, so a handler nested in another thread's handler is
// still found.
bool TEventDelivery::Inside(const TEventThread* AThread) {
  for (const TEventDelivery* d = tDelivery; d; d = d->FOuter)
    if (d->FThread == AThread) return true;
  return false;
}

TEventThread::TEventThread(TCustomPlayer* AOwner, std::vector<std::unique_ptr<TEventThread>>& APredecessors)
    : FOwner(AOwner), FPredecessors(std::move(APredecessors)) {
  // A moved-from vector is valid but unspecified; clearing it leaves the caller an empty one.
  APredecessors.clear();
  try {
    Start();
  } catch (...) {
    APredecessors = std::move(FPredecessors);
    FPredecessors.clear();
    throw;
  }
}

// Terminate wakes the ring through TerminatedSet, so the idle wait in Execute ends and the final
// psStop is delivered before WaitFor returns.
TEventThread::~TEventThread() {
  Terminate();
  WaitFor();
}

bool TEventThread::DeliveringToCaller() const {
  if (IsCurrentThread() || TEventDelivery::Inside(this)) return true;
  // Recurses, so predecessors of predecessors count as well.
  for (const auto& p : FPredecessors)
    if (p->DeliveringToCaller()) return true;
  return false;
}

// Without this wake, a thread asleep on an empty ring would notice the termination only at its
// next time-out.
void TEventThread::TerminatedSet() { FOwner->FPlayEvent->Wake(); }

void TEventThread::Execute() {
  platform::SetThreadName("tw-events");
  // Joining the predecessors first keeps their last states ahead of anything this thread delivers.
  for (const auto& p : FPredecessors) p->WaitFor();

  TCustomPlayer& player = *FOwner;
  TPlayEvent& ring = *player.FPlayEvent;
  bool stopDelivered = false;
  while (!Terminated()) {
    const TPlayEventItem item = ring.Pop();
    if (item.Kind == pekPosition) {
      player.FEventPTS.store(item.Value, std::memory_order_release);
      player.DeliverPosition(*this);
    } else if (item.Kind == pekState) {
      // The state travels as the entry's numeric value and is turned back into a TPlayState here.
      const auto state = static_cast<TPlayState>(static_cast<uint32_t>(item.Value));
      player.FEventState.store(state, std::memory_order_release);
      player.DeliverState(*this);
      // Leaving the loop here keeps psStop from being delivered a second time below.
      if (state == psStop) {
        stopDelivered = true;
        break;
      }
    } else if (item.Kind == pekQuit) {
      break;
    } else if (item.Kind == pekInput) {
      player.DeliverWindowInput(*this);
    } else {
      // Nothing pending: sleep until an entry arrives or the thread is asked to end (which
      // wakes the ring). The time-out only bounds a wake that was missed.
      while (!Terminated() && ring.Event().WaitFor(1000) == platform::TWaitResult::wrTimeout) {
      }
    }
  }
  // A quit entry or a termination ends the loop without psStop, so it is delivered here.
  if (!stopDelivered) {
    player.FEventState.store(psStop, std::memory_order_release);
    player.DeliverState(*this);
  }
}

}  // namespace tw
