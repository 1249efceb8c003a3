/*
 * Builds the manual-reset event and the re-entrant timed mutex, each on a std::mutex with a
 * condition variable. TMutex keeps an owner thread and a hold count. One made with
 * ANoMainThreadWaits raises a per-thread counter when first taken and lowers it at the last
 * release, and MainThreadWaitsForbidden reads that counter.
 */
#include "Platform/Sync.h"

#include <chrono>

#include "Platform/MainThread.h"

namespace tw::platform {

void TEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FSignaled = true;
  }
  FCond.notify_all();
}

void TEvent::Reset() {
  std::lock_guard<std::mutex> guard(FLock);
  FSignaled = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FSignaled;
}

TWaitResult TEvent::WaitFor(int ATimeoutMs) {
  std::unique_lock<std::mutex> guard(FLock);
  if (ATimeoutMs < 0) {
    FCond.wait(guard, [this] { return FSignaled; });
    return TWaitResult::wrSignaled;
  }
  return FCond.wait_for(guard, std::chrono::milliseconds(ATimeoutMs), [this] { return FSignaled; })
             ? TWaitResult::wrSignaled
             : TWaitResult::wrTimeout;
}

bool TMutex::Acquire(int ATimeoutMs) {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(FLock);
  // The owner taking it again only adds a hold: there is no wait, and the counter is not raised a
  // second time.
  if (FCount > 0 && FOwner == self) {
    ++FCount;
    return true;
  }
  const auto isFree = [this] { return FCount == 0; };
  if (ATimeoutMs < 0)
    FFree.wait(guard, isFree);
  else if (!FFree.wait_for(guard, std::chrono::milliseconds(ATimeoutMs), isFree))
    return false;
  FOwner = self;
  FCount = 1;
  if (FNoMainThreadWaits) ++NoMainThreadWaitDepth();
  return true;
}

void TMutex::Release() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FCount == 0 || FOwner != std::this_thread::get_id()) return;  // not ours to release
    // Two Acquires need two Releases: a count of 2 drops to 1 and the mutex stays held.
    if (--FCount > 0) return;
    FOwner = std::thread::id();
    if (FNoMainThreadWaits) --NoMainThreadWaitDepth();
  }
  FFree.notify_one();
}

int& NoMainThreadWaitDepth() {
  thread_local int depth = 0;
  return depth;
}

bool MainThreadWaitsForbidden() { return NoMainThreadWaitDepth() > 0; }

bool TMutex::HeldByCurrentThread() {
  std::lock_guard<std::mutex> guard(FLock);
  return FCount > 0 && FOwner == std::this_thread::get_id();
}

}  // namespace tw::platform
