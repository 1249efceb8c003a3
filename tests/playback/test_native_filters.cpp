// The native filters "nativeeq" and "nativehue" through the real player: in --vf, and changed
// while playing by tarnwick-play's eq and hue commands (which write the value cells the filters
// read on every frame). Checked in snapshots of colors.mp4, red for its first second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "FFUtils/BitmapFile.h"
#include "FFUtils/FormatConverter.h"
#include "PlayerRun.h"

using namespace tw;
using namespace tw::test;

namespace {

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

// ctest runs the cases side by side, each in its own process: the name carries the process id.
std::string TempFile(const std::string& AName) {
  const std::string path =
      testing::TempDir() + "tw-native-filters-" + std::to_string(static_cast<long>(getpid())) + "-" + AName;
  std::remove(path.c_str());
  return path;
}

// Runs tarnwick-play in a window of its own (on the test's X server) with sound to nowhere.
TPlayerRun Play(const std::string& AFile, std::vector<std::string> AArgs) {
  std::vector<std::string> args = {"--audio-driver", "dummy"};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  args.push_back(AFile);
  return RunPlayer(args);
}

// The mean colour of a snapshot and its luma (BT.601, limited range).
struct TMean {
  double R = 0, G = 0, B = 0;
  double Luma() const { return 16 + (65.481 * R + 128.553 * G + 24.966 * B) / 255; }
  bool Grey() const { return std::abs(R - G) < 4 && std::abs(G - B) < 4; }
  bool Red() const { return R > G + 100 && R > B + 100; }
};

std::ostream& operator<<(std::ostream& AOut, const TMean& AMean) {
  return AOut << "rgb(" << AMean.R << "," << AMean.G << "," << AMean.B << ") luma " << AMean.Luma();
}

TMean MeanOf(const std::string& APath) {
  TBitmap bitmap;
  std::string error;
  EXPECT_TRUE(LoadBitmapFile(APath, bitmap, error)) << APath << ": " << error;
  TMean mean;
  if (bitmap.Empty()) return mean;
  const int bytes = bitmap.BitsPixel / 8;
  for (int y = 0; y < bitmap.Height; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width; ++x) {
      mean.B += row[x * bytes];
      mean.G += row[x * bytes + 1];
      mean.R += row[x * bytes + 2];
    }
  }
  const double n = static_cast<double>(bitmap.Width) * bitmap.Height;
  mean.R /= n;
  mean.G /= n;
  mean.B /= n;
  return mean;
}

// A snapshot at 0.5 s (red) of a playback with AArgs.
TMean RedSnapshot(const std::string& AName, std::vector<std::string> AArgs) {
  const std::string file = TempFile(AName + ".bmp");
  AArgs.push_back("--commands");
  AArgs.push_back("0.5 snapshot " + file + "; 0.6 stop");
  const TPlayerRun run = Play(Media("colors.mp4"), AArgs);
  EXPECT_EQ(run.ExitCode, 0) << AName << "\n" << run.Dump();
  const TMean mean = MeanOf(file);
  std::remove(file.c_str());
  return mean;
}

struct TVfCase {
  const char* Name;
  std::vector<std::string> Args;
  double MinLumaGain;  // over the plain picture; negative: no more than that below it
  bool Grey;           // all colour gone
};

void PrintTo(const TVfCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class NativeFilterDescription : public ::testing::TestWithParam<TVfCase> {};

}  // namespace

// Brightness 20 adds 50 to the luma samples: the red picture is much brighter (its red is
// limited to 255, so less than 50 shows in the snapshot); saturation -100 takes the colour out.
TEST_P(NativeFilterDescription, ChangesThePicture) {
  const TVfCase& c = GetParam();
  static const TMean plain = RedSnapshot("plain", {});
  ASSERT_TRUE(plain.Red()) << plain;
  const TMean filtered = RedSnapshot(c.Name, c.Args);
  if (c.MinLumaGain >= 0) {
    EXPECT_GE(filtered.Luma(), plain.Luma() + c.MinLumaGain) << "plain " << plain << ", filtered " << filtered;
  } else {
    EXPECT_NEAR(filtered.Luma(), plain.Luma(), -c.MinLumaGain) << "plain " << plain << ", filtered " << filtered;
  }
  EXPECT_EQ(filtered.Grey(), c.Grey) << filtered;
  if (!c.Grey) {
    EXPECT_TRUE(filtered.Red()) << filtered;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vf, NativeFilterDescription,
    ::testing::Values(TVfCase{"Brightness20", {"--vf", "nativeeq=20"}, 25, false},
                      TVfCase{"AfterALibraryFilter", {"--vf", "hflip, nativeeq=20:0"}, 25, false},
                      TVfCase{"Neutral", {"--vf", "nativeeq, nativehue=0:0"}, -1, false},
                      TVfCase{"Grey", {"--vf", "nativehue=0:-100"}, -40, true},
                      TVfCase{"BrightAndGrey", {"--vf", "nativeeq=20, nativehue=0:-100"}, 25, true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A refused argument text ends the playback with the filter's reason.
TEST(NativeFilters, ABadArgumentEndsThePlaybackWithTheReason) {
  const std::string file = Media("colors.mp4");
  const auto run = Play(file, {"--vf", "nativeeq=0:x"});
  EXPECT_EQ(run.ExitCode, 1) << run.Dump();
  ASSERT_FALSE(run.Errors.empty()) << run.Dump();
  EXPECT_NE(run.Errors.back().find("failed to parsing parameters: 'x' is not a valid integer value"),
            std::string::npos)
      << run.Dump();
}

// The eq and hue commands change the running picture within a few frames. Snapshots of a plain
// playback at the same moments are the reference: red at 0.3 s, blue at 2.6 s.
TEST(NativeFilters, EqAndHueCommandsChangeThePictureWhilePlaying) {
  const std::string plainRed = TempFile("plain-red.bmp");
  const std::string plainBlue = TempFile("plain-blue.bmp");
  const auto plain = Play(Media("colors.mp4"), {"--commands", "0.3 snapshot " + plainRed + "; 2.6 snapshot " +
                                                                   plainBlue + "; 2.7 stop"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Dump();

  const std::string before = TempFile("before.bmp");
  const std::string brighter = TempFile("brighter.bmp");
  const std::string grey = TempFile("grey.bmp");
  const std::string back = TempFile("back.bmp");
  const auto run = Play(Media("colors.mp4"),
                        {"--commands", "0.3 snapshot " + before + "; 0.35 eq 20 0; 0.8 snapshot " + brighter +
                                           "; 1.1 hue 0 -100; 1.6 snapshot " + grey + "; 1.7 eq 0 0; 1.7 hue 0 0; "
                                           "2.6 snapshot " + back + "; 2.7 stop"});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  const TMean red = MeanOf(plainRed), blue = MeanOf(plainBlue);
  const TMean a = MeanOf(before), b = MeanOf(brighter), c = MeanOf(grey), d = MeanOf(back);
  ASSERT_TRUE(red.Red()) << red;
  EXPECT_NEAR(a.Luma(), red.Luma(), 1) << "before any command: " << a << ", plain " << red;
  EXPECT_TRUE(b.Red()) << b;
  EXPECT_GE(b.Luma(), red.Luma() + 25) << "after eq 20 0: " << b << ", plain " << red;
  EXPECT_TRUE(c.Grey()) << "after hue 0 -100: " << c;
  EXPECT_FALSE(d.Grey()) << d;
  EXPECT_NEAR(d.R, blue.R, 1) << "back to the start: " << d << ", plain " << blue;
  EXPECT_NEAR(d.G, blue.G, 1) << "back to the start: " << d << ", plain " << blue;
  EXPECT_NEAR(d.B, blue.B, 1) << "back to the start: " << d << ", plain " << blue;
  for (const auto& f : {plainRed, plainBlue, before, brighter, grey, back}) std::remove(f.c_str());
}
