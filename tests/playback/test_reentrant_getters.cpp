// Handlers that read the player while it tears a playback down, switches streams or seeks.
// The audio hook runs inside SDL's audio callback, which closing the device waits for; OnState
// runs on the main thread or, without TriggerEventInMainThread, on the event thread. Any of them
// may call the player's getters without the player waiting on itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "FFLoad/FFLoad.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

#if TW_HAVE_X11
#include <X11/Xlib.h>
#endif

using namespace tw;

namespace {

// Ends the test program when a step does not finish in time: a deadlock never returns, and a
// hung test would only tell that it timed out.
class TWatchdog {
 public:
  TWatchdog() : FThread([this] { Run(); }) {}
  ~TWatchdog() {
    FDone = true;
    FThread.join();
  }
  // Names the step that runs now and gives it ASeconds.
  void Step(const std::string& AName, int ASeconds = 15) {
    std::lock_guard<std::mutex> guard(FLock);
    FStep = AName;
    FDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(ASeconds);
  }

 private:
  void Run() {
    while (!FDone) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::mutex> guard(FLock);
      if (!FStep.empty() && std::chrono::steady_clock::now() > FDeadline) {
        std::fprintf(stderr, "DEADLOCK: \"%s\" did not finish in time\n", FStep.c_str());
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  }
  std::mutex FLock;
  std::string FStep;
  std::chrono::steady_clock::time_point FDeadline;
  std::atomic<bool> FDone{false};
  std::thread FThread;
};

// Every public getter that looks at the running playback.
void ReadEverything(TCustomPlayer& APlayer) {
  int64_t sink = 0;
  sink += APlayer.AudioStreamIndex();
  sink += APlayer.VideoStreamIndex();
  sink += APlayer.SubtitleStreamIndex();
  sink += APlayer.Paused();
  sink += APlayer.QueueSize();
  sink += APlayer.PlayState();
  sink += APlayer.CurrentPTS();
  sink += APlayer.Seeking();
  sink += static_cast<int64_t>(APlayer.DisplayStatistics().Shown);
  sink += APlayer.DisplayToActualRect(TRect{0, 0, 10, 10}).right;
  sink += APlayer.VideoHookBitsPixel();
  static std::atomic<int64_t> gSink{0};
  gSink += sink;
}

struct TScenario {
  const char* Name;
  bool TriggerInMainThread;
  // What the main thread does to the playing file.
  std::function<void(TCustomPlayer&)> Act;
};

void Wait(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }

class ReentrantGetters : public ::testing::TestWithParam<TScenario> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Player.LoadAVLib("", true)) << Player.LastErrMsg();
    Player.SetAudioDriver(adDummy);
    Player.SetAudioHook(true);
    Player.SetOnAudioHook([this](TObject*, int64_t, uint8_t*, int32_t, int32_t, int32_t) {
      ++HookCalls;
      // A handler that works on the block for a while before it looks at the player: the
      // teardown then finds the callback inside it.
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
      ReadEverything(Player);
    });
    Player.SetOnState([this](TObject*, TPlayState) { ReadEverything(Player); });
    Player.SetOnPosition([this](TObject*, int64_t) { ReadEverything(Player); });
  }
  void TearDown() override {
    Player.SetOnAudioHook(nullptr);
    Player.SetOnState(nullptr);
    Player.SetOnPosition(nullptr);
    Player.Stop(true);
    Player.UnloadAVLib();
  }
  TRUDuzivu Player{nullptr};
  std::atomic<int> HookCalls{0};
};

}  // namespace

TEST_P(ReentrantGetters, NoStepWaitsForItself) {
  const TScenario& scenario = GetParam();
  Player.SetTriggerEventInMainThread(scenario.TriggerInMainThread);
  TWatchdog watchdog;
  for (int round = 0; round < 8; ++round) {
    watchdog.Step(std::string(scenario.Name) + ": open, round " + std::to_string(round));
    ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/two-streams.mkv")) << Player.LastErrMsg();
    Wait(150 + 20 * round);
    watchdog.Step(std::string(scenario.Name) + ": act, round " + std::to_string(round));
    scenario.Act(Player);
    watchdog.Step(std::string(scenario.Name) + ": Stop(true), round " + std::to_string(round));
    Player.Stop(true);
    EXPECT_EQ(Player.PlayState(), psStop);
  }
  EXPECT_GT(HookCalls.load(), 0) << "the audio hook never ran";
}

INSTANTIATE_TEST_SUITE_P(
    DuringTeardownSwitchesAndSeeks, ReentrantGetters,
    ::testing::Values(
        TScenario{"Stop", true, [](TCustomPlayer&) {}},
        TScenario{"StopEventThreadHandlers", false, [](TCustomPlayer&) {}},
        TScenario{"SwitchAudio", true,
                  [](TCustomPlayer& P) {
                    for (int i = 0; i < 4; ++i) {
                      P.SetAudioStreamIndex(P.AudioStreamIndex() == 2 ? 3 : 2);
                      Wait(30);
                    }
                  }},
        TScenario{"SwitchVideo", false,
                  [](TCustomPlayer& P) {
                    for (int i = 0; i < 4; ++i) {
                      P.SetVideoStreamIndex(P.VideoStreamIndex() == 0 ? 1 : 0);
                      Wait(30);
                    }
                  }},
        TScenario{"Seeks", true,
                  [](TCustomPlayer& P) {
                    for (int i = 0; i < 4; ++i) {
                      P.Seek(int64_t{(i % 3) * 1500000}, {}, i % 2 == 0);
                      Wait(20);
                    }
                  }},
        TScenario{"PauseAndStep", false,
                  [](TCustomPlayer& P) {
                    P.Pause();
                    P.StepToNextFrame();
                    Wait(40);
                    P.Resume();
                  }}),
    [](const ::testing::TestParamInfo<TScenario>& AInfo) { return std::string(AInfo.param.Name); });

namespace {

class PlayerGetters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Player.LoadAVLib("", true)) << Player.LastErrMsg();
    Player.SetAudioDriver(adDummy);
  }
  void TearDown() override {
    Player.Stop(true);
    Player.UnloadAVLib();
  }
  TRUDuzivu Player{nullptr};
};

}  // namespace

TEST_F(PlayerGetters, PausedAndQueueSizeFollowThePlayback) {
  EXPECT_TRUE(Player.Paused());
  EXPECT_EQ(Player.QueueSize(), -1);
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/two-streams.mkv")) << Player.LastErrMsg();
  Wait(200);
  EXPECT_FALSE(Player.Paused());
  bool queued = false;
  for (int i = 0; i < 20 && !queued; ++i, Wait(10)) {
    const int32_t size = Player.QueueSize();
    EXPECT_GE(size, 0);
    queued = size > 0;
  }
  EXPECT_TRUE(queued) << "the packet queues never held anything";
  Player.Pause();
  EXPECT_TRUE(Player.Paused());
  Player.Resume();
  EXPECT_FALSE(Player.Paused());
  Player.TogglePause();
  EXPECT_TRUE(Player.Paused());
  Player.Stop(true);
  EXPECT_TRUE(Player.Paused());
  EXPECT_EQ(Player.QueueSize(), -1);
}

// The streams of two-streams.mkv: 0 and 1 video, 2 and 3 audio.
struct TSwitchCase {
  const char* Name;
  AVMediaType Type;
  int32_t Index;
  int32_t Expected;       // the open stream of that type afterwards
  const char* Message;    // LastErrMsg afterwards ("" for none)
};

class StreamSwitch : public PlayerGetters, public ::testing::WithParamInterface<TSwitchCase> {};

TEST_P(StreamSwitch, IsCheckedAndCarriedOutByTheInputThread) {
  const TSwitchCase& c = GetParam();
  TWatchdog watchdog;
  watchdog.Step(c.Name);
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/two-streams.mkv")) << Player.LastErrMsg();
  Wait(100);
  ASSERT_EQ(Player.VideoStreamIndex(), 0);
  ASSERT_EQ(Player.AudioStreamIndex(), 2);
  switch (c.Type) {
    case AVMEDIA_TYPE_VIDEO:
      Player.SetVideoStreamIndex(c.Index);
      EXPECT_EQ(Player.VideoStreamIndex(), c.Expected);
      break;
    case AVMEDIA_TYPE_AUDIO:
      Player.SetAudioStreamIndex(c.Index);
      EXPECT_EQ(Player.AudioStreamIndex(), c.Expected);
      break;
    default:
      Player.SetSubtitleStreamIndex(c.Index);
      EXPECT_EQ(Player.SubtitleStreamIndex(), c.Expected);
      break;
  }
  EXPECT_EQ(Player.LastErrMsg(), c.Message);
  // The playback goes on after a switch or a refusal.
  Wait(200);
  EXPECT_EQ(Player.PlayState(), psPlay);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, StreamSwitch,
    ::testing::Values(TSwitchCase{"AudioToTheOther", AVMEDIA_TYPE_AUDIO, 3, 3, ""},
                      TSwitchCase{"VideoToTheOther", AVMEDIA_TYPE_VIDEO, 1, 1, ""},
                      TSwitchCase{"AudioToAVideoStream", AVMEDIA_TYPE_AUDIO, 0, 2, "the stream type is not matched."},
                      TSwitchCase{"AudioPastTheEnd", AVMEDIA_TYPE_AUDIO, 9, 2, "the stream index is invalid."},
                      TSwitchCase{"VideoNegative", AVMEDIA_TYPE_VIDEO, -1, 0, "the stream index is invalid."},
                      TSwitchCase{"SubtitleWithoutOne", AVMEDIA_TYPE_SUBTITLE, 2, -1,
                                  "the stream type is not matched."}),
    [](const ::testing::TestParamInfo<TSwitchCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(PlayerGetters, OnlyASuccessfulOpenSetsTheScreenHandle) {
#if TW_HAVE_X11
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) GTEST_SKIP() << "no X display";
  const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 160, 120, 0, 0, 0);
  XMapWindow(dpy, host);
  XSync(dpy, False);
  // A host window, and a file that is no media: the failed Open leaves the handle alone.
  EXPECT_FALSE(Player.Open(std::string(TW_MEDIA_DIR) + "/random.bin", host));
  EXPECT_EQ(Player.ScreenHandle(), 0u);
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/two-streams.mkv", host)) << Player.LastErrMsg();
  EXPECT_EQ(Player.ScreenHandle(), host);
  Player.Stop(true);
  XDestroyWindow(dpy, host);
  XCloseDisplay(dpy);
#else
  GTEST_SKIP() << "built without X11";
#endif
}
