#include "FFLog/FFLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <strings.h>
#include <system_error>

#include "FFLoad/FFEntries.h"
#include "FFLog/LoggerCore.h"
#include "FFUtils/InputNames.h"
#include "Platform/MainThread.h"
#include "Platform/Sync.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

// Module-wide state, shared by whichever logger exists. It is never freed: library threads and
// the loader's own finaliser may still reach it while the process exits.
struct TLogModule {
  // The current logger and its state.
  std::mutex RegistryLock;
  TDADodovu* Current = nullptr;
  TLoggerCorePtr CurrentCore;
  bool Finalised = false;  // process exit has begun: no logger is made on demand for libraries

  // The log file. FileLock serialises every file operation; it is never held while OnLog runs
  // or while a thread waits for the main thread.
  platform::TCriticalSection FileLock;
  std::string LogFile;
  bool LogToFile = false;
  std::atomic<bool> FileEnabled{false};
  int Fd = -1;
  bool FileErrorReported = false;  // one report per file setting, not one per line
};

TLogModule& Module() {
  static TLogModule* module = new TLogModule();
  return *module;
}

// Handler calls in progress on this thread, innermost last, so a logger destroyed from inside its
// own OnLog does not wait for itself. Plain storage: it stays usable while the thread exits.
constexpr int kMaxNestedDeliveries = 16;
thread_local const TLoggerCore* tDelivering[kMaxNestedDeliveries];
thread_local int tDeliveryDepth = 0;

int OwnDeliveries(const TLoggerCore* ACore) {
  int n = 0;
  for (int i = 0; i < tDeliveryDepth; ++i)
    if (tDelivering[i] == ACore) ++n;
  return n;
}

class TDeliveryScope {
 public:
  explicit TDeliveryScope(TLoggerCore& ACore) : FCore(ACore) {
    FCore.InFlight.fetch_add(1);
    tDelivering[tDeliveryDepth++] = &FCore;
  }
  ~TDeliveryScope() {
    --tDeliveryDepth;
    FCore.InFlight.fetch_sub(1);
  }
  TDeliveryScope(const TDeliveryScope&) = delete;
  TDeliveryScope& operator=(const TDeliveryScope&) = delete;

 private:
  TLoggerCore& FCore;
};

void RunHandler(TLoggerCore& ACore, TObject* ASender, uint32_t AThreadID, TLogLevel ALevel,
                const std::string& AMsg) {
  // A handler that logs again from inside itself without end would overflow the stack; the
  // innermost messages are dropped instead.
  if (tDeliveryDepth >= kMaxNestedDeliveries) return;
  TDeliveryScope scope(ACore);
  if (ACore.Dead.load()) return;
  // Read at call time: a handler detached while this message waited for the main thread must
  // not be called any more.
  const TLogEvent handler = ACore.Handler();
  if (handler) handler(ASender, static_cast<int32_t>(AThreadID), ALevel, AMsg);
}

void DeliverToHandler(const TLoggerCorePtr& ACore, TObject* ASender, uint32_t AThreadID,
                      TLogLevel ALevel, const std::string& AMsg) noexcept {
  if (!ACore->HasHandler.load(std::memory_order_acquire)) return;
  try {
    if (ACore->TriggerInMainThread.load() && !platform::IsMainThread()) {
      // The queued call carries its own copy of the message and keeps the state alive; no
      // logger lock is held while this thread waits for the main thread. A refused call (the
      // main loop is gone) drops the message.
      TLoggerCorePtr core = ACore;
      platform::CallInMainThread([core, ASender, AThreadID, ALevel, msg = AMsg] {
        RunHandler(*core, ASender, AThreadID, ALevel, msg);
      });
    } else {
      RunHandler(*ACore, ASender, AThreadID, ALevel, AMsg);
    }
  } catch (...) {
    // An application handler's error does not travel into the thread that reported the message.
  }
}

void CloseStreamLocked(TLogModule& m) {
  if (m.Fd >= 0) {
    ::close(m.Fd);
    m.Fd = -1;
  }
}

void FileSettingsChangedLocked(TLogModule& m) {
  CloseStreamLocked(m);
  m.FileErrorReported = false;
  m.FileEnabled.store(m.LogToFile && !m.LogFile.empty());
}

std::string LocalTimeText() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

std::string ComposeFileLine(uint32_t AThreadID, TLogLevel ALevel, const std::string& AMsg) {
  char id[16];
  std::snprintf(id, sizeof id, "%.8X", static_cast<unsigned>(AThreadID));
  std::string line = LocalTimeText();
  line.append(" [").append(id).append("] ").append(LogLevelName(ALevel)).append(": ");
  line.append(AMsg).append("\r\n");
  return line;
}

bool WriteAll(int AFd, const std::string& AData) {
  const char* p = AData.data();
  size_t left = AData.size();
  while (left > 0) {
    const ssize_t n = ::write(AFd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Opens the log file for appending (creating it if need be) with other writers excluded.
int OpenLogFile(const std::string& AName, int& AError) {
  const int fd = ::open(AName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    AError = errno;
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    AError = EBUSY;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Appends one line. A file error drops the line; the first error since the file settings last
// changed is returned in AReport so the caller can tell the application.
void WriteFileLine(uint32_t AThreadID, TLogLevel ALevel, const std::string& AMsg,
                   std::string& AReport) {
  const std::string line = ComposeFileLine(AThreadID, ALevel, AMsg);
  auto& m = Module();
  std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
  if (!m.LogToFile || m.LogFile.empty()) return;
  // A zero byte would end the name early: another file would get the lines.
  if (const std::string fault = ZeroByteFault(m.LogFile); !fault.empty()) {
    if (!m.FileErrorReported) {
      m.FileErrorReported = true;
      AReport = "Cannot write the log file " + fault + "; its lines are dropped";
    }
    return;
  }
  int error = 0;
  if (m.Fd < 0) m.Fd = OpenLogFile(m.LogFile, error);
  if (m.Fd >= 0 && !WriteAll(m.Fd, line)) error = errno;
  if (error != 0 && !m.FileErrorReported) {
    m.FileErrorReported = true;
    AReport = "Cannot write the log file \"" + m.LogFile + "\": " + std::strerror(error) +
              "; its lines are dropped";
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int FormatInto(char* ABuffer, size_t ASize, const char* AFormat, va_list AArgs) {
  va_list args;
  va_copy(args, AArgs);
  const int n = std::vsnprintf(ABuffer, ASize, AFormat, args);
  va_end(args);
  return n;
}
#pragma GCC diagnostic pop

// The components write "%x" and mean upper-case hexadecimal digits.
std::string UpperCaseHexFormat(const char* AFormat) {
  std::string out(AFormat);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '%') continue;
    ++i;
    if (i < out.size() && out[i] == '%') continue;
    while (i < out.size() && std::strchr("-+ #0'123456789.*$hlLqjzt", out[i])) ++i;
    if (i < out.size() && out[i] == 'x') out[i] = 'X';
  }
  return out;
}

// The state is taken by value: the handler may destroy the logger, and with it the logger's own
// reference, while this call still uses the state.
void LogTo(const TLoggerCorePtr ACore, TObject* ASender, TLogLevel ALogLevel, const std::string& AMsg) {
  if (!ACore || ACore->Skip() || ALogLevel > ACore->Level.load()) return;
  logimpl::Deliver(ACore, ASender, platform::CurrentThreadId(), ALogLevel, AMsg);
}

void LogToV(const TLoggerCorePtr ACore, TObject* ASender, TLogLevel ALogLevel, const char* AFormat,
            va_list AArgs) {
  if (!ACore || ACore->Skip() || ALogLevel > ACore->Level.load()) return;
  std::string msg;
  try {
    msg = FormatMessageV(AFormat, AArgs);
  } catch (...) {
    return;  // out of memory: the message is lost, the reporter goes on
  }
  logimpl::Deliver(ACore, ASender, platform::CurrentThreadId(), ALogLevel, msg);
}

}  // namespace

// Makes the logger that stands in until the application creates its own, and makes it current.
// The registry lock is held by the caller.
struct TLoggerAccess {
  static TDADodovu* MakeDefaultLocked(TLogModule& m) {
    auto* logger = new TDADodovu(nullptr, TDADodovu::TAutoCreate{});
    m.Current = logger;
    m.CurrentCore = logger->FCore;
    return logger;
  }
};

// ---- Levels and formatting ----

int LogLevelToAVLevel(TLogLevel ALevel) { return (static_cast<int>(ALevel) - 1) * 8; }

TLogLevel AVLevelToLogLevel(int ALevel) {
  const int n = ALevel / 8 + 1;
  if (n < llQuiet) return llQuiet;
  if (n > llDebug) return llDebug;
  return static_cast<TLogLevel>(n);
}

const char* LogLevelName(TLogLevel ALevel) {
  static const char* const kNames[] = {"Quiet", "Panic", "Fatal", "Error", "Warning", "Info", "Verbose", "Debug"};
  return ALevel <= llDebug ? kNames[ALevel] : "Unknown";
}

std::string FormatMessage(const char* AFormat, ...) {
  va_list args;
  va_start(args, AFormat);
  std::string s;
  try {
    s = FormatMessageV(AFormat, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return s;
}

std::string FormatMessageV(const char* AFormat, va_list AArgs) {
  if (!AFormat) return {};
  const std::string format = UpperCaseHexFormat(AFormat);
  char small[512];
  const int n = FormatInto(small, sizeof small, format.c_str(), AArgs);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n), '\0');
  FormatInto(out.data(), out.size() + 1, format.c_str(), AArgs);
  return out;
}

// ---- Logger state ----

bool TLoggerCore::Skip() const {
  return Dead.load() || !Active.load() ||
         (!HasHandler.load(std::memory_order_acquire) && !logimpl::FileLoggingEnabled());
}

namespace logimpl {

bool FileLoggingEnabled() { return Module().FileEnabled.load(); }

TLoggerCorePtr CurrentCore(bool ACreate) {
  auto& m = Module();
  std::lock_guard<std::mutex> guard(m.RegistryLock);
  if (!m.CurrentCore && ACreate && !m.Finalised) TLoggerAccess::MakeDefaultLocked(m);
  return m.CurrentCore;
}

void Deliver(const TLoggerCorePtr& ACore, TObject* ASender, uint32_t AThreadID, TLogLevel ALevel,
             const std::string& AMsg) noexcept {
  if (!ACore || ACore->Skip()) return;
  std::string report;
  if (FileLoggingEnabled()) {
    try {
      WriteFileLine(AThreadID, ALevel, AMsg, report);
    } catch (...) {
      // out of memory composing the line: the file line is dropped
    }
  }
  DeliverToHandler(ACore, ASender, AThreadID, ALevel, AMsg);
  if (!report.empty()) {
    if (ACore->HasHandler.load())
      DeliverToHandler(ACore, ACore->Owner, platform::CurrentThreadId(), llError, report);
    else
      std::fprintf(stderr, "%s\n", report.c_str());
  }
}

}  // namespace logimpl

// ---- TDADodovu ----

TDADodovu::TDADodovu(TComponent* AOwner)
    : TFFBaseComponent(AOwner), FCore(std::make_shared<TLoggerCore>(this, false)) {
  auto& m = Module();
  TDADodovu* replaced = nullptr;
  {
    std::lock_guard<std::mutex> guard(m.RegistryLock);
    if (m.Current && !m.CurrentCore->AutoCreated)
      throw std::logic_error("Allow creating only one instance of TDADodovu.");
    if (m.Current) {
      replaced = m.Current;
      m.Current = nullptr;
      m.CurrentCore.reset();
    }
    FCore->Level.store(AVLevelToLogLevel(AVLogThreshold()));
    m.Current = this;
    m.CurrentCore = FCore;
  }
  // The replaced logger is no longer reachable for new messages; its destructor waits for the
  // ones it is still delivering. The log file stays open for this one.
  delete replaced;
}

TDADodovu::TDADodovu(TComponent* AOwner, TAutoCreate)
    : TFFBaseComponent(AOwner), FCore(std::make_shared<TLoggerCore>(this, true)) {
  FCore->Level.store(AVLevelToLogLevel(AVLogThreshold()));
}

TDADodovu::~TDADodovu() {
  auto& m = Module();
  bool wasCurrent = false;
  bool finalised = false;
  {
    std::lock_guard<std::mutex> guard(m.RegistryLock);
    if (m.Current == this) {
      m.Current = nullptr;
      m.CurrentCore.reset();
      wasCurrent = true;
    }
    finalised = m.Finalised;
  }
  // Unpublished; now no handler call may start, and the ones running finish before the owner of
  // the handler can go. Messages still queued for the main thread find the logger dead.
  FCore->Dead.store(true);
  if (!finalised) {
    const int own = OwnDeliveries(FCore.get());
    while (FCore->InFlight.load() > own) {
      if (platform::IsMainThread()) platform::ProcessMainThreadCalls();
      platform::SleepMs(1);
    }
  }
  if (wasCurrent) {
    std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
    CloseStreamLocked(m);
  }
  FCore->SetHandler(nullptr);
}

bool TDADodovu::Active() const { return FCore->Active.load(); }
void TDADodovu::SetActive(bool AValue) { FCore->Active.store(AValue); }

TLogLevel TDADodovu::LogLevel() const { return FCore->Level.load(); }

void TDADodovu::SetLogLevel(TLogLevel AValue) {
  if (FCore->Level.exchange(AValue) == AValue) return;
  const int threshold = LogLevelToAVLevel(AValue);
  logimpl::SetAVLogThreshold(threshold);
  if (ff::av_log_set_level) ff::av_log_set_level(threshold);
}

std::string TDADodovu::LogFile() const {
  auto& m = Module();
  std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
  return m.LogFile;
}

void TDADodovu::SetLogFile(const std::string& AValue) {
  auto& m = Module();
  std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
  if (m.LogFile == AValue) return;
  m.LogFile = AValue;
  FileSettingsChangedLocked(m);
}

bool TDADodovu::LogToFile() const {
  auto& m = Module();
  std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
  return m.LogToFile;
}

void TDADodovu::SetLogToFile(bool AValue) {
  auto& m = Module();
  std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
  if (m.LogToFile == AValue) return;
  m.LogToFile = AValue;
  FileSettingsChangedLocked(m);
}

bool TDADodovu::TriggerEventInMainThread() const { return FCore->TriggerInMainThread.load(); }
void TDADodovu::SetTriggerEventInMainThread(bool AValue) { FCore->TriggerInMainThread.store(AValue); }

TLogEvent TDADodovu::OnLog() const { return FCore->Handler(); }
void TDADodovu::SetOnLog(TLogEvent AValue) { FCore->SetHandler(std::move(AValue)); }

bool TDADodovu::AutoCreated() const { return FCore->AutoCreated; }

void TDADodovu::Log(TObject* Sender, TLogLevel ALogLevel, const std::string& ALogMsg) {
  LogTo(FCore, Sender, ALogLevel, ALogMsg);
}

void TDADodovu::Log(TObject* Sender, TLogLevel ALogLevel, const char* AFormat, ...) {
  va_list args;
  va_start(args, AFormat);
  LogToV(FCore, Sender, ALogLevel, AFormat, args);
  va_end(args);
}

void TDADodovu::LogV(TObject* Sender, TLogLevel ALogLevel, const char* AFormat, va_list AArgs) {
  LogToV(FCore, Sender, ALogLevel, AFormat, AArgs);
}

void TDADodovu::OptLogLevel(const std::string& AArg) {
  static const struct {
    const char* Name;
    int Level;
  } kNames[] = {{"quiet", -8}, {"panic", 0},    {"fatal", 8},    {"error", 16},
                {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48}};
  for (const auto& n : kNames) {
    if (::strcasecmp(AArg.c_str(), n.Name) == 0) {
      SetLogLevel(AVLevelToLogLevel(n.Level));
      return;
    }
  }
  const char* first = AArg.data();
  const char* last = first + AArg.size();
  if (first != last && *first == '+') ++first;
  int value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || end != last)
    throw std::invalid_argument("'" + AArg + "' is not a valid integer value");
  SetLogLevel(AVLevelToLogLevel(value));
}

void TDADodovu::ClearLogFile() {
  auto& m = Module();
  std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
  if (m.Fd >= 0) {
    // Appending writes continue at the new end, the start of the file.
    if (::ftruncate(m.Fd, 0) != 0)
      throw std::system_error(errno, std::generic_category(), "Cannot clear the log file " + m.LogFile);
  } else if (const std::string fault = ZeroByteFault(m.LogFile); !fault.empty()) {
    throw std::system_error(EINVAL, std::generic_category(), "Cannot delete the log file " + fault);
  } else if (!m.LogFile.empty()) {
    if (::unlink(m.LogFile.c_str()) != 0 && errno != ENOENT)
      throw std::system_error(errno, std::generic_category(), "Cannot delete the log file " + m.LogFile);
  }
}

// ---- Module-level entry points ----

TDADodovu* DefaultLogger() {
  auto& m = Module();
  std::lock_guard<std::mutex> guard(m.RegistryLock);
  if (!m.Current) TLoggerAccess::MakeDefaultLocked(m);
  return m.Current;
}

void LogMsg(TObject* Sender, TLogLevel ALogLevel, const std::string& AMsg) {
  LogTo(logimpl::CurrentCore(true), Sender, ALogLevel, AMsg);
}

void LogFmt(TObject* Sender, TLogLevel ALogLevel, const char* AFormat, ...) {
  va_list args;
  va_start(args, AFormat);
  LogToV(logimpl::CurrentCore(true), Sender, ALogLevel, AFormat, args);
  va_end(args);
}

namespace {

// Process exit: the library callback goes first, then the logger made on demand, then the file.
// What other finalisers may still reach (the module state) stays allocated.
struct TLogFinaliser {
  TLogFinaliser() { (void)Module(); }
  ~TLogFinaliser() {
    RemoveAVLogCallback();
    auto& m = Module();
    TDADodovu* autoLogger = nullptr;
    {
      std::lock_guard<std::mutex> guard(m.RegistryLock);
      m.Finalised = true;
      if (m.Current && m.CurrentCore->AutoCreated) autoLogger = m.Current;
    }
    delete autoLogger;
    std::lock_guard<platform::TCriticalSection> guard(m.FileLock);
    CloseStreamLocked(m);
  }
  TLogFinaliser(const TLogFinaliser&) = delete;
  TLogFinaliser& operator=(const TLogFinaliser&) = delete;
};

const TLogFinaliser gFinaliser;

}  // namespace

}  // namespace tw
