/*
 * Counts the hook calls running per gate and per thread, and lets a caller wait until a gate has
 * none.
 */
#include "FFPlay/HookGate.h"

#include <chrono>

#include "Platform/MainThread.h"

namespace tw {

namespace {

// Hook calls in flight on this thread, in any gate.
thread_local int tCallsOnThisThread = 0;

}  // namespace

THookGate::TCall::TCall(THookGate& AGate) : FGate(AGate) {
  std::lock_guard<std::mutex> guard(FGate.FLock);
  ++FGate.FCalls;
  // The thread-local count covers every gate, so a nested call in any gate makes WaitIdle return
  // at once.
  ++tCallsOnThisThread;
}

THookGate::TCall::~TCall() {
  {
    std::lock_guard<std::mutex> guard(FGate.FLock);
    --FGate.FCalls;
    --tCallsOnThisThread;
  }
  FGate.FIdle.notify_all();
}

void THookGate::WaitIdle() {
  if (tCallsOnThisThread > 0) return;
  const bool mainThread = platform::IsMainThread();
  std::unique_lock<std::mutex> guard(FLock);
  while (FCalls > 0) {
    if (mainThread) {
      guard.unlock();
      // The lock is released so a finishing call can take it; main-thread calls are served in 2 ms
      // slices.
      platform::WaitAndProcessMainThreadCalls(2);
      guard.lock();
    } else {
      // The timed wait checks FCalls again every 50 ms even if a notification is missed.
      FIdle.wait_for(guard, std::chrono::milliseconds(50));
    }
  }
}

}  // namespace tw
