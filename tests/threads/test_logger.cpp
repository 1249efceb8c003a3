/*
 * Exercises the logger end to end: level conversion and message formatting, level filtering of its
 * own and library messages, and the joining of library text pieces into prefixed lines. It also
 * covers delivery of worker messages to OnLog through the main-thread call queue, the lifetime of
 * application, owned and automatic loggers, and the log file's format and handling. The LoggerTest
 * fixture gives each test a fresh TDADodovu at Info level that calls OnLog on the logging thread
 * and feeds a TRecorder, which stores every call under a mutex so any thread may write. LibLog
 * drives the library callback the way the library does, and FakeContext with PlainClass or
 * ChildClass supplies contexts whose names and parents form the line prefix. Tests that queue work
 * for the main thread pump RunMainLoop, call ShutdownMainThreadCalls on timeout so blocked workers
 * can be joined, then RestartMainThreadCalls for the next test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "Platform/MainThread.h"
#include "Platform/Thread.h"

using namespace tw;
using namespace tw::platform;

namespace {

// Calls the library callback the way av_log does, with a va_list.
__attribute__((format(printf, 3, 4))) void LibLog(void* AContext, int ALevel, const char* AFormat, ...) {
  va_list args;
  va_start(args, AFormat);
  AVLogCallback(AContext, ALevel, AFormat, args);
  va_end(args);
}

// A library context: its class pointer first, as the media libraries lay theirs out.
struct FakeContext {
  const AVClass* Class;
  // Reached through ChildClass's parent_log_context_offset, so a parent's prefix is printed before
  // the child's; a null Parent gives only the child's own prefix.
  FakeContext* Parent;
  const char* Name;
};

// Both classes use this item_name, so the prefix shows each context's Name rather than the
// class_name.
const char* FakeItemName(void* AContext) { return static_cast<FakeContext*>(AContext)->Name; }

const AVClass* PlainClass() {
  // The AVClass is zero-initialised before the two fields are set, so PlainClass has no parent
  // offset and its contexts never print a parent prefix.
  static const AVClass c = [] {
    AVClass r{};
    r.class_name = "plain";
    r.item_name = FakeItemName;
    return r;
  }();
  return &c;
}

const AVClass* ChildClass() {
  static const AVClass c = [] {
    AVClass r{};
    r.class_name = "child";
    r.item_name = FakeItemName;
    // For child with parent demuxer this yields Prefix("demuxer", &parent) + " " +
    // Prefix("decoder", &child).
    r.parent_log_context_offset = offsetof(FakeContext, Parent);
    return r;
  }();
  return &c;
}

// Builds the expected "[name @ address]" with %p, the same way the callback prints it, so tests
// never depend on how the platform writes pointers.
std::string Prefix(const char* AName, const void* AAddress) {
  char text[128];
  std::snprintf(text, sizeof text, "[%s @ %p]", AName, AAddress);
  return text;
}

// One OnLog call, plus whether the handler ran on the main thread, measured at the moment of the
// call.
struct TRecord {
  TObject* Sender;
  int32_t ThreadID;
  TLogLevel Level;
  std::string Msg;
  bool OnMainThread;
};

// Collects what OnLog receives, from any thread.
class TRecorder {
 public:
  // The lambda captures this, so the recorder must outlive every logger using it; the fixture
  // declares Recorder before Logger, so Logger is destroyed first.
  TLogEvent Handler() {
    return [this](TObject* ASender, int32_t AThreadID, TLogLevel ALevel, const std::string& AMsg) {
      std::lock_guard<std::mutex> guard(FLock);
      FRecords.push_back({ASender, AThreadID, ALevel, AMsg, IsMainThread()});
    };
  }
  // Returns a copy taken under the lock, so callers can iterate while other threads keep
  // appending.
  std::vector<TRecord> Records() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FRecords;
  }
  // Goes through Records, so the lock is held only while copying.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : Records()) out.push_back(r.Msg);
    return out;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FRecords.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FRecords.clear();
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex FLock;
  std::vector<TRecord> FRecords;
};

// Binary mode keeps CR LF intact for ParseFileLines; a file that cannot be opened yields an empty
// string.
std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& APath) {
  struct stat st{};
  return ::stat(APath.c_str(), &st) == 0;
}

// One line of the log file: "hh:nn:ss zzz [XXXXXXXX] Level: message", CR LF removed.
struct TFileLine {
  std::string Id, Level, Msg;
};

// Checks fixed columns: "hh:nn:ss" at 0 with hours up to 23 and minutes and seconds up to 59,
// three millisecond digits at 9, " [" at 12, eight upper-case hex digits at 14, "] " at 22, then
// the level up to the first ": " and the message after it. For example "09:15:02 007 [0000ABCD]
// Error: one" gives Id "0000ABCD", Level "Error", Msg "one". The 26-character minimum is the
// 24-character head plus ": ".
bool ParseFileLine(const std::string& ALine, TFileLine& AOut) {
  // Reads ACount digits from AFrom; it fails on a non-digit or on running off the end, otherwise
  // it compares the value with AMax.
  auto digits = [&](size_t AFrom, size_t ACount, int AMax) {
    int v = 0;
    for (size_t i = AFrom; i < AFrom + ACount; ++i) {
      if (i >= ALine.size() || ALine[i] < '0' || ALine[i] > '9') return false;
      v = v * 10 + (ALine[i] - '0');
    }
    return v <= AMax;
  };
  if (ALine.size() < 26 || !digits(0, 2, 23) || ALine[2] != ':' || !digits(3, 2, 59) || ALine[5] != ':' ||
      !digits(6, 2, 59) || ALine[8] != ' ' || !digits(9, 3, 999) || ALine.compare(12, 2, " [") != 0 ||
      ALine.compare(22, 2, "] ") != 0)
    return false;
  AOut.Id = ALine.substr(14, 8);
  for (char c : AOut.Id)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  // The search starts after the head, and the first ": " ends the level, so any later ": " stays
  // in the message.
  const size_t colon = ALine.find(": ", 24);
  if (colon == std::string::npos) return false;
  AOut.Level = ALine.substr(24, colon - 24);
  AOut.Msg = ALine.substr(colon + 2);
  return true;
}

// The file's lines; false unless every line ends with CR LF and parses.
bool ParseFileLines(const std::string& AText, std::vector<TFileLine>& AOut) {
  AOut.clear();
  // Every line, including the last, must end in CR LF and hold no other CR or LF, so a torn or
  // merged line fails the whole parse; empty text gives no lines and true.
  for (size_t at = 0; at < AText.size();) {
    const size_t end = AText.find("\r\n", at);
    if (end == std::string::npos) return false;
    TFileLine line;
    const std::string raw = AText.substr(at, end - at);
    if (raw.find_first_of("\r\n") != std::string::npos || !ParseFileLine(raw, line)) return false;
    AOut.push_back(line);
    at = end + 2;
  }
  return true;
}

std::string HexId(uint32_t AId) {
  char text[16];
  // Zero-pads to eight upper-case hex digits to match the id column, e.g. 0x1A2B gives "00001A2B".
  std::snprintf(text, sizeof text, "%.8X", AId);
  return text;
}

// An application logger per test, delivering on the calling thread unless a test says otherwise.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any half line left over from an earlier test, which would otherwise open this test's
    // first library line.
    ClearPendingAVLogLines();
    Logger = std::make_unique<TDADodovu>(nullptr);
    Logger->SetLogLevel(llInfo);
    // OnLog then runs on the logging thread, so tests without a main loop see their records at
    // once.
    Logger->SetTriggerEventInMainThread(false);
    Logger->SetOnLog(Recorder.Handler());
  }
  void TearDown() override {
    // File logging is turned off and the name cleared before the logger goes, so the stream is
    // closed before the files and the folder are removed below.
    if (Logger) {
      Logger->SetLogToFile(false);
      Logger->SetLogFile("");
      Logger.reset();
    }
    ClearPendingAVLogLines();
    for (const auto& f : Files) std::remove(f.c_str());
    // rmdir removes only an empty folder, so every file made there must be listed in Files.
    if (!Dir.empty()) ::rmdir(Dir.c_str());
  }
  // The first call makes a unique folder under the test temp directory (mkdtemp rewrites the
  // XXXXXX in place); later calls reuse it. Only the name is made here; the file itself is not
  // created.
  std::string TempFile(const std::string& AName) {
    if (Dir.empty()) {
      std::string pattern = ::testing::TempDir() + "tw-logger-XXXXXX";
      char* made = ::mkdtemp(pattern.data());
      EXPECT_NE(made, nullptr);
      Dir = pattern;
    }
    Files.push_back(Dir + "/" + AName);
    return Files.back();
  }

  TRecorder Recorder;
  std::unique_ptr<TDADodovu> Logger;
  std::string Dir;
  std::vector<std::string> Files;
};

}  // namespace

// ---- Levels and formatting ----

TEST(LogLevels, ConvertBothWays) {
  // Library levels for each TLogLevel rise in steps of 8 from -8; indexing by the enum value
  // assumes llQuiet is 0 and llDebug is 7.
  const int expectedAV[] = {-8, 0, 8, 16, 24, 32, 40, 48};
  for (int l = llQuiet; l <= llDebug; ++l)
    EXPECT_EQ(LogLevelToAVLevel(static_cast<TLogLevel>(l)), expectedAV[l]) << l;

  // The reverse mapping covers the whole int range in bands of 8: up to -8 is Quiet, -7 to 7 is
  // Panic, 32 to 39 is Info, and 48 upward is Debug.
  const struct {
    int av;
    TLogLevel level;
  } cases[] = {{INT_MIN, llQuiet}, {-100, llQuiet}, {-8, llQuiet},   {-7, llPanic},    {0, llPanic},
               {7, llPanic},       {8, llFatal},    {15, llFatal},   {16, llError},    {23, llError},
               {24, llWarning},    {31, llWarning}, {32, llInfo},    {39, llInfo},     {40, llVerbose},
               {47, llVerbose},    {48, llDebug},   {56, llDebug},   {INT_MAX, llDebug}};
  for (const auto& c : cases) EXPECT_EQ(AVLevelToLogLevel(c.av), c.level) << c.av;

  const char* names[] = {"Quiet", "Panic", "Fatal", "Error", "Warning", "Info", "Verbose", "Debug"};
  for (int l = llQuiet; l <= llDebug; ++l) EXPECT_STREQ(LogLevelName(static_cast<TLogLevel>(l)), names[l]);
}

// Only hex conversions are upper-cased, including the 0X of %#x; literal text after %% and %s
// arguments such as "text" keep their case, and widths and precisions still apply.
TEST(LogFormat, LowerCaseHexComesOutUpperCaseAndLongTextWhole) {
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
      {FormatMessage("%x", 0xabcdefu), "ABCDEF"},
      {FormatMessage("[%.8x]", 0x1a2bu), "[00001A2B]"},
      {FormatMessage("%#x", 255u), "0XFF"},
      {FormatMessage("%lx|%llx", 0xfeedUL, 0xbeefULL), "FEED|BEEF"},
      {FormatMessage("%X", 0xcu), "C"},
      {FormatMessage("100%% %s %d", "text", -5), "100% text -5"},
      {FormatMessage("%%x stays"), "%x stays"},
      {FormatMessage("%-6s|%5.2s|", "ab", "xyz"), "ab    |   xy|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  // Ten thousand characters must come back whole, not cut at some buffer size.
  const std::string big(10000, 'q');
  EXPECT_EQ(FormatMessage("<%s>", big.c_str()), "<" + big + ">");
}

// Names are matched without regard to case; numbers may carry a sign and are mapped by
// library-level bands, so "31" gives Warning, "-9" gives Quiet and "0" gives Panic.
TEST_F(LoggerTest, OptLogLevelReadsNamesAndNumbers) {
  const struct {
    const char* arg;
    TLogLevel level;
  } cases[] = {{"Verbose", llVerbose}, {"56", llDebug},   {"-8", llQuiet}, {"QUIET", llQuiet},
               {"panic", llPanic},     {"Fatal", llFatal}, {"error", llError}, {"WaRnInG", llWarning},
               {"info", llInfo},       {"debug", llDebug}, {"31", llWarning}, {"+16", llError},
               {"-9", llQuiet},        {"0", llPanic}};
  for (const auto& c : cases) {
    // Starts from a level other than the expected one, so a call that changed nothing would fail.
    Logger->SetLogLevel(c.level == llInfo ? llDebug : llInfo);
    Logger->OptLogLevel(c.arg);
    EXPECT_EQ(Logger->LogLevel(), c.level) << c.arg;
  }
  Logger->SetLogLevel(llWarning);
  // An unknown name, an empty string, trailing characters, a lone sign or a value beyond int each
  // throw invalid_argument and leave the level as it was.
  for (const char* bad : {"loud", "", "12x", "-", "99999999999", "4 "}) {
    EXPECT_THROW(Logger->OptLogLevel(bad), std::invalid_argument) << bad;
    EXPECT_EQ(Logger->LogLevel(), llWarning);
  }
}

// ---- Filtering ----

TEST_F(LoggerTest, LevelFilterAppliesToOwnAndLibraryMessages) {
  // The library threshold follows the logger's level: Warning gives 24.
  Logger->SetLogLevel(llWarning);
  EXPECT_EQ(AVLogThreshold(), 24);
  Logger->Log(nullptr, llInfo, "own info");
  Logger->Log(nullptr, llError, "own error");
  LogFmt(nullptr, llWarning, "own warning %d", 1);
  // A library line is delivered only once its line feed arrives, and the line feed itself is not
  // part of the message.
  LibLog(nullptr, AV_LOG_INFO, "library info\n");
  // The bits above the level do not change it: the line still maps to Error.
  LibLog(nullptr, AV_LOG_ERROR | (0x21 << 8), "library error with colour bits\n");
  LibLog(nullptr, AV_LOG_WARNING, "library warning\n");
  // Four pass: own error, own warning, library error and library warning; both Info messages are
  // filtered.
  const auto r = Recorder.Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].Msg, "own error");
  EXPECT_EQ(r[1].Msg, "own warning 1");
  EXPECT_EQ(r[2].Msg, "library error with colour bits");
  EXPECT_EQ(r[2].Level, llError);
  EXPECT_EQ(r[2].Sender, Logger.get());  // library lines come from the logger itself
  EXPECT_EQ(r[3].Level, llWarning);

  // Raising the level to Debug moves the threshold to 48, so Verbose library text now passes.
  Logger->SetLogLevel(llDebug);
  EXPECT_EQ(AVLogThreshold(), 48);
  LibLog(nullptr, AV_LOG_VERBOSE, "library verbose\n");
  ASSERT_EQ(Recorder.Count(), 5u);
  EXPECT_EQ(Recorder.Records()[4].Level, llVerbose);
}

// With no OnLog, or while inactive, library pieces are not kept; otherwise "unheard start " and
// "inactive " would open the "heard" line. An own message is dropped while inactive as well.
TEST_F(LoggerTest, NothingIsAssembledWhileNobodyListens) {
  Logger->SetOnLog(nullptr);
  LibLog(nullptr, AV_LOG_INFO, "unheard start ");
  Logger->SetOnLog(Recorder.Handler());
  Logger->SetActive(false);
  LibLog(nullptr, AV_LOG_INFO, "inactive ");
  Logger->Log(nullptr, llError, "inactive own");
  Logger->SetActive(true);
  LibLog(nullptr, AV_LOG_INFO, "heard\n");
  EXPECT_EQ(Recorder.Messages(), std::vector<std::string>{"heard"});
}

// ---- Library line assembly ----

TEST_F(LoggerTest, LibraryTextBecomesLines) {
  const struct {
    std::vector<const char*> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      // five identical lines, then a different one
      {{"same\n", "same\n", "same\n", "same\n", "same\n", "other\n"},
       {"same", "    Last message repeated 4 times", "other"}},
      // a line repeated once is shown once
      {{"same\n", "same\n", "other\n"}, {"same", "other"}},
      // repeats not yet followed by another line are not reported yet
      {{"x\n", "x\n", "x\n"}, {"x"}},
      // a line feed sent as a piece of its own ends each line; it is no repeat
      {{"first", "\n", "second", "\n", "third", "\n"}, {"first", "second", "third"}},
      // several lines in one piece; the rest waits for its end
      {{"one\ntwo\nthr", "ee\n", "tail"}, {"one", "two", "three"}},
      // control characters other than the line feed stay
      {{"a\rb\tc\x01\n"}, {"a\rb\tc\x01"}},
      {{"\n", "\n"}, {""}},
  };
  // Each case starts with no pending text and an empty recorder, so the cases cannot leak into one
  // another.
  for (const auto& c : cases) {
    ClearPendingAVLogLines();
    Recorder.Clear();
    // Passing each piece through "%s" keeps it from being read as a format, and each piece is a
    // separate callback call.
    for (const char* p : c.pieces) LibLog(nullptr, AV_LOG_INFO, "%s", p);
    EXPECT_EQ(Recorder.Messages(), c.lines) << c.pieces.front();
  }
}

// The prefix is taken once, when a line starts, even though the line is built from three calls; a
// context without a class, or no context, gives no prefix.
TEST_F(LoggerTest, ContextPrefixOpensEachLine) {
  FakeContext parent{PlainClass(), nullptr, "demuxer"};
  FakeContext child{ChildClass(), &parent, "decoder"};
  FakeContext orphan{ChildClass(), nullptr, "orphan"};
  FakeContext plain{PlainClass(), nullptr, "filter"};
  FakeContext classless{nullptr, nullptr, "none"};
  const struct {
    void* context;
    std::string prefix;
  } cases[] = {
      {&child, Prefix("demuxer", &parent) + " " + Prefix("decoder", &child)},
      {&orphan, Prefix("orphan", &orphan)},
      {&plain, Prefix("filter", &plain)},
      {&classless, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    Recorder.Clear();
    LibLog(c.context, AV_LOG_INFO, "Stream #%d: ", 0);
    LibLog(c.context, AV_LOG_INFO, "%s, %dx%d", "video", 320, 240);
    LibLog(c.context, AV_LOG_INFO, "\n");
    LibLog(c.context, AV_LOG_INFO, "next line\n");
    EXPECT_EQ(Recorder.Messages(),
              (std::vector<std::string>{c.prefix + "Stream #0: video, 320x240", c.prefix + "next line"}));
  }
}

// Sizes on both sides of 2048 and 4096, and far beyond, with and without a prefix; 'A' and 'Z'
// mark the ends, so a cut or shifted line fails.
TEST_F(LoggerTest, LongLibraryMessagesArriveWhole) {
  FakeContext ctx{PlainClass(), nullptr, "muxer"};
  for (void* context : {static_cast<void*>(nullptr), static_cast<void*>(&ctx)}) {
    const std::string prefix = context ? Prefix("muxer", context) : "";
    for (size_t size : {2046u, 2047u, 2048u, 2049u, 4097u, 5000u, 70000u}) {
      Recorder.Clear();
      std::string payload(size, 'm');
      payload[0] = 'A';
      payload.back() = 'Z';
      LibLog(context, AV_LOG_ERROR, "%s|%d\n", payload.c_str(), 7);
      ASSERT_EQ(Recorder.Count(), 1u) << size;
      EXPECT_EQ(Recorder.Messages()[0], prefix + payload + "|7") << size;
    }
  }
}

TEST_F(LoggerTest, PiecesFromSeveralThreadsInterleaveWithoutMixing) {
  constexpr int kThreads = 3;
  constexpr int kSteps = 6;
  FakeContext contexts[kThreads] = {{PlainClass(), nullptr, "ctx0"},
                                    {PlainClass(), nullptr, "ctx1"},
                                    {PlainClass(), nullptr, "ctx2"}};
  // turn forces strict alternation: thread t writes step s only when turn is s*3+t. The three
  // threads' pieces therefore interleave call by call, and pending text must be kept per thread.
  std::atomic<int> turn{0};
  std::atomic<uint32_t> ids[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ids[t] = CurrentThreadId();
      const std::string me = "t" + std::to_string(t) + ": ";
      const std::string pieces[kSteps] = {me, "alpha ", "beta", "\n", me + "second", "\n"};
      for (int step = 0; step < kSteps; ++step) {
        // Every thread writes one piece in turn, so each line is built from interleaved calls.
        while (turn.load() != step * kThreads + t) std::this_thread::yield();
        LibLog(&contexts[t], AV_LOG_INFO, "%s", pieces[step].c_str());
        turn.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();

  const auto records = Recorder.Records();
  ASSERT_EQ(records.size(), 2u * kThreads);
  for (int t = 0; t < kThreads; ++t) {
    const std::string p = Prefix(contexts[t].Name, &contexts[t]);
    std::vector<std::string> mine;
    for (const auto& r : records)
      if (static_cast<uint32_t>(r.ThreadID) == ids[t]) mine.push_back(r.Msg);
    EXPECT_EQ(mine, (std::vector<std::string>{p + FormatMessage("t%d: alpha beta", t),
                                              p + FormatMessage("t%d: second", t)}));
  }
}

// ---- Delivery on the main thread ----

TEST_F(LoggerTest, WorkerMessagesReachOnLogOnTheMainThread) {
  ASSERT_TRUE(IsMainThread());
  // From now on a worker's messages are handed to the main thread, and the worker waits until
  // OnLog has run.
  Logger->SetTriggerEventInMainThread(true);
  std::atomic<uint32_t> workerId{0};
  std::atomic<bool> done{false};
  std::atomic<size_t> seenByWorker{0};
  std::thread worker([&] {
    workerId = CurrentThreadId();
    LogMsg(nullptr, llWarning, "own message from a worker");
    seenByWorker = Recorder.Count();
    LibLog(nullptr, AV_LOG_ERROR, "library message from a worker\n");
    done = true;
  });
  // The worker waits for the main thread: nothing arrives until the queue is served.
  while (PendingMainThreadCalls() == 0) SleepMs(1);
  SleepMs(20);
  EXPECT_FALSE(done.load());
  EXPECT_EQ(Recorder.Count(), 0u);
  // RunMainLoop serves queued calls until the predicate holds or 5000 ms pass.
  EXPECT_TRUE(RunMainLoop([&] { return done.load(); }, 5000));
  // On timeout, shutdown releases the blocked worker so join cannot hang; the restart readies the
  // queue for later tests.
  if (!done) ShutdownMainThreadCalls();
  worker.join();
  RestartMainThreadCalls();

  EXPECT_EQ(seenByWorker.load(), 1u);  // Log returned only after OnLog had run
  const auto r = Recorder.Records();
  ASSERT_EQ(r.size(), 2u);
  for (const auto& rec : r) {
    EXPECT_TRUE(rec.OnMainThread) << rec.Msg;
    // ThreadID names the worker that logged, not the main thread that ran the handler.
    EXPECT_EQ(static_cast<uint32_t>(rec.ThreadID), workerId.load()) << rec.Msg;
  }
  EXPECT_EQ(r[0].Msg, "own message from a worker");
  EXPECT_EQ(r[1].Msg, "library message from a worker");
}

TEST_F(LoggerTest, NoDeadlockWhileMainThreadAndOnLogLogToo) {
  Logger->SetTriggerEventInMainThread(true);
  // File logging on as well, so the main thread's messages need the file lock while workers wait.
  const std::string path = TempFile("busy.log");
  Logger->SetLogFile(path);
  Logger->SetLogToFile(true);
  std::mutex lock;
  std::vector<std::string> seen;
  std::atomic<int> overwritten{0};
  // The handler logs from inside itself; its own message must stay what it was.
  Logger->SetOnLog([&](TObject*, int32_t, TLogLevel, const std::string& AMsg) {
    const std::string before = AMsg;
    {
      std::lock_guard<std::mutex> guard(lock);
      seen.push_back(AMsg);
    }
    // Only worker and library messages are echoed, and echoes start with "echo", so an echo never
    // echoes again.
    if (AMsg.rfind("worker", 0) == 0 || AMsg.rfind("lib", 0) == 0) LogMsg(nullptr, llInfo, "echo " + AMsg);
    if (AMsg != before) ++overwritten;
  });
  constexpr int kWorkers = 3;
  constexpr int kMessages = 50;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kMessages; ++i) {
        if (i % 2)
          LogFmt(nullptr, llInfo, "worker %d message %d", w, i);
        else
          LibLog(nullptr, AV_LOG_INFO, "lib %d message %d\n", w, i);
      }
      ++finished;
    });
  }
  int mainMessages = 0;
  const bool allDone = RunMainLoop(
      [&] {
        // The main thread logs on every pass of the loop, so its own messages compete with queued
        // worker deliveries and the echoes for the same locks.
        LogFmt(nullptr, llInfo, "main %d", mainMessages++);
        return finished.load() == kWorkers;
      },
      20000);
  // On timeout, shutdown makes the blocked workers' calls return so they can finish and be joined.
  if (!allDone) ShutdownMainThreadCalls();  // release the workers so the test can end
  for (auto& t : workers) t.join();
  RestartMainThreadCalls();
  ASSERT_TRUE(allDone);

  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(overwritten.load(), 0);
  for (int w = 0; w < kWorkers; ++w) {
    for (int i = 0; i < kMessages; ++i) {
      const std::string msg = i % 2 ? FormatMessage("worker %d message %d", w, i) : FormatMessage("lib %d message %d", w, i);
      // Each worker and library message, and its echo, must be delivered exactly once.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), msg), 1) << msg;
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "echo " + msg), 1) << msg;
    }
  }
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& s) { return s.rfind("main", 0) == 0; }),
            mainMessages);
  std::vector<TFileLine> lines;
  EXPECT_TRUE(ParseFileLines(ReadFile(path), lines));
  // One whole, well-formed file line for each delivered message, echoes and main-thread messages
  // included.
  EXPECT_EQ(lines.size(), seen.size());  // every delivered message has its whole file line
}

TEST_F(LoggerTest, HandlerErrorsStayInTheHandler) {
  Logger->SetOnLog([](TObject*, int32_t, TLogLevel, const std::string&) { throw std::runtime_error("handler"); });
  // An exception from OnLog does not leave Log, whether the handler runs directly or, below, on
  // the main thread for a worker.
  EXPECT_NO_THROW(Logger->Log(nullptr, llError, "on the main thread"));
  Logger->SetTriggerEventInMainThread(true);
  std::atomic<bool> threw{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      LogMsg(nullptr, llError, "from a worker");
      LibLog(nullptr, AV_LOG_ERROR, "library line\n");
    } catch (...) {
      threw = true;
    }
    done = true;
  });
  RunMainLoop([&] { return done.load(); }, 5000);
  if (!done) ShutdownMainThreadCalls();
  worker.join();
  RestartMainThreadCalls();
  EXPECT_FALSE(threw.load());
}

// ---- Logger lifetime ----

TEST(LoggerInstances, OneApplicationLoggerAndTheDefaultOne) {
  // The first call creates an automatic logger; later calls return the same one.
  TDADodovu* automatic = DefaultLogger();
  ASSERT_NE(automatic, nullptr);
  EXPECT_TRUE(automatic->AutoCreated());
  EXPECT_EQ(DefaultLogger(), automatic);

  auto app = std::make_unique<TDADodovu>(nullptr);  // frees and replaces the automatic one
  EXPECT_FALSE(app->AutoCreated());
  EXPECT_EQ(DefaultLogger(), app.get());
  // A second application logger throws logic_error with this exact text, and the first one stays
  // current.
  try {
    TDADodovu second(nullptr);
    ADD_FAILURE() << "a second application logger was accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Allow creating only one instance of TDADodovu.");
  }
  EXPECT_EQ(DefaultLogger(), app.get());

  // An owned logger is freed with its owner and stops being current.
  app.reset();
  // The logger owned by a TComponent is deleted with its owner, after which DefaultLogger creates
  // a new automatic one.
  auto* owner = new TComponent(nullptr);
  auto* owned = new TDADodovu(owner);
  EXPECT_EQ(DefaultLogger(), owned);
  delete owner;
  TDADodovu* again = DefaultLogger();
  EXPECT_TRUE(again->AutoCreated());
  TDADodovu replacement(nullptr);  // leaves no automatic logger behind
  EXPECT_EQ(DefaultLogger(), &replacement);
}

// The worker's message is queued first, then the logger is destroyed; the queued delivery must
// never reach OnLog, yet the worker must still return.
TEST_F(LoggerTest, QueuedDeliveryOfADestroyedLoggerIsDropped) {
  Logger->SetTriggerEventInMainThread(true);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    LogMsg(nullptr, llError, "queued before the logger goes");
    done = true;
  });
  while (PendingMainThreadCalls() == 0) SleepMs(1);
  Logger.reset();  // the handler belongs to what is being destroyed
  RunMainLoop([&] { return done.load(); }, 5000);
  if (!done) ShutdownMainThreadCalls();
  worker.join();
  RestartMainThreadCalls();
  EXPECT_EQ(Recorder.Count(), 0u);
}

TEST_F(LoggerTest, LoggerDestroyedFromItsOwnHandler) {
  // The handler destroys the logger that is calling it; Log must still return, and an automatic
  // logger becomes the default.
  Logger->SetOnLog([this](TObject*, int32_t, TLogLevel, const std::string&) { Logger.reset(); });
  Logger->Log(nullptr, llError, "last words");
  EXPECT_EQ(Logger, nullptr);
  EXPECT_TRUE(DefaultLogger()->AutoCreated());
}

// Four workers log without pause in all three ways while 200 loggers are created and destroyed,
// half of them delivering on the main thread. The shared alive flag outlives each logger, so a
// handler that runs after its logger is gone is counted in lateCalls.
TEST(LoggerInstances, ReplacingLoggersWhileOtherThreadsLog) {
  ClearPendingAVLogLines();
  std::atomic<bool> stop{false};
  std::atomic<int> lateCalls{0};
  std::atomic<long> delivered{0};
  constexpr int kWorkers = 4;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      FakeContext ctx{PlainClass(), nullptr, "worker"};
      for (int i = 0; !stop.load(); ++i) {
        switch (i % 3) {
          case 0: LogMsg(nullptr, llError, "plain"); break;
          case 1: LogFmt(nullptr, llError, "worker %d at %d", w, i); break;
          default: LibLog(&ctx, AV_LOG_ERROR, "library %d\n", i); break;
        }
      }
      ++finished;
    });
  }
  for (int round = 0; round < 200; ++round) {
    auto alive = std::make_shared<std::atomic<bool>>(true);
    {
      TDADodovu logger(nullptr);
      logger.SetTriggerEventInMainThread(round % 2 == 0);
      logger.SetOnLog([alive, &lateCalls, &delivered](TObject*, int32_t, TLogLevel, const std::string&) {
        if (!alive->load()) ++lateCalls;
        ++delivered;
      });
      // Serves queued deliveries for up to 1 ms while this logger exists.
      RunMainLoop(nullptr, 1);
    }
    alive->store(false);  // no handler of the destroyed logger may run from here on
    // Every tenth round asks for the default logger, so an automatic logger appears between
    // application loggers.
    if (round % 10 == 0) DefaultLogger();
    // Gives deliveries still queued for the destroyed logger a chance to run, where a late handler
    // call would be counted.
    RunMainLoop(nullptr, 0);
  }
  stop = true;
  // Workers may be blocked in a main-thread delivery, so the loop keeps serving until all four
  // have finished.
  RunMainLoop([&] { return finished.load() == kWorkers; }, 10000);
  if (finished.load() != kWorkers) ShutdownMainThreadCalls();
  for (auto& t : workers) t.join();
  RestartMainThreadCalls();
  EXPECT_EQ(lateCalls.load(), 0);
  EXPECT_GT(delivered.load(), 0);
}

// ---- Log file ----

TEST_F(LoggerTest, FileLinesHaveTheirFormatAndAreAppended) {
  const std::string path = TempFile("app.log");
  { std::ofstream(path, std::ios::binary) << "earlier line\r\n"; }
  Logger->SetLogFile(path);
  Logger->SetLogToFile(true);
  // Log formats its arguments too, so the %x output appears upper-cased as "BEEF".
  Logger->Log(nullptr, llWarning, "value %x of %s", 0xbeefu, "disk");
  uint32_t workerId = 0;
  std::thread([&] {
    workerId = CurrentThreadId();
    LibLog(nullptr, AV_LOG_ERROR, "library says %s\n", "hello");
  }).join();

  const std::string text = ReadFile(path);
  ASSERT_EQ(text.rfind("earlier line\r\n", 0), 0u) << text;
  std::vector<TFileLine> lines;
  ASSERT_TRUE(ParseFileLines(text.substr(14), lines)) << text;
  ASSERT_EQ(lines.size(), 2u) << text;
  // The id column holds the logging thread's id, and the library line carries the worker's id.
  EXPECT_EQ(lines[0].Id, HexId(CurrentThreadId()));
  EXPECT_EQ(lines[0].Level, "Warning");
  EXPECT_EQ(lines[0].Msg, "value BEEF of disk");
  EXPECT_EQ(lines[1].Id, HexId(workerId));
  EXPECT_EQ(lines[1].Level, "Error");
  EXPECT_EQ(lines[1].Msg, "library says hello");
}

TEST_F(LoggerTest, ClearLogFileTruncatesOrDeletes) {
  const std::string path = TempFile("clear.log");
  Logger->SetLogFile(path);
  Logger->SetLogToFile(true);
  Logger->Log(nullptr, llError, "a rather long first line that is cleared away");
  ASSERT_GT(ReadFile(path).size(), 40u);

  // With the stream open, clearing empties the file, and the next line is written at offset 0.
  Logger->ClearLogFile();  // the stream is open: the file is emptied and writing starts over
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadFile(path), "");
  Logger->Log(nullptr, llError, "after");
  const std::string text = ReadFile(path);
  std::vector<TFileLine> lines;
  ASSERT_TRUE(ParseFileLines(text, lines)) << text;  // starts at 0: no hole before it
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Msg, "after");

  Logger->SetLogToFile(false);  // closes the stream
  // With the stream closed, clearing deletes the file, and later lines are not written while file
  // logging is off.
  Logger->ClearLogFile();
  EXPECT_FALSE(FileExists(path));
  Logger->Log(nullptr, llError, "not written");
  EXPECT_FALSE(FileExists(path));
}

TEST_F(LoggerTest, ChangingTheFileNameMovesTheLines) {
  const std::string first = TempFile("first.log");
  const std::string second = TempFile("second.log");
  Logger->SetLogFile(first);
  Logger->SetLogToFile(true);
  Logger->Log(nullptr, llError, "one");
  // Changing the name while writing sends only later lines to the new file.
  Logger->SetLogFile(second);
  Logger->Log(nullptr, llError, "two");
  EXPECT_NE(ReadFile(first).find("Error: one\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(first).find("two"), std::string::npos);
  EXPECT_NE(ReadFile(second).find("Error: two\r\n"), std::string::npos);
}

// The folder does not exist, so writing fails; the line itself still reaches OnLog, and one Error
// report naming the path follows it. Later failures, even from another thread, are not reported
// again.
TEST_F(LoggerTest, FileErrorDropsTheLineAndIsReportedOnce) {
  TempFile("x");  // makes the folder
  const std::string path = Dir + "/missing-folder/app.log";
  Logger->SetLogFile(path);
  Logger->SetLogToFile(true);
  EXPECT_NO_THROW(Logger->Log(nullptr, llError, "first"));
  std::thread([] {
    LogMsg(nullptr, llError, "second");
    LibLog(nullptr, AV_LOG_ERROR, "third\n");
  }).join();
  const auto r = Recorder.Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].Msg, "first");
  EXPECT_EQ(r[1].Level, llError);
  EXPECT_NE(r[1].Msg.find(path), std::string::npos) << r[1].Msg;
  EXPECT_EQ(r[2].Msg, "second");
  EXPECT_EQ(r[3].Msg, "third");
  EXPECT_FALSE(FileExists(path));
}

// The system ends a name at a zero byte: the lines would go to, and a clear would delete, the
// file named by what comes before it.
TEST_F(LoggerTest, AFileNameWithAZeroByteIsRefused) {
  const std::string path = TempFile("kept.log");
  { std::ofstream(path, std::ios::binary) << "kept\r\n"; }
  // The zero byte would end the name at kept.log in the system, so the logger must refuse the
  // whole name.
  Logger->SetLogFile(path + std::string(1, '\0') + ".x");
  Logger->SetLogToFile(true);
  Logger->Log(nullptr, llError, "first");
  const auto r = Recorder.Records();
  ASSERT_EQ(r.size(), 2u);
  // The report shows the zero byte as "\0".
  EXPECT_EQ(r[1].Msg, "Cannot write the log file " + path + "\\0.x: a file name cannot hold a zero byte; its lines are dropped");
  Logger->SetLogToFile(false);
  // Clearing refuses the name too, so kept.log keeps its contents.
  EXPECT_THROW(Logger->ClearLogFile(), std::system_error);
  EXPECT_EQ(ReadFile(path), "kept\r\n");
}

// ---- Installing the callback ----

namespace {
// The fake setters are captureless lambdas, so that they convert to function pointers; they can
// only report through these globals.
void (*gSetCallback)(void*, int, const char*, va_list) = nullptr;
int gSetCallbackCalls = 0;
int gSetLevel = INT_MIN;
void FakeDefaultCallback(void*, int, const char*, va_list) {}
}  // namespace

TEST_F(LoggerTest, InstallPassesCallbackAndThreshold) {
  // The test overwrites the library entry points, so it runs only when the real library is absent.
  if (ff::av_log_set_callback) GTEST_SKIP() << "the real utility library is loaded";
  // With no setter loaded, installing throws logic_error and removing does nothing.
  EXPECT_THROW(Logger->InstallAVLogCallback(), std::logic_error);
  EXPECT_NO_THROW(RemoveAVLogCallback());

  gSetCallback = nullptr;
  gSetCallbackCalls = 0;
  ff::av_log_set_callback = [](void (*ACallback)(void*, int, const char*, va_list)) {
    gSetCallback = ACallback;
    ++gSetCallbackCalls;
  };
  ff::av_log_set_level = [](int ALevel) { gSetLevel = ALevel; };
  ff::av_log_default_callback = FakeDefaultCallback;
  // Setting the level also passes the threshold to the library's level setter when it is loaded.
  Logger->SetLogLevel(llWarning);
  EXPECT_EQ(gSetLevel, 24);
  gSetLevel = INT_MIN;
  Logger->InstallAVLogCallback();
  EXPECT_EQ(gSetCallback, &AVLogCallback);
  EXPECT_EQ(gSetLevel, 24);
  EXPECT_EQ(AVLogThreshold(), 24);
  RemoveAVLogCallback();
  // Removing puts the library's default callback back.
  EXPECT_EQ(gSetCallback, &FakeDefaultCallback);
  RemoveAVLogCallback();  // not installed any more: the library is left alone
  // Two calls, from the install and the first remove; the second remove did not touch the library.
  EXPECT_EQ(gSetCallbackCalls, 2);
  // The entry points are cleared so later tests see no library.
  ff::av_log_set_callback = nullptr;
  ff::av_log_set_level = nullptr;
  ff::av_log_default_callback = nullptr;
}
