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
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "FFUtils/FormatConverter.h"
#include "Platform/MainThread.h"

#if TW_HAVE_X11
#include <X11/Xlib.h>

#include "TestDisplay.h"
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
  TShowMode Show = smNone;    // none: the player's choice
  bool SwitchInHook = false;  // the audio hook switches the audio stream now and then
};

void Wait(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }

class ReentrantGetters : public ::testing::TestWithParam<TScenario> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Player.LoadAVLib("", true)) << Player.LastErrMsg();
    Player.SetAudioDriver(adDummy);
    Player.SetAudioHook(true);
    Player.SetOnAudioHook([this](TObject*, int64_t, uint8_t*, int32_t, int32_t, int32_t) {
      // A hook may even switch the stream it is called for: it only asks.
      if (SwitchInHook && ++HookCalls % 15 == 0) Player.SetAudioStreamIndex(Player.AudioStreamIndex() == 2 ? 3 : 2);
      ++HookCalls;
      // A handler that works on the block for a while before it looks at the player: the
      // teardown then finds the callback inside it.
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
      ReadEverything(Player);
    });
    // The video hooks run on the video thread, which the teardown and the video switches join.
    Player.SetVideoHook(true);
    Player.SetOnVideoHook([this](TObject*, TBitmap*, int64_t, bool& AUpdate) {
      AUpdate = false;
      ReadEverything(Player);
    });
    Player.SetFrameHook(true);
    Player.SetOnFrameHook(FrameHook());
    Player.SetOnState([this](TObject*, TPlayState) { ReadEverything(Player); });
    // Log lines of the player's threads, some written while they hold the player's locks.
    Level = DefaultLogger()->LogLevel();
    DefaultLogger()->SetLogLevel(llDebug);
    DefaultLogger()->SetOnLog([this](TObject*, int32_t, TLogLevel, const std::string&) { ReadEverything(Player); });
    Player.SetOnPosition([this](TObject*, int64_t) { ReadEverything(Player); });
  }
  void TearDown() override {
    DefaultLogger()->SetOnLog(nullptr);
    DefaultLogger()->SetLogLevel(Level);
    Player.SetOnAudioHook(nullptr);
    Player.SetOnVideoHook(nullptr);
    Player.SetOnFrameHook(nullptr);
    Player.SetOnState(nullptr);
    Player.SetOnPosition(nullptr);
    Player.Stop(true);
    Player.UnloadAVLib();
  }
  TFrameHookEvent FrameHook() {
    return [this](TObject*, TAVPicture*, AVPixelFormat, int32_t, int32_t, int64_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      ReadEverything(Player);
    };
  }
  TRUDuzivu Player{nullptr};
  std::atomic<int> HookCalls{0};
  std::atomic<bool> SwitchInHook{false};
  TLogLevel Level = llInfo;
};

}  // namespace

TEST_P(ReentrantGetters, NoStepWaitsForItself) {
  const TScenario& scenario = GetParam();
  Player.SetTriggerEventInMainThread(scenario.TriggerInMainThread);
  Player.SetShowMode(scenario.Show);
  SwitchInHook = scenario.SwitchInHook;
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
        TScenario{"SwitchAudioUnderTheSpectrum", true,
                  [](TCustomPlayer& P) {
                    for (int i = 0; i < 6; ++i) {
                      P.SetAudioStreamIndex(P.AudioStreamIndex() == 2 ? 3 : 2);
                      Wait(15);
                    }
                  },
                  smRDFT},
        TScenario{"SwitchFromTheAudioHook", true, [](TCustomPlayer&) { Wait(300); }, smNone, true},
        // Replacing a hook's handler waits for a call in flight, which may be reading the player.
        TScenario{"ReplaceHookHandlers", false,
                  [](TCustomPlayer& P) {
                    for (int i = 0; i < 6; ++i) {
                      const TFrameHookEvent hook = P.OnFrameHook();
                      P.SetOnFrameHook(nullptr);
                      P.SetOnFrameHook(hook);
                      const TAudioHookEvent audio = P.OnAudioHook();
                      P.SetOnAudioHook(nullptr);
                      P.SetOnAudioHook(audio);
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
  Display* dpy = tw::test::OpenTestDisplay();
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

// CurrentFrame converts into the player's converter on whatever thread asks, while the host may
// change the depth of its bitmaps at any time.
TEST_F(PlayerGetters, BitsPixelChangesWhileAnotherThreadTakesTheFrame) {
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4")) << Player.LastErrMsg();
  Wait(150);
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  // The bitmap is the player's own and changes with the depth: the taker only asks for it.
  std::thread taker([&] {
    while (!done) {
      Player.CurrentFrame();
      ++frames;
    }
  });
  const int32_t depths[] = {24, 16, 8, 32, 15};
  for (int i = 0; i < 200; ++i) {
    Player.SetVideoHookBitsPixel(depths[i % 5]);
    const int32_t got = Player.VideoHookBitsPixel();
    EXPECT_EQ(got, depths[i % 5] == 15 ? 16 : depths[i % 5]);
    if (i % 20 == 0) Wait(1);
  }
  done = true;
  taker.join();
  EXPECT_GT(frames.load(), 0);
  const TBitmap& bitmap = Player.CurrentFrame();
  EXPECT_EQ(bitmap.Width, 160);
  EXPECT_EQ(bitmap.Height, 120);
  EXPECT_EQ(bitmap.BitsPixel, 16);
  EXPECT_THROW(Player.SetVideoHookBitsPixel(12), std::invalid_argument);
  EXPECT_EQ(Player.VideoHookBitsPixel(), 16);
}

// A seek while paused shows the first picture after it, every time: the refresh must not take
// that picture for one from before the seek.
TEST_F(PlayerGetters, EveryPausedSeekShowsItsPicture) {
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4", 0, true)) << Player.LastErrMsg();
  Wait(200);
  ASSERT_TRUE(Player.Paused());
  const int64_t targets[] = {2500000, 500000, 3500000, 1500000};
  for (int i = 0; i < 24; ++i) {
    const int64_t target = targets[i % 4];
    Player.Seek(target, {}, true);
    int64_t shown = -1;
    for (int wait = 0; wait < 100; ++wait) {
      Player.CurrentFrame(shown);
      if (shown / 1000000 == target / 1000000) break;
      Wait(5);
    }
    EXPECT_EQ(shown / 1000000, target / 1000000) << "seek " << i << " to " << target << " shows " << shown;
  }
  EXPECT_TRUE(Player.Paused());
}

// Each arrival at the play-time limit with looping seeks back once.
TEST_F(PlayerGetters, LoopingSeeksOncePerLoopPoint) {
  std::mutex lock;
  int seeks = 0;
  std::vector<int64_t> positions;
  const TLogLevel level = DefaultLogger()->LogLevel();
  DefaultLogger()->SetLogLevel(llDebug);
  DefaultLogger()->SetOnLog([&](TObject*, int32_t, TLogLevel, const std::string& AMsg) {
    std::lock_guard<std::mutex> guard(lock);
    if (AMsg.rfind("seeking to ", 0) == 0) ++seeks;
  });
  Player.SetOnPosition([&](TObject*, int64_t APTS) {
    std::lock_guard<std::mutex> guard(lock);
    positions.push_back(APTS);
  });
  Player.SetPlayTime(600000);
  Player.SetRepeatType(rtLoop);
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4")) << Player.LastErrMsg();
  Wait(2100);
  Player.Stop(true);
  DefaultLogger()->SetOnLog(nullptr);
  DefaultLogger()->SetLogLevel(level);
  Player.SetOnPosition(nullptr);
  std::lock_guard<std::mutex> guard(lock);
  int loops = 0;
  for (size_t i = 1; i < positions.size(); ++i)
    if (positions[i] + 300000 < positions[i - 1]) ++loops;
  EXPECT_GE(loops, 2) << "the playback did not loop";
  // A loop point reached just before the stop may have its seek without a position after it.
  EXPECT_GE(seeks, loops);
  EXPECT_LE(seeks, loops + 1) << seeks << " seeks at " << loops << " loop points";
}
