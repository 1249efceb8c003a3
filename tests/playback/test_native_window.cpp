// A playback drawing into a window that belongs to the host (an X11 window of the test's own),
// and following the host's resize.
#include <gtest/gtest.h>

#ifdef TW_HAVE_X11
#include <string>

#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "HostWindow.h"

using namespace tw;
using tw::test::TPixel;

namespace {

class NativeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Host.Open(320, 240)) GTEST_SKIP() << "no X display reachable (DISPLAY is unset or refused); run under xvfb-run";
    Dpy = Host.Dpy();
    Win = Host.Win();
    ASSERT_TRUE(Player.LoadAVLib("", true)) << Player.LastErrMsg();
    Player.SetAudioDriver(adDummy);
  }
  void TearDown() override {
    Player.Stop(true);
    Player.UnloadAVLib();
  }
  TPixel PixelAt(int AX, int AY) { return Host.PixelAt(AX, AY); }
  template <typename TPred>
  bool WaitUntil(TPred APred, int AMs = 4000) {
    return tw::test::WaitUntil(APred, AMs);
  }

  tw::test::THostWindow Host;
  Display* Dpy = nullptr;
  Window Win = 0;
  TRUDuzivu Player{nullptr};
};

bool IsRed(const TPixel& p) { return p.R > 200 && p.G < 60 && p.B < 60; }
bool IsBackground(const TPixel& p) { return p.R == 0x20 && p.G == 0x40 && p.B == 0x60; }

}  // namespace

TEST_F(NativeWindow, DrawsIntoTheHostsWindowAndFollowsItsResize) {
  Player.SetBackColor(0x604020);  // 0x00BBGGRR: RGB 20 40 60
  Player.SetAspectRatio(1.0f);    // a square picture: bands left and right
  const std::string media = std::string(TW_MEDIA_DIR) + "/colors.mp4";
  ASSERT_TRUE(Player.Open(media, static_cast<TWindowHandle>(Win), true)) << Player.LastErrMsg();
  EXPECT_TRUE(WaitUntil([&] { return IsRed(PixelAt(160, 120)); }))
      << PixelAt(160, 120).R << "," << PixelAt(160, 120).G;
  EXPECT_TRUE(IsBackground(PixelAt(10, 120)));
  EXPECT_TRUE(IsBackground(PixelAt(310, 120)));
  TRect shown = Player.DisplayToActualRect(TRect{40, 0, 280, 240});
  EXPECT_EQ(shown.right - shown.left, 160) << "the drawn 240 pixels are the picture's 160";

  // The host makes its window wider and tells the player.
  XResizeWindow(Dpy, Win, 480, 240);
  XSync(Dpy, False);
  Player.ScreenResized(480, 240);
  EXPECT_TRUE(WaitUntil([&] { return IsRed(PixelAt(240, 120)) && IsBackground(PixelAt(100, 120)); }));
  EXPECT_TRUE(IsRed(PixelAt(240, 120)));
  EXPECT_TRUE(IsBackground(PixelAt(100, 120))) << "the picture is centred in the new width";
  EXPECT_TRUE(IsRed(PixelAt(130, 120)));
}
// Showing nothing (ShowMode none) while a file plays clears what was shown, and the picture
// comes back with the video mode.
TEST_F(NativeWindow, ShowModeNoneShowsTheBackground) {
  Player.SetBackColor(0x604020);
  const std::string media = std::string(TW_MEDIA_DIR) + "/colors.mp4";
  ASSERT_TRUE(Player.Open(media, static_cast<TWindowHandle>(Win), true)) << Player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return IsRed(PixelAt(160, 120)); }));
  Player.SetShowMode(smNone);
  EXPECT_TRUE(WaitUntil([&] { return IsBackground(PixelAt(160, 120)); }))
      << PixelAt(160, 120).R << "," << PixelAt(160, 120).G << "," << PixelAt(160, 120).B;
  Player.SetShowMode(smVideo);
  EXPECT_TRUE(WaitUntil([&] { return IsRed(PixelAt(160, 120)); }));
}
#endif
