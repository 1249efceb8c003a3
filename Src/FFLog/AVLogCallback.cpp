// The media libraries' log callback. The libraries write a line in pieces, from many threads at
// once; the pieces are gathered per thread until a line feed ends them, the first piece of a line
// gets the reporting context in front, an identical line repeated at once is counted instead of
// shown, and the whole lines go to the logger.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFLog/LoggerCore.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

constexpr size_t kLineBuffer = 2048;

// Plain atomics: they need no destructor, so the loader's finaliser may use them at any time.
std::atomic<int> gThreshold{AV_LOG_INFO};
std::atomic<bool> gInstalled{false};
// Bumped to forget every thread's unfinished text at once.
std::atomic<uint64_t> gGeneration{1};

// The repeat state is shared by all threads and guarded by the callback lock.
struct TCallbackState {
  std::mutex Lock;
  std::string LastMessage;
  int RepeatCount = 0;
};

TCallbackState& State() {
  static TCallbackState* state = new TCallbackState();  // never freed; see gThreshold
  return *state;
}

// The calling thread's text that has not yet ended with a line feed. Thread-local, so a thread
// that reuses the identifier of a finished one starts clean.
thread_local bool tPendingGone = false;
struct TPendingText {
  std::string Text;
  uint64_t Generation = 0;
  ~TPendingText() { tPendingGone = true; }
};
thread_local TPendingText tPending;

// Null while the thread is exiting and its pending text is already gone.
std::string* PendingText() {
  if (tPendingGone) return nullptr;
  const uint64_t generation = gGeneration.load(std::memory_order_acquire);
  if (tPending.Generation != generation) {
    tPending.Text.clear();
    tPending.Generation = generation;
  }
  return &tPending.Text;
}

const char* ItemName(const AVClass* AClass, void* AContext) {
  const char* name = AClass->item_name ? AClass->item_name(AContext) : AClass->class_name;
  return name ? name : "?";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int RuntimeFormat(char* ABuffer, size_t ASize, const char* AFormat, va_list AArgs) {
  const auto format = crt::vsnprintf ? crt::vsnprintf : &std::vsnprintf;
  va_list args;
  va_copy(args, AArgs);
  const int n = format(ABuffer, ASize, AFormat, args);
  va_end(args);
  return n;
}
#pragma GCC diagnostic pop

// "[parent @ 0x...] [context @ 0x...]" for the first piece of a line from a context.
size_t WriteContextPrefix(char* ABuffer, void* AContext) {
  const AVClass* cls = nullptr;
  std::memcpy(&cls, AContext, sizeof cls);
  if (!cls) return 0;
  size_t length = 0;
  auto append = [&](const char* AName, const void* AAddress, bool ABlank) {
    if (length >= kLineBuffer - 1) return;
    const int n = ABlank ? std::snprintf(ABuffer + length, kLineBuffer - length, "[%s @ %p] ", AName, AAddress)
                         : std::snprintf(ABuffer + length, kLineBuffer - length, "[%s @ %p]", AName, AAddress);
    if (n > 0) length += std::min(static_cast<size_t>(n), kLineBuffer - 1 - length);
  };
  if (cls->parent_log_context_offset) {
    void* parent = nullptr;
    std::memcpy(&parent, static_cast<const uint8_t*>(AContext) + cls->parent_log_context_offset, sizeof parent);
    const AVClass* parentClass = nullptr;
    if (parent) std::memcpy(&parentClass, parent, sizeof parentClass);
    if (parentClass) append(ItemName(parentClass, parent), parent, true);
  }
  append(ItemName(cls, AContext), AContext, false);
  return length;
}

// The text of one call: the context prefix when a line begins, then the formatted message,
// whole whatever its length, up to its first zero byte.
std::string ComposeText(void* AContext, bool ALineBegins, const char* AFormat, va_list AArgs) {
  char buffer[kLineBuffer] = {};
  const size_t prefix = AContext && ALineBegins ? WriteContextPrefix(buffer, AContext) : 0;
  size_t room = kLineBuffer - prefix;
  const int n = RuntimeFormat(buffer + prefix, room, AFormat, AArgs);
  if (n < 0 || static_cast<size_t>(n) < room) return std::string(buffer);
  // Too long for the line buffer: format again into one of the size the formatter asked for.
  std::vector<char> big;
  for (room = static_cast<size_t>(n) + 1;; room += kLineBuffer) {
    big.assign(prefix + room, '\0');
    std::memcpy(big.data(), buffer, prefix);
    const int m = RuntimeFormat(big.data() + prefix, room, AFormat, AArgs);
    if (m < 0 || static_cast<size_t>(m) < room) break;
  }
  return std::string(big.data());
}

}  // namespace

namespace logimpl {
void SetAVLogThreshold(int AValue) { gThreshold.store(AValue, std::memory_order_release); }
}  // namespace logimpl

int AVLogThreshold() { return gThreshold.load(std::memory_order_acquire); }

void ClearPendingAVLogLines() {
  auto& st = State();
  std::lock_guard<std::mutex> guard(st.Lock);
  gGeneration.fetch_add(1, std::memory_order_acq_rel);
  st.LastMessage.clear();
  st.RepeatCount = 0;
}

void AVLogCallback(void* AContext, int ALevel, const char* AFormat, va_list AArgs) noexcept {
  try {
    const int level = ALevel & 0xff;  // the bits above carry the colour
    if (level > gThreshold.load(std::memory_order_acquire)) return;
    const TLoggerCorePtr core = logimpl::CurrentCore(true);
    if (!core || core->Skip()) return;

    // The pending text belongs to this thread alone, so the text is composed outside the lock.
    std::string exiting;  // stands in for the pending text of a thread that is exiting
    std::string* pending = PendingText();
    if (!pending) pending = &exiting;
    const bool lineBegins = pending->empty();
    const std::string text = ComposeText(AContext, lineBegins, AFormat ? AFormat : "", AArgs);

    std::vector<std::string> lines;
    {
      auto& st = State();
      std::lock_guard<std::mutex> guard(st.Lock);
      // Only a text that is a line of its own can repeat one. The piece that ends a longer line
      // (often a lone line feed) looks the same for every line, and folding it would leave that
      // line unfinished.
      if (lineBegins && !text.empty() && text.back() == '\n' && text == st.LastMessage) {
        ++st.RepeatCount;
        return;
      }
      if (st.RepeatCount > 1) lines.push_back(FormatMessage("    Last message repeated %d times", st.RepeatCount));
      st.RepeatCount = 0;
      st.LastMessage = text;
      pending->append(text);
      for (size_t feed; (feed = pending->find('\n')) != std::string::npos;) {
        lines.emplace_back(*pending, 0, feed);
        pending->erase(0, feed + 1);
      }
    }
    // Nothing will complete an exiting thread's half line.
    if (!exiting.empty()) lines.push_back(exiting);

    // Delivered with no logger lock held: OnLog may run on the main thread, which logs as well.
    const uint32_t thread = platform::CurrentThreadId();
    const TLogLevel logLevel = AVLevelToLogLevel(level);
    for (const auto& line : lines) logimpl::Deliver(core, core->Owner, thread, logLevel, line);
  } catch (...) {
    // Nothing may travel into the media library.
  }
}

void TDADodovu::InstallAVLogCallback() {
  if (!ff::av_log_set_callback || !ff::av_log_set_level)
    throw std::logic_error("InstallAVLogCallback: av_log_set_callback and av_log_set_level are not bound.");
  ff::av_log_set_callback(&AVLogCallback);
  gInstalled.store(true);
  const int threshold = LogLevelToAVLevel(LogLevel());
  logimpl::SetAVLogThreshold(threshold);
  ff::av_log_set_level(threshold);
}

void RemoveAVLogCallback() {
  if (!gInstalled.exchange(false)) return;
  // The library's own printer comes back if it is bound; a null callback makes it print nothing.
  if (ff::av_log_set_callback) ff::av_log_set_callback(ff::av_log_default_callback);
  ClearPendingAVLogLines();
}

}  // namespace tw
