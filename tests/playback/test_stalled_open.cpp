// An Open that waits on a network source which never answers: Stop cancels it, and a read
// time-out ends it by itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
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
