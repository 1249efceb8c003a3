// An Open that waits on a network source which never answers: Stop cancels it, and a read
// time-out ends it by itself. An open that does not wait leaves the caller free, and giving it up
// never waits for an input that does not answer (a named pipe nobody writes blocks in open(2)).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

using namespace tw;

namespace {

// Accepts connections on 127.0.0.1 and never answers them.
class TStalledServer {
 public:
  TStalledServer() {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FSocket, 4) != 0) return;
    socklen_t len = sizeof addr;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
  }
  ~TStalledServer() { close(FSocket); }
  int Port() const { return FPort; }

 private:
  int FSocket = -1;
  int FPort = 0;
};

class TLogLines {
 public:
  TLogLines() {
    DefaultLogger()->SetOnLog([this](TObject*, int32_t, TLogLevel, const std::string& AMsg) {
      std::lock_guard<std::mutex> guard(FLock);
      FLines.push_back(AMsg);
    });
  }
  ~TLogLines() { DefaultLogger()->SetOnLog(nullptr); }
  bool Has(const std::string& AText) const {
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& l : FLines)
      if (l == AText) return true;
    return false;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

class StalledOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FPlayer.LoadAVLib("", true)) << FPlayer.LastErrMsg();
    FPlayer.SetDisableDisplay(true);
    FPlayer.SetAudioDriver(adDummy);
    ASSERT_GT(FServer.Port(), 0);
  }
  void TearDown() override {
    FPlayer.Stop(true);
    FPlayer.UnloadAVLib();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FServer.Port()) + "/stream.wav"; }

  TStalledServer FServer;
  TRUDuzivu FPlayer{nullptr};
};

double SecondsSince(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// A named pipe that nobody writes: opening it for reading blocks in open(2), where no interrupt
// reaches. Release lets a reader blocked there go (a writer comes and goes at once: end of input).
class TSilentPipe {
 public:
  TSilentPipe() {
    char folder[] = "/tmp/tw-pipe-XXXXXX";
    if (!mkdtemp(folder)) return;
    FFolder = folder;
    FPath = FFolder + "/silent.mkv";
    if (mkfifo(FPath.c_str(), 0600) != 0) FPath.clear();
  }
  ~TSilentPipe() {
    Release();
    if (!FPath.empty()) unlink(FPath.c_str());
    if (!FFolder.empty()) rmdir(FFolder.c_str());
  }
  const std::string& Path() const { return FPath; }
  void Release() const {
    if (FPath.empty()) return;
    const int fd = open(FPath.c_str(), O_WRONLY | O_NONBLOCK);  // fails (ENXIO) with no reader
    if (fd >= 0) close(fd);
  }

 private:
  std::string FFolder;
  std::string FPath;
};

// What AOnDone of an OpenAsync reported, if anything yet.
struct TOpenOutcome {
  int Calls = 0;
  std::optional<bool> Opened;
  TRUDuzivu::TOpenDoneEvent Handler() {
    return [this](bool AOpened) {
      ++Calls;
      Opened = AOpened;
    };
  }
};

}  // namespace

TEST_F(StalledOpen, StopCancelsIt) {
  TLogLines log;
  ASSERT_EQ(FPlayer.ReadTimeout(), 30000) << "the default time-out would keep Open waiting for 30 s";
  // Stop is called the way an application calls it: on the main thread, from a call served while
  // Open waits.
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    platform::CallInMainThread([this] { FPlayer.Stop(false); });
  });
  const auto start = std::chrono::steady_clock::now();
  const bool opened = FPlayer.Open(Url());
  const double took = SecondsSince(start);
  stopper.join();
  EXPECT_FALSE(opened);
  EXPECT_LT(took, 3.0);
  EXPECT_GE(took, 0.35);
  EXPECT_TRUE(log.Has("connecting/reading canceled")) << FPlayer.LastErrMsg();
  EXPECT_EQ(FPlayer.PlayState(), psStop);
  // The player is usable afterwards.
  EXPECT_TRUE(FPlayer.Open(std::string(TW_MEDIA_DIR) + "/tone.wav")) << FPlayer.LastErrMsg();
  FPlayer.Stop(true);
  EXPECT_EQ(FPlayer.PlayState(), psStop);
}

TEST_F(StalledOpen, ReadTimeoutEndsIt) {
  TLogLines log;
  FPlayer.SetReadTimeout(500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FPlayer.Open(Url()));
  const double took = SecondsSince(start);
  EXPECT_GE(took, 0.45);
  EXPECT_LT(took, 3.0);
  EXPECT_TRUE(log.Has("connecting/reading timeout")) << FPlayer.LastErrMsg();
  EXPECT_NE(FPlayer.LastErrMsg().find(Url()), std::string::npos) << FPlayer.LastErrMsg();
}

// The caller is free while the input opens: the call returns at once, main-thread calls keep
// being served, and the outcome arrives later.
TEST_F(StalledOpen, OpenAsyncReturnsAtOnceAndReportsLater) {
  TOpenOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(FPlayer.OpenAsync(Url(), 0, false, outcome.Handler())) << FPlayer.LastErrMsg();
  EXPECT_LT(SecondsSince(start), 0.5);
  EXPECT_TRUE(FPlayer.OpenPending());
  std::atomic<bool> served{false};
  std::thread worker([&] { platform::CallInMainThread([&] { served = true; }); });
  EXPECT_TRUE(platform::RunMainLoop([&] { return served.load(); }, 2000));
  worker.join();
  EXPECT_EQ(outcome.Calls, 0);

  TOpenOutcome file;
  ASSERT_TRUE(FPlayer.OpenAsync(std::string(TW_MEDIA_DIR) + "/tone.wav", 0, false, file.Handler()));
  EXPECT_EQ(outcome.Calls, 1) << "the stalled attempt is given up by the next open";
  EXPECT_EQ(outcome.Opened, std::optional<bool>(false));
  EXPECT_TRUE(platform::RunMainLoop([&] { return file.Calls > 0; }, 10000));
  EXPECT_EQ(file.Opened, std::optional<bool>(true)) << FPlayer.LastErrMsg();
  EXPECT_FALSE(FPlayer.OpenPending());
  EXPECT_TRUE(platform::RunMainLoop([&] { return FPlayer.CurrentPTS() > 100000; }, 10000));

  TOpenOutcome missing;
  ASSERT_TRUE(FPlayer.OpenAsync(std::string(TW_MEDIA_DIR) + "/no-such-file.wav", 0, false, missing.Handler()));
  EXPECT_TRUE(platform::RunMainLoop([&] { return missing.Calls > 0; }, 10000));
  EXPECT_EQ(missing.Opened, std::optional<bool>(false));
  EXPECT_NE(FPlayer.LastErrMsg().find("no-such-file.wav"), std::string::npos) << FPlayer.LastErrMsg();
  EXPECT_EQ(FPlayer.PlayState(), psStop);
}

// However the attempt is given up, and whatever it waits on, giving up is prompt: a thread stuck
// in open(2) is left behind, and the player goes on with the next file.
TEST_F(StalledOpen, GivingUpAPendingOpenNeverWaitsForTheInput) {
  enum class TSource { StalledServer, SilentPipe };
  enum class TWay { Stop, NextOpen, SyncOpen, Destroy };
  const struct {
    TSource source;
    TWay way;
  } cases[] = {{TSource::StalledServer, TWay::Stop},    {TSource::SilentPipe, TWay::Stop},
               {TSource::SilentPipe, TWay::NextOpen},   {TSource::SilentPipe, TWay::SyncOpen},
               {TSource::StalledServer, TWay::Destroy}, {TSource::SilentPipe, TWay::Destroy}};
  const std::string tone = std::string(TW_MEDIA_DIR) + "/tone.wav";
  // SDL is one player's at a time: each case's player takes it over.
  FPlayer.UnloadSDLLib();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(c.source) << ", way " << static_cast<int>(c.way));
    TSilentPipe pipe;
    ASSERT_FALSE(pipe.Path().empty());
    const std::string name = c.source == TSource::SilentPipe ? pipe.Path() : Url();
    auto player = std::make_unique<TRUDuzivu>(nullptr);
    ASSERT_TRUE(player->LoadAVLib("", true)) << player->LastErrMsg();
    player->SetDisableDisplay(true);
    player->SetAudioDriver(adDummy);
    TOpenOutcome outcome;
    ASSERT_TRUE(player->OpenAsync(name, 0, false, outcome.Handler())) << player->LastErrMsg();
    platform::RunMainLoop([] { return false; }, 300);
    ASSERT_TRUE(player->OpenPending());

    TOpenOutcome next;
    const auto start = std::chrono::steady_clock::now();
    switch (c.way) {
      case TWay::Stop: player->Stop(true); break;
      case TWay::NextOpen: ASSERT_TRUE(player->OpenAsync(tone, 0, false, next.Handler())); break;
      case TWay::SyncOpen: EXPECT_TRUE(player->Open(tone)) << player->LastErrMsg(); break;
      case TWay::Destroy: player.reset(); break;
    }
    EXPECT_LT(SecondsSince(start), 1.5);
    if (c.way == TWay::Destroy) {
      EXPECT_EQ(outcome.Calls, 0) << "nothing is reported to a host that destroys its player";
    } else {
      EXPECT_EQ(outcome.Calls, 1);
      EXPECT_EQ(outcome.Opened, std::optional<bool>(false));
      if (c.way == TWay::NextOpen) {
        EXPECT_TRUE(platform::RunMainLoop([&] { return next.Calls > 0; }, 10000));
        EXPECT_EQ(next.Opened, std::optional<bool>(true)) << player->LastErrMsg();
      }
      EXPECT_FALSE(player->OpenPending());
      if (c.way == TWay::NextOpen || c.way == TWay::SyncOpen) {
        EXPECT_TRUE(platform::RunMainLoop([&] { return player->CurrentPTS() > 100000; }, 10000));
      }
      player->Stop(true);
      player.reset();
    }
    // A thread left behind ends once its call returns, and gives the libraries back.
    pipe.Release();
    EXPECT_TRUE(platform::RunMainLoop([] { return FFLoader().Users() == 0; }, 5000)) << FFLoader().Users();
  }
}

// The waiting Open, given up from a call it serves while it waits, does not wait for a pipe
// nobody writes either.
TEST_F(StalledOpen, StopEndsAWaitingOpenOfASilentPipe) {
  TSilentPipe pipe;
  ASSERT_FALSE(pipe.Path().empty());
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    platform::CallInMainThread([this] { FPlayer.Stop(false); });
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FPlayer.Open(pipe.Path()));
  EXPECT_LT(SecondsSince(start), 2.0);
  stopper.join();
  EXPECT_EQ(FPlayer.LastErrMsg(), "connecting/reading canceled");
  pipe.Release();
  EXPECT_TRUE(platform::RunMainLoop([] { return FFLoader().Users() == 0; }, 5000)) << FFLoader().Users();
}
