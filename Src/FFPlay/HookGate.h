// Keeps track of the hook calls in flight, so that replacing a hook's handler can wait until the
// old handler has returned: after SetOnVideoHook(nullptr) the application may free what its
// handler used.
#pragma once
#include <condition_variable>
#include <mutex>

namespace tw {

class THookGate {
 public:
  // One call of a handler, from construction to destruction.
  class TCall {
   public:
    explicit TCall(THookGate& AGate);
    ~TCall();
    TCall(const TCall&) = delete;
    TCall& operator=(const TCall&) = delete;

   private:
    THookGate& FGate;
  };

  // Waits until no call is in flight. Returns at once on a thread that is inside a hook call
  // itself (a handler replacing a handler), since that call cannot end while it waits. On the
  // main thread the wait keeps serving queued main-thread calls: a handler may be waiting for one.
  void WaitIdle();

 private:
  std::mutex FLock;
  std::condition_variable FIdle;
  int FCalls = 0;
};

}  // namespace tw
