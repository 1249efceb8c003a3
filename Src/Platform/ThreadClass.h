// A thread object in the shape the components use: a virtual Execute run on a thread of its own,
// a termination request that Execute polls, and a wait for its end that keeps the main thread's
// call queue served.
#pragma once
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "Platform/Sync.h"
#include "Platform/Thread.h"

namespace tw::platform {

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // A derived class must have waited for its thread before its own members go (its destructor
  // calls Terminate and WaitFor); here the thread is only joined as a last resort.
  virtual ~TThread();

  // Runs Execute on a new thread. Once only.
  void Start();
  // Asks Execute to end; it sees Terminated() answer true. Wakes the thread through TerminatedSet.
  void Terminate();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
  // Execute has returned (or the thread never started).
  bool Finished() const { return FFinished.IsSet(); }
  // Waits up to ATimeoutMs (negative: no limit) for Execute to return and then joins the thread.
  // On the main thread the wait keeps serving queued main-thread calls, so a thread that waits
  // for the main thread can still end. True when the thread has ended. A thread cannot wait for
  // itself: false at once.
  bool WaitFor(int ATimeoutMs = INFINITE_WAIT);
  // The calling thread is this object's thread.
  bool IsCurrentThread() const;
  // The kernel id of the thread; 0 before it runs.
  TThreadID ThreadID() const { return FThreadID.load(std::memory_order_acquire); }
  // An exception that left Execute, if one did (read after WaitFor).
  std::exception_ptr FatalException() const { return FFatalException; }

 protected:
  TThread() = default;
  virtual void Execute() = 0;
  // Called by Terminate, on the terminating thread, after the flag is set.
  virtual void TerminatedSet() {}

 private:
  void Run();

  std::thread FThread;
  std::mutex FJoinLock;
  std::atomic<bool> FTerminated{false};
  std::atomic<TThreadID> FThreadID{0};
  std::atomic<std::thread::id> FStdId{};
  TEvent FFinished{true};  // signalled while no Execute runs
  std::exception_ptr FFatalException;
};

}  // namespace tw::platform
