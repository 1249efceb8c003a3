#include "Platform/ThreadClass.h"

#include <stdexcept>

#include "Platform/MainThread.h"

namespace tw::platform {

TThread::~TThread() {
  FTerminated.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> guard(FJoinLock);
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();  // destroyed from inside its own Execute: nothing left to join
    else
      FThread.join();
  }
}

void TThread::Start() {
  std::lock_guard<std::mutex> guard(FJoinLock);
  if (FThread.joinable() || !FFinished.IsSet()) throw std::logic_error("Thread already started.");
  FFinished.Reset();
  try {
    FThread = std::thread([this] { Run(); });
  } catch (...) {
    FFinished.Set();
    throw;
  }
}

void TThread::Run() {
  FStdId.store(std::this_thread::get_id(), std::memory_order_release);
  FThreadID.store(CurrentThreadId(), std::memory_order_release);
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  // Last access to the object from this thread apart from the return: a waiter may free it now.
  FFinished.Set();
}

void TThread::Terminate() {
  FTerminated.store(true, std::memory_order_release);
  TerminatedSet();
}

bool TThread::IsCurrentThread() const {
  return FStdId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool TThread::WaitFor(int ATimeoutMs) {
  if (IsCurrentThread()) return false;
  if (!WaitServingMainThread(FFinished, ATimeoutMs)) return false;
  std::lock_guard<std::mutex> guard(FJoinLock);
  if (FThread.joinable()) FThread.join();
  return true;
}

}  // namespace tw::platform
