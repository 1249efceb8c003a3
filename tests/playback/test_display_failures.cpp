// The display cannot make the picture's texture: the playback says so once and ends, instead of
// going on showing nothing.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

using namespace tw;

namespace {

// The player with SDL's texture creation refused.
class TNoTexturePlayer : public TCustomPlayer {
 public:
  TNoTexturePlayer() : TCustomPlayer(nullptr) {}
  void RefuseTextures() {
    FSDL.SDL_CreateTexture = [](SDL_Renderer*, Uint32, int, int, int) -> SDL_Texture* { return nullptr; };
  }
};

}  // namespace

TEST(DisplayFailures, ATextureThatCannotBeMadeEndsThePlaybackOnce) {
  TNoTexturePlayer player;
  ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
  player.SetAudioDriver(adDummy);
  player.RefuseTextures();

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
