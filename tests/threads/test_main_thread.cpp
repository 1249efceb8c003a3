/*
 * Tests running routines on the main thread and the sync objects those waits use. CallInMainThread
 * runs a routine at once on the main thread; from a worker it queues the routine and blocks until
 * the main thread serves the queue through RunMainLoop, ProcessMainThreadCalls or
 * WaitServingMainThread, and the worker gets back any exception. A worker holding a no-wait TMutex
 * has its calls queued without waiting, and ShutdownMainThreadCalls refuses calls until
 * RestartMainThreadCalls. TEvent and TMutex are checked for manual reset, timeouts and re-entrant
 * holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FFBase/FFBaseComponent.h"
#include "Platform/MainThread.h"
#include "Platform/Sync.h"
#include "Platform/Thread.h"

using namespace tw;
using namespace tw::platform;

TEST(CallInMainThread, RunsAtOnceOnTheMainThread) {
  ASSERT_TRUE(IsMainThread());
  bool ran = false;
  // On the main thread the routine runs directly, and nothing is queued.
  EXPECT_TRUE(TFFBaseComponent::CallInMainThread([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(PendingMainThreadCalls(), 0);
}

TEST(CallInMainThread, WorkerReturnsOnlyAfterTheMainThreadRanTheRoutine) {
  std::atomic<int> order{0};
  std::atomic<bool> workerDone{false};
  TThreadID ranOn = 0;
  std::thread worker([&] {
    TFFBaseComponent::CallInMainThread([&] {
      ranOn = CurrentThreadId();
      order.store(1);
    });
    EXPECT_EQ(order.load(), 1);
    workerDone = true;
  });
  // Nothing runs until the main thread serves the queue.
  SleepMs(50);
  EXPECT_FALSE(workerDone.load());
  EXPECT_TRUE(RunMainLoop([&] { return workerDone.load(); }, 5000));
  worker.join();
  // ranOn is written on the main thread and read after join, so no atomic is needed.
  EXPECT_EQ(ranOn, MainThreadId());
}

// A worker that holds a mutex the main thread may be waiting for queues its calls without waiting;
// they run later, in order. The main thread here waits for that very mutex, serving calls.
TEST(CallInMainThread, AWorkerHoldingANoWaitMutexDoesNotWait) {
  TMutex dataLock(true);
  TMutex plainLock;
  std::vector<int> ran;
  std::atomic<bool> queued{false};
  std::atomic<bool> release{false};
  std::thread worker([&] {
    plainLock.lock();
    EXPECT_FALSE(MainThreadWaitsForbidden()) << "an ordinary mutex allows waits";
    plainLock.unlock();
    // Holding the no-wait mutex forbids main-thread waits for as long as this thread holds it.
    std::lock_guard<TMutex> guard(dataLock);
    {
      std::lock_guard<TMutex> again(dataLock);  // re-entered: still one hold
      EXPECT_TRUE(MainThreadWaitsForbidden());
    }
    // After the inner release the mutex is still held once, so waits stay forbidden.
    EXPECT_TRUE(MainThreadWaitsForbidden());
    // Queued without waiting; true means accepted, not run.
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(CallInMainThread([&ran, i] { ran.push_back(i); }));
    queued = true;
    while (!release) SleepMs(1);
  });
  while (!queued) SleepMs(1);
  EXPECT_TRUE(ran.empty()) << "nothing runs before the main thread serves the queue";
  release = true;
  // The main thread takes the mutex the way the player does: serving calls while it waits.
  while (!dataLock.Acquire(5)) ProcessMainThreadCalls();
  dataLock.Release();
  worker.join();
  // Serves whatever was still queued when the mutex was taken, so all three have run, in order.
  ProcessMainThreadCalls();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // Once the mutex is released, waits are allowed again.
  EXPECT_FALSE(MainThreadWaitsForbidden());
}

TEST(CallInMainThread, TwoWorkersAreServedOneAfterTheOther) {
  std::atomic<int> inside{0}, maxInside{0}, done{0};
  auto body = [&] {
    TFFBaseComponent::CallInMainThread([&] {
      // inside counts routines running at once, and the CAS loop raises maxInside to the highest
      // count seen; 1 shows the two workers' routines never overlapped.
      int now = ++inside;
      int prev = maxInside.load();
      while (now > prev && !maxInside.compare_exchange_weak(prev, now)) {
      }
      SleepMs(10);
      --inside;
    });
    ++done;
  };
  std::thread a(body), b(body);
  EXPECT_TRUE(RunMainLoop([&] { return done.load() == 2; }, 5000));
  a.join();
  b.join();
  EXPECT_EQ(maxInside.load(), 1);
}

TEST(CallInMainThread, ExceptionReachesTheCallingWorker) {
  std::atomic<bool> caught{false}, done{false};
  std::thread worker([&] {
    try {
      // The exception thrown on the main thread is rethrown in the worker.
      TFFBaseComponent::CallInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
    done = true;
  });
  RunMainLoop([&] { return done.load(); }, 5000);
  worker.join();
  EXPECT_TRUE(caught.load());
}

TEST(CallInMainThread, ShutdownReleasesWaitingWorkersAndRefusesNewCalls) {
  std::atomic<int> refused{0};
  std::atomic<bool> ran{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&] {
      if (!TFFBaseComponent::CallInMainThread([&] { ran = true; })) ++refused;
    });
  while (PendingMainThreadCalls() < 2) SleepMs(1);
  ShutdownMainThreadCalls();
  for (auto& w : workers) w.join();
  // Shutdown makes both waiting calls return false without running their routines.
  EXPECT_EQ(refused.load(), 2);
  EXPECT_FALSE(ran.load());
  std::thread late([&] {
    // After shutdown a new call is refused at once, with no loop running.
    if (!TFFBaseComponent::CallInMainThread([&] { ran = true; })) ++refused;
  });
  late.join();
  EXPECT_EQ(refused.load(), 3);
  RestartMainThreadCalls();
}

TEST(CallInMainThread, WaitOnTheMainThreadKeepsServingCalls) {
  // The worker needs the main thread before it can signal the event the main thread waits for.
  TEvent finished(false);
  std::thread worker([&] {
    TFFBaseComponent::CallInMainThread([] {});
    finished.Set();
  });
  // A plain wait would deadlock, since the worker signals only after the main thread has run its
  // routine.
  EXPECT_TRUE(WaitServingMainThread(finished, 5000));
  worker.join();
}

TEST(Event, ManualResetStaysSignalledAndTimesOut) {
  TEvent e(true);
  // A manual-reset event stays signalled after a wait succeeds.
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
  e.Reset();
  const auto t0 = MonotonicMicroseconds();
  EXPECT_EQ(e.WaitFor(30), TWaitResult::wrTimeout);
  // The 30 ms timeout must take at least 25000 microseconds.
  EXPECT_GE(MonotonicMicroseconds() - t0, 25000);
  std::thread setter([&] {
    SleepMs(10);
    e.Set();
  });
  EXPECT_EQ(e.WaitFor(5000), TWaitResult::wrSignaled);
  setter.join();
}

TEST(Mutex, TimedTryFailsWhileAnotherThreadHoldsIt) {
  TMutex m;
  TEvent held(false), release(false);
  std::thread holder([&] {
    m.Acquire();
    held.Set();
    release.WaitFor(5000);
    m.Release();
  });
  held.WaitFor(5000);
  // The timed attempt gives up after 20 ms while the other thread holds the mutex.
  EXPECT_FALSE(m.Acquire(20));
  release.Set();
  EXPECT_TRUE(m.Acquire(5000));
  m.Release();
  holder.join();
}

TEST(Mutex, ReentrantHoldIsFreedOnlyByTheLastRelease) {
  TMutex m;
  ASSERT_TRUE(m.Acquire());
  // The holder gets the mutex again at once, even with a zero timeout.
  ASSERT_TRUE(m.Acquire(0));  // the holder takes it again at once
  auto otherGets = [&] {
    bool got = false;
    std::thread other([&] {
      got = m.Acquire(20);
      if (got) m.Release();
    });
    other.join();
    return got;
  };
  m.Release();
  // One release of two leaves the mutex held, so another thread times out.
  EXPECT_FALSE(otherGets());
  m.Release();
  EXPECT_TRUE(otherGets());
}
