// What the logger shares between its own source files: the state of one logger that threads
// which are logging right now keep alive, and the delivery of a message that passed the filters.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "FFLog/FFLog.h"

namespace tw {

// A logger's state, owned jointly by the TDADodovu and by every delivery in progress, so a logger
// can be replaced or destroyed while other threads are still logging through it.
struct TLoggerCore {
  TLoggerCore(TDADodovu* AOwner, bool AAutoCreated) : Owner(AOwner), AutoCreated(AAutoCreated) {}

  TDADodovu* const Owner;  // the Sender of library lines; valid while the logger lives
  const bool AutoCreated;

  std::atomic<bool> Active{true};
  std::atomic<TLogLevel> Level{llInfo};
  std::atomic<bool> TriggerInMainThread{true};
  std::atomic<bool> HasHandler{false};
  std::atomic<bool> Dead{false};   // the logger is being destroyed: no handler runs any more
  std::atomic<int> InFlight{0};    // handler calls running now (any thread)

  TLogEvent Handler() const {
    std::lock_guard<std::mutex> guard(HandlerLock);
    return FHandler;
  }
  void SetHandler(TLogEvent AValue) {
    TLogEvent old;
    {
      std::lock_guard<std::mutex> guard(HandlerLock);
      old.swap(FHandler);
      FHandler = std::move(AValue);
      HasHandler.store(static_cast<bool>(FHandler), std::memory_order_release);
    }
    // The old handler is released outside the lock: its captures may log when they go.
  }

  // Nothing would receive a message: the logger is inactive or going, or has neither a handler
  // nor file logging.
  bool Skip() const;

 private:
  mutable std::mutex HandlerLock;
  TLogEvent FHandler;
};

using TLoggerCorePtr = std::shared_ptr<TLoggerCore>;

namespace logimpl {

// The current logger's state. When there is no logger and ACreate is set, the default logger is
// created first (except during process exit); may return null otherwise.
TLoggerCorePtr CurrentCore(bool ACreate);

// LogToFile is set and LogFile is non-empty.
bool FileLoggingEnabled();

// Hands one message that passed the filters to the log file and to OnLog. Never throws.
void Deliver(const TLoggerCorePtr& ACore, TObject* ASender, uint32_t AThreadID, TLogLevel ALevel,
             const std::string& AMsg) noexcept;

// The library threshold, kept by the callback's source file.
void SetAVLogThreshold(int AValue);

}  // namespace logimpl
}  // namespace tw
