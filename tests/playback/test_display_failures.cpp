// The display cannot make the picture's texture: the playback says so once and ends, instead of
// going on showing nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

using namespace tw;

namespace {

// The player with SDL's texture creation refused, and the window's own pixels too if asked.
class TNoTexturePlayer : public TCustomPlayer {
 public:
  TNoTexturePlayer() : TCustomPlayer(nullptr) {}
  void RefuseTextures() {
    FSDL.SDL_CreateTexture = [](SDL_Renderer*, Uint32, int, int, int) -> SDL_Texture* { return nullptr; };
  }
  void RefuseWindowSurfaces() {
    FSDL.SDL_GetWindowSurface = [](SDL_Window*) -> SDL_Surface* { return nullptr; };
  }
};

struct TFailureCase {
  const char* Name;
  TVideoOutput Output;
  bool NoWindowSurface;
};

}  // namespace

class TextureFailure : public ::testing::TestWithParam<TFailureCase> {};

// Textures are what SDL's renderer shows pictures with; without the window's own pixels the
// renderer takes over and meets the same failure.
TEST_P(TextureFailure, ATextureThatCannotBeMadeEndsThePlaybackOnce) {
  const TFailureCase& c = GetParam();
  TNoTexturePlayer player;
  ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
  player.SetAudioDriver(adDummy);
  player.SetVideoOutput(c.Output);
  // SDL's own software renderer, drawing into a plain window framebuffer: OpenGL, which SDL
  // would pick under Xvfb for either, keeps allocations of the GL library for the life of the
  // process, which the leak check counts.
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  player.RefuseTextures();
  if (c.NoWindowSurface) player.RefuseWindowSurfaces();

  std::mutex lock;
  int fatal = 0;
  DefaultLogger()->SetOnLog([&](TObject*, int32_t, TLogLevel ALevel, const std::string& AMsg) {
    std::lock_guard<std::mutex> guard(lock);
    if (ALevel == llFatal && AMsg.rfind("SDL_CreateYUVOverlay() error", 0) == 0) ++fatal;
  });
  bool stopped = false;
  player.SetOnState([&](TObject*, TPlayState AState) {
    if (AState == psStop) stopped = true;
  });

  ASSERT_TRUE(player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4")) << player.LastErrMsg();
  platform::RunMainLoop([&] { return stopped; }, 3000);
  EXPECT_TRUE(stopped) << "the playback went on without pictures";
  player.Stop(true);
  platform::ProcessMainThreadCalls();
  DefaultLogger()->SetOnLog(nullptr);
  player.SetOnState(nullptr);
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(fatal, 1);
  }
  EXPECT_EQ(player.LastErrMsg().rfind("SDL_CreateYUVOverlay() error", 0), 0u) << player.LastErrMsg();
  EXPECT_EQ(player.PlayState(), psStop);
  player.UnloadAVLib();
}

INSTANTIATE_TEST_SUITE_P(Outputs, TextureFailure,
                         ::testing::Values(TFailureCase{"Renderer", voRenderer, false},
                                           TFailureCase{"SurfaceMissing", voSurface, true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Pictures written straight into the window need no texture: the playback runs to its end.
TEST(DisplayFailures, TheWindowsOwnPixelsNeedNoTexture) {
  TNoTexturePlayer player;
  ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
  player.SetAudioDriver(adDummy);
  player.SetVideoOutput(voSurface);
  player.RefuseTextures();
  bool ended = false;
  player.SetOnState([&](TObject*, TPlayState AState) {
    if (AState == psEnd) ended = true;
  });
  ASSERT_TRUE(player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4")) << player.LastErrMsg();
  platform::RunMainLoop([&] { return ended; }, 10000);
  EXPECT_TRUE(ended);
  const auto stats = player.DisplayStatistics();
  EXPECT_GT(stats.Shown, 0);
  EXPECT_GT(player.LastShownPicture().Count, 0);
  EXPECT_EQ(player.LastErrMsg().find("SDL_CreateYUVOverlay"), std::string::npos) << player.LastErrMsg();
  player.Stop(true);
  platform::ProcessMainThreadCalls();
  player.SetOnState(nullptr);
  player.UnloadAVLib();
}

// Picture and sound start together: no sound is taken from the file before the first picture is
// on screen (a clock running ahead of a filling decoder would drop the first pictures).
TEST(DisplayFailures, TheSoundWaitsForTheFirstPicture) {
  TNoTexturePlayer player;
  ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
  player.SetAudioDriver(adDummy);
  player.SetAudioHook(true);
  std::atomic<int64_t> firstSoundUs{0};
  player.SetOnAudioHook([&](TObject*, int64_t, uint8_t*, int32_t, int32_t, int32_t) {
    int64_t none = 0;
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    firstSoundUs.compare_exchange_strong(none, now);
  });
  ASSERT_TRUE(player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4")) << player.LastErrMsg();
  // Pictures come 40 ms apart: looking every few milliseconds sees the first one.
  TCustomPlayer::TShownPicture first;
  platform::RunMainLoop(
      [&] {
        if (first.Count == 0) first = player.LastShownPicture();
        return firstSoundUs.load() != 0 && first.Count > 0;
      },
      5000);
  player.Stop(true);
  platform::ProcessMainThreadCalls();
  player.SetOnAudioHook(nullptr);
  ASSERT_EQ(first.Count, 1) << "the first picture was not seen";
  ASSERT_NE(firstSoundUs.load(), 0) << "no sound";
  EXPECT_GE(firstSoundUs.load(), first.PresentedAtUs) << "sound started "
                                                      << (first.PresentedAtUs - firstSoundUs.load()) / 1000
                                                      << " ms before the first picture";
  player.UnloadAVLib();
}
