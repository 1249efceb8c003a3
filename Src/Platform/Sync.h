// Events and locks in the shape the components use them: manual-reset events with timed waits,
// re-entrant critical sections, and mutexes with a timed try.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tw::platform {

enum class TWaitResult { wrSignaled, wrTimeout };

constexpr int INFINITE_WAIT = -1;

// A manual-reset event: stays signalled until Reset.
class TEvent {
 public:
  explicit TEvent(bool AInitiallySignaled = false) : FSignaled(AInitiallySignaled) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the event is signalled or the time-out (ms; negative = no limit) has passed.
  TWaitResult WaitFor(int ATimeoutMs);

 private:
  mutable std::mutex FLock;
  std::condition_variable FCond;
  bool FSignaled;
};

// A re-entrant lock, taken and released by the same thread.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }
  // std lockable interface, so std::lock_guard and std::unique_lock work.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FMutex;
};

// A re-entrant mutex with a timed wait. Built on a plain mutex and a condition variable rather
// than a timed mutex, whose clock-based lock the thread checker cannot follow.
class TMutex {
 public:
  // ANoMainThreadWaits: while a worker holds this mutex, its main-thread calls do not wait
  // (CallInMainThread), since the main thread may be waiting for the mutex.
  explicit TMutex(bool ANoMainThreadWaits = false) : FNoMainThreadWaits(ANoMainThreadWaits) {}
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // Takes the mutex, waiting at most ATimeoutMs (negative = no limit). True when taken.
  bool Acquire(int ATimeoutMs = INFINITE_WAIT);
  // Releases one hold; the calling thread must hold the mutex.
  void Release();
  void lock() { Acquire(INFINITE_WAIT); }
  void unlock() { Release(); }
  bool try_lock() { return Acquire(0); }
  // The calling thread holds the mutex (a thread that does must not wait for others).
  bool HeldByCurrentThread();

 private:
  std::mutex FLock;
  std::condition_variable FFree;
  std::thread::id FOwner;
  int FCount = 0;
  const bool FNoMainThreadWaits;
};

// Counts, per thread, the held mutexes that forbid waiting for the main thread.
int& NoMainThreadWaitDepth();

}  // namespace tw::platform
