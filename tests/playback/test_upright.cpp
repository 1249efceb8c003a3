// Clips stored turned or mirrored (a display matrix, or an old "rotate" tag) play upright: the
// snapshot of the picture on screen has the upright size and the red box of the stored top left
// corner where the upright picture has it, and the window opens at the upright size.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "FFUtils/BitmapFile.h"
#include "FFUtils/FormatConverter.h"
#include "PlayerRun.h"

#ifdef TW_HAVE_X11
#include <memory>

#include "WindowSession.h"
#endif

using namespace tw;
using namespace tw::test;

namespace {

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

struct TUprightCase {
  const char* File;
  int Width;  // upright
  int Height;
  const char* Box;  // the corner with the red box
};

void PrintTo(const TUprightCase& ACase, std::ostream* AOut) { *AOut << ACase.File; }

// The corner of a 24- or 32-bit bitmap whose pixel, a tenth of the way in, is red.
std::string RedCorners(const TBitmap& ABitmap) {
  static const char* const kNames[] = {"top left", "top right", "bottom left", "bottom right"};
  const int xs[2] = {ABitmap.Width / 10, ABitmap.Width - 1 - ABitmap.Width / 10};
  const int ys[2] = {ABitmap.Height / 10, ABitmap.Height - 1 - ABitmap.Height / 10};
  std::string corners;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = ABitmap.ScanLine(ys[i / 2]) + xs[i % 2] * (ABitmap.BitsPixel / 8);
    if (p[2] > 160 && p[1] < 96 && p[0] < 96) corners += std::string(corners.empty() ? "" : ", ") + kNames[i];
  }
  return corners;
}

std::string CaseName(const ::testing::TestParamInfo<TUprightCase>& AInfo) {
  std::string name = AInfo.param.File;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

const TUprightCase kCases[] = {
    {"turned-0.mp4", 160, 90, "top left"},      {"turned-90.mp4", 90, 160, "top right"},
    {"turned-180.mp4", 160, 90, "bottom right"}, {"turned-270.mp4", 90, 160, "bottom left"},
    {"turned-mirror.mp4", 160, 90, "top right"}, {"turned-tag-90.mkv", 90, 160, "top right"},
};

class UprightSnapshot : public ::testing::TestWithParam<TUprightCase> {};

}  // namespace

TEST_P(UprightSnapshot, ShowsThePictureUpright) {
  const TUprightCase& c = GetParam();
  const std::string file = testing::TempDir() + "tw-upright-" + CaseName({c, 0}) + ".bmp";
  std::remove(file.c_str());
  const TPlayerRun run = RunPlayer({"--audio-driver", "dummy", "--paused", "--commands",
                                    "0.5 snapshot " + file + "; 0.6 stop", Media(c.File)});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  TBitmap bitmap;
  std::string error;
  ASSERT_TRUE(LoadBitmapFile(file, bitmap, error)) << error << "\n" << run.Dump();
  EXPECT_EQ(bitmap.Width, c.Width);
  EXPECT_EQ(bitmap.Height, c.Height);
  EXPECT_EQ(RedCorners(bitmap), c.Box);
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Clips, UprightSnapshot, ::testing::ValuesIn(kCases), CaseName);

#ifdef TW_HAVE_X11
namespace {

class UprightWindow : public ::testing::TestWithParam<TUprightCase> {
 protected:
  void SetUp() override {
    std::string error;
    if (!Display.Start(error)) GTEST_SKIP() << "no X display: " << error;
  }
  TPrivateDisplay Display;
};

}  // namespace

// The window opens at the size of the upright picture.
TEST_P(UprightWindow, OpensAtTheUprightSize) {
  const TUprightCase& c = GetParam();
  TPlayerProcess proc;
  ASSERT_TRUE(proc.Start({"--audio-driver", "dummy", "--paused", Media(c.File)}, Display.Name(), false))
      << proc.Dump();
  const Window w = FindWindowOf(Display.Dpy(), proc.Pid(), 8000);
  ASSERT_NE(w, 0u) << proc.Dump();
  int width = 0;
  int height = 0;
  for (int i = 0; i < 20 && (width != c.Width || height != c.Height); ++i) {
    proc.Read(50);
    WindowSize(Display.Dpy(), w, width, height);
  }
  EXPECT_EQ(width, c.Width);
  EXPECT_EQ(height, c.Height);
}

INSTANTIATE_TEST_SUITE_P(Clips, UprightWindow, ::testing::ValuesIn(kCases), CaseName);
// Pixels twice as wide as high, stored on their side, are twice as high as wide upright: 90x160
// pixels at 1:2 fit 160 rows at 45 (cut to 44) columns.
INSTANTIATE_TEST_SUITE_P(WidePixels, UprightWindow,
                         ::testing::Values(TUprightCase{"turned-wide-90.mp4", 44, 160, "top right"}), CaseName);
#endif
