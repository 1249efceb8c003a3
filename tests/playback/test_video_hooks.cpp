// The video and frame hooks through the real player: what the handlers get, what their changes
// do to the picture on screen, and what happens when they fail or are replaced while they run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "FFUtils/FormatConverter.h"
#include "Platform/MainThread.h"

using namespace tw;

namespace {

// 1 s of 160x120 lossless pictures whose time stamps start at 1.4 s.
std::string Clip() { return std::string(TW_MEDIA_DIR) + "/late-start.mkv"; }

void Wait(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }

bool HaveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// A player with the dummy sound driver, the libraries loaded, and the log lines kept.
class HookedPlayer {
 public:
  HookedPlayer() {
    Player.SetAudioDriver(adDummy);
    Player.SetOnState([this](TObject*, TPlayState AState) {
      std::lock_guard<std::mutex> guard(FLock);
      FStates.push_back(AState);
    });
  }
  ~HookedPlayer() {
    Player.SetOnVideoHook(nullptr);
    Player.SetOnFrameHook(nullptr);
    Player.SetOnState(nullptr);
    Player.Stop(true);
    if (FLogging) {
      DefaultLogger()->SetOnLog(nullptr);
      DefaultLogger()->SetLogLevel(FLevel);
    }
    Player.UnloadAVLib();
  }

  // One player at a time has the libraries loaded in a process.
  bool Load() {
    FLogging = true;
    FLevel = DefaultLogger()->LogLevel();
    DefaultLogger()->SetLogLevel(llInfo);
    DefaultLogger()->SetOnLog([this](TObject*, int32_t, TLogLevel ALevel, const std::string& AMsg) {
      std::lock_guard<std::mutex> guard(FLock);
      if (ALevel <= llError) FErrors.push_back(AMsg);
    });
    return Player.LoadAVLib("", true);
  }

  bool Reached(TPlayState AState) {
    std::lock_guard<std::mutex> guard(FLock);
    for (const TPlayState s : FStates)
      if (s == AState) return true;
    return false;
  }
  bool WaitFor(TPlayState AState, int ATimeoutMs) {
    return platform::RunMainLoop([&] { return Reached(AState); }, ATimeoutMs);
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> guard(FLock);
    return FErrors;
  }

  // Opens the clip paused and returns its first picture as CurrentFrame gives it.
  TBitmap FirstPicture() {
    if (!Player.Open(Clip(), 0, true)) {
      ADD_FAILURE() << Player.LastErrMsg();
      return {};
    }
    if (!WaitFor(psPause, 5000)) ADD_FAILURE() << "the first picture was never shown";
    return Player.CurrentFrame();
  }

  TRUDuzivu Player{nullptr};

 private:
  std::mutex FLock;
  std::vector<TPlayState> FStates;
  std::vector<std::string> FErrors;
  TLogLevel FLevel = llInfo;
  bool FLogging = false;
};

TBitmap PlainFirstPicture() {
  HookedPlayer p;
  if (!p.Load()) return {};
  return p.FirstPicture();
}

// 32-bit pixels: blue, green, red, alpha.
const uint8_t* Pixel(const TBitmap& ABitmap, int AX, int AY) { return ABitmap.ScanLine(AY) + 4 * AX; }

class VideoHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display";
    Plain = PlainFirstPicture();
    ASSERT_EQ(Plain.Width, 160);
    ASSERT_EQ(Plain.Height, 120);
    ASSERT_TRUE(P.Load()) << P.Player.LastErrMsg();
  }
  TBitmap Plain;
  HookedPlayer P;
};

// Two runs of their own, one after the other.
bool SkipWithoutDisplay() { return !HaveDisplay(); }

}  // namespace

TEST_F(VideoHooks, VideoHookThatDeclinesTheUpdateLeavesThePictureAsDecoded) {
  P.Player.SetVideoHook(true);
  std::atomic<int> calls{0};
  P.Player.SetOnVideoHook([&](TObject*, TBitmap* ABitmap, int64_t, bool& AUpdate) {
    ++calls;
    std::memset(ABitmap->Pixels.data(), 0, ABitmap->Pixels.size());  // drawn, then thrown away
    AUpdate = false;
  });
  const TBitmap hooked = P.FirstPicture();
  EXPECT_GT(calls.load(), 0);
  ASSERT_EQ(hooked.Pixels.size(), Plain.Pixels.size());
  EXPECT_TRUE(hooked.Pixels == Plain.Pixels) << "the picture changed although the hook declined the update";
}

TEST_F(VideoHooks, VideoHookDrawingReplacesThePicture) {
  P.Player.SetVideoHook(true);
  P.Player.SetOnVideoHook([](TObject*, TBitmap* ABitmap, int64_t, bool&) {
    ASSERT_EQ(ABitmap->BitsPixel, 32);
    // A white square at the top left, drawn straight into the pixel memory as a host would.
    for (int y = 0; y < 16; ++y) std::memset(ABitmap->ScanLine(y), 255, 16 * 4);
  });
  const TBitmap hooked = P.FirstPicture();
  ASSERT_EQ(hooked.Width, 160);
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{8, 8}, std::pair{13, 13}})
    for (int c = 0; c < 3; ++c) EXPECT_GE(Pixel(hooked, x, y)[c], 235) << x << "," << y;
  // Away from the square the picture survives the round trip through RGB, give or take the
  // conversion's rounding.
  for (const auto& [x, y] : {std::pair{80, 60}, std::pair{150, 110}, std::pair{40, 100}})
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Pixel(hooked, x, y)[c], Pixel(Plain, x, y)[c], 12) << x << "," << y;
}

TEST_F(VideoHooks, FrameHookWritesThePlanesThatAreShown) {
  P.Player.SetFrameHook(true);
  P.Player.SetOnFrameHook([](TObject*, TAVPicture* APicture, AVPixelFormat AFormat, int32_t AWidth, int32_t AHeight,
                             int64_t) {
    ASSERT_EQ(AFormat, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(AWidth, 160);
    ASSERT_EQ(AHeight, 120);
    // A white 20x20 box at (40, 30): luma 235, neutral chroma.
    for (int y = 30; y < 50; ++y) std::memset(APicture->data[0] + y * APicture->linesize[0] + 40, 235, 20);
    for (int y = 15; y < 25; ++y) {
      std::memset(APicture->data[1] + y * APicture->linesize[1] + 20, 128, 10);
      std::memset(APicture->data[2] + y * APicture->linesize[2] + 20, 128, 10);
    }
  });
  const TBitmap hooked = P.FirstPicture();
  ASSERT_EQ(hooked.Width, 160);
  for (int c = 0; c < 3; ++c) EXPECT_GE(Pixel(hooked, 50, 40)[c], 250);
  // Far from the box nothing changed at all.
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{120, 100}, std::pair{100, 40}})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Pixel(hooked, x, y)[c], Pixel(Plain, x, y)[c]) << x << "," << y;
}

// The hooks get the picture as it is shown: upside down with VerticalFlip, and timed from the
// start of the input (the clip's time stamps start at 1.4 s).
TEST(VideoHookRuns, HooksSeeTheFlippedPictureAndTimesFromTheStart) {
  if (SkipWithoutDisplay()) GTEST_SKIP() << "no X display";
  struct TSeen {
    std::mutex Lock;
    std::vector<uint8_t> FirstRow;
    std::vector<uint8_t> LastRow;
    int64_t FirstPts = -1;
  };
  auto run = [](bool AFlip, TSeen& ASeen) {
    HookedPlayer p;
    ASSERT_TRUE(p.Load());
    p.Player.SetVerticalFlip(AFlip);
    p.Player.SetFrameHook(true);
    p.Player.SetOnFrameHook([&ASeen](TObject*, TAVPicture* APicture, AVPixelFormat, int32_t AWidth, int32_t AHeight,
                                     int64_t APTS) {
      std::lock_guard<std::mutex> guard(ASeen.Lock);
      if (ASeen.FirstPts >= 0) return;
      ASeen.FirstPts = APTS;
      const uint8_t* first = APicture->data[0];
      const uint8_t* last = APicture->data[0] + (AHeight - 1) * APicture->linesize[0];
      ASeen.FirstRow.assign(first, first + AWidth);
      ASeen.LastRow.assign(last, last + AWidth);
    });
    p.FirstPicture();
  };
  TSeen upright;
  TSeen flipped;
  run(false, upright);
  run(true, flipped);
  ASSERT_FALSE(upright.FirstRow.empty());
  ASSERT_FALSE(flipped.FirstRow.empty());
  EXPECT_NE(upright.FirstRow, upright.LastRow) << "the clip's first and last rows should differ";
  EXPECT_EQ(flipped.FirstRow, upright.LastRow);
  EXPECT_EQ(flipped.LastRow, upright.FirstRow);
  EXPECT_GE(upright.FirstPts, 0);
  EXPECT_LT(upright.FirstPts, 100000) << "the time of the first picture is not counted from the start";
}

TEST_F(VideoHooks, ExceptionsInTheHooksAreLoggedAndPlaybackGoesOn) {
  P.Player.SetVideoHook(true);
  P.Player.SetFrameHook(true);
  std::atomic<int> videoCalls{0};
  std::atomic<int> frameCalls{0};
  P.Player.SetOnVideoHook([&](TObject*, TBitmap*, int64_t, bool&) {
    ++videoCalls;
    throw std::runtime_error("video boom");
  });
  P.Player.SetOnFrameHook([&](TObject*, TAVPicture*, AVPixelFormat, int32_t, int32_t, int64_t) {
    ++frameCalls;
    throw std::runtime_error("frame boom");
  });
  ASSERT_TRUE(P.Player.Open(Clip())) << P.Player.LastErrMsg();
  EXPECT_TRUE(P.WaitFor(psEnd, 8000)) << "the playback did not reach its end";
  EXPECT_GT(videoCalls.load(), 10);
  EXPECT_GT(frameCalls.load(), 10);
  Wait(50);
  const auto errors = P.Errors();
  auto has = [&errors](const std::string& ALine) {
    for (const auto& e : errors)
      if (e == ALine) return true;
    return false;
  };
  EXPECT_TRUE(has("Error occurs OnVideoHook: video boom"));
  EXPECT_TRUE(has("Error occurs OnFrameHook: frame boom"));
}

TEST_F(VideoHooks, BitsPixelChoosesTheHooksBitmap) {
  EXPECT_THROW(
      {
        try {
          P.Player.SetVideoHookBitsPixel(12);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Invalid BitsPixel 12");
          throw;
        }
      },
      std::invalid_argument);
  P.Player.SetVideoHookBitsPixel(24);
  std::atomic<int> bits{0};
  std::atomic<int> rowBytes{0};
  P.Player.SetVideoHook(true);
  P.Player.SetOnVideoHook([&](TObject*, TBitmap* ABitmap, int64_t, bool&) {
    bits = ABitmap->BitsPixel;
    rowBytes = ABitmap->RowBytes();
  });
  P.FirstPicture();
  EXPECT_EQ(bits.load(), 24);
  EXPECT_EQ(rowBytes.load(), 160 * 3);
}

// Replacing a handler returns only after a call of the old one has ended: the application may
// then free what the old handler used. A handler may also set the depth of its own bitmaps.
TEST_F(VideoHooks, ReplacingAHandlerWaitsForTheCallInFlight) {
  std::atomic<bool> inside{false};
  std::atomic<bool> entered{false};
  P.Player.SetVideoHook(true);
  P.Player.SetOnVideoHook([&](TObject* ASender, TBitmap*, int64_t, bool& AUpdate) {
    inside = true;
    entered = true;
    static_cast<TCustomPlayer*>(ASender)->SetVideoHookBitsPixel(32);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    AUpdate = false;
    inside = false;
  });
  ASSERT_TRUE(P.Player.Open(Clip())) << P.Player.LastErrMsg();
  ASSERT_TRUE(platform::RunMainLoop([&] { return entered.load(); }, 5000)) << "the hook never ran";
  while (!inside) std::this_thread::yield();
  P.Player.SetOnVideoHook(nullptr);
  EXPECT_FALSE(inside.load()) << "the handler was still running after it was replaced";
}
