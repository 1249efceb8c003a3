/*
 * Gives each thread its kernel id, cached per thread, and keeps one thread recorded as the main
 * thread: the one that ran static initialisation, or the last caller of SetMainThread. It also
 * names threads, sleeps or yields, and reads a monotonic clock.
 */
#include "Platform/Thread.h"

#include <pthread.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tw::platform {

namespace {
std::atomic<TThreadID>& MainId() {
  // Function-local static, so it is set on first call; kMainIdRecorded forces that call during
  // static initialisation.
  static std::atomic<TThreadID> id{CurrentThreadId()};
  return id;
}
// Touch the main id during static initialisation, which runs on the program's main thread.
const bool kMainIdRecorded = (MainId().load(), true);
}  // namespace

TThreadID CurrentThreadId() {
  // thread_local makes the gettid syscall run once per thread.
  thread_local const TThreadID id = static_cast<TThreadID>(::syscall(SYS_gettid));
  return id;
}

TThreadID MainThreadId() { return MainId().load(std::memory_order_acquire); }

bool IsMainThread() { return CurrentThreadId() == MainThreadId(); }

void SetMainThread() { MainId().store(CurrentThreadId(), std::memory_order_release); }

void SetThreadName(const char* AName) {
  char name[16] = {};
  // 15 characters at most plus the zero byte already in name, the kernel's limit.
  std::strncpy(name, AName, sizeof(name) - 1);
  pthread_setname_np(pthread_self(), name);
}

void SleepMs(int ms) {
  if (ms <= 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace tw::platform
