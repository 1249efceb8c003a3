// The pictures a playback shows, checked in snapshots (the picture on screen written as a BMP
// file) taken by tarnwick-play at known moments. colors.mp4 is red for its first second, then
// green, blue and white, so the colour tells the position of the picture on screen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string TempFile(const std::string& AName) {
  const std::string path = testing::TempDir() + "tw-pictures-" + AName;
  std::remove(path.c_str());
  return path;
}

struct TRGB {
  int R = 0;
  int G = 0;
  int B = 0;
};

// The pixel at (AX, AY) of a 24- or 32-bit bitmap, top row 0.
TRGB PixelAt(const TBitmap& ABitmap, int AX, int AY) {
  const int bytes = ABitmap.BitsPixel / 8;
  const uint8_t* p = ABitmap.ScanLine(AY) + AX * bytes;
  return TRGB{p[2], p[1], p[0]};
}

// The colour names of colors.mp4 by what dominates the centre pixel.
std::string ColourName(const TRGB& c) {
  const bool r = c.R > 160;
  const bool g = c.G > 160;
  const bool b = c.B > 160;
  if (r && g && b) return "white";
  if (r && !g && !b) return "red";
  if (!r && g && !b) return "green";
  if (!r && !g && b) return "blue";
  return "other(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + ")";
}

TBitmap LoadSnapshot(const std::string& APath) {
  TBitmap bitmap;
  std::string error;
  EXPECT_TRUE(LoadBitmapFile(APath, bitmap, error)) << APath << ": " << error;
  return bitmap;
}

std::string CentreColour(const std::string& APath) {
  const TBitmap bitmap = LoadSnapshot(APath);
  if (bitmap.Empty()) return "none";
  return ColourName(PixelAt(bitmap, bitmap.Width / 2, bitmap.Height / 2));
}

// Runs tarnwick-play in a window of its own (on the test's X server) with sound to nowhere.
TPlayerRun Play(const std::string& AFile, std::vector<std::string> AArgs) {
  std::vector<std::string> args = {"--audio-driver", "dummy"};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  args.push_back(AFile);
  return RunPlayer(args);
}

struct TSnapshotCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Commands;  // "%s" stands for the snapshot file
  const char* Colour;
};

void PrintTo(const TSnapshotCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

std::string WithFile(std::string AText, const std::string& AFile) {
  for (size_t at; (at = AText.find("%s")) != std::string::npos;) AText.replace(at, 2, AFile);
  return AText;
}

class Snapshot : public ::testing::TestWithParam<TSnapshotCase> {};

}  // namespace

TEST_P(Snapshot, ShowsThePictureOfThePosition) {
  const TSnapshotCase& c = GetParam();
  const std::string file = TempFile(std::string(c.Name) + ".bmp");
  std::vector<std::string> args = c.Args;
  args.push_back("--commands");
  args.push_back(WithFile(c.Commands, file));
  const TPlayerRun run = Play(Media("colors.mp4"), args);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(CentreColour(file), c.Colour) << run.Dump();
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Snapshot,
    ::testing::Values(
        TSnapshotCase{"Playing0_5", {}, "0.5 snapshot %s; 0.6 stop", "red"},
        TSnapshotCase{"Playing1_5", {}, "1.5 snapshot %s; 1.6 stop", "green"},
        TSnapshotCase{"Playing2_5", {}, "2.5 snapshot %s; 2.6 stop", "blue"},
        TSnapshotCase{"AfterSeek", {}, "0.2 seek 3.2; 0.6 snapshot %s; 0.7 stop", "white"},
        TSnapshotCase{"AfterSeekBack", {}, "0.2 seek 2.2; 0.5 seek 1.2; 0.9 snapshot %s; 1 stop", "green"},
        TSnapshotCase{"Paused", {}, "1.4 pause; 2.5 snapshot %s; 2.6 stop", "green"},
        TSnapshotCase{"SeekWhilePaused", {}, "0.2 pause; 0.4 seek 2.5; 1.2 snapshot %s; 1.3 stop", "blue"},
        TSnapshotCase{"OpenedPaused", {"--paused"}, "1 snapshot %s; 1.1 stop", "red"},
        TSnapshotCase{"OpenedPausedThenSeek", {"--paused"}, "0.3 seek 1.5; 1 snapshot %s; 1.1 stop", "green"},
        TSnapshotCase{"StepWhilePaused", {"--paused"}, "0.3 step; 0.6 step; 1 snapshot %s; 1.1 stop", "red"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(Pictures, OpeningPausedReportsPauseAndShowsTheFirstPicture) {
  const std::string file = TempFile("first.bmp");
  const TPlayerRun run = Play(Media("colors.mp4"), {"--paused", "--commands", "1 snapshot " + file + "; 1.2 stop"});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  // The event ring folds a psPlay that nobody has taken yet into the psPause after it.
  const auto states = run.States();
  const bool unfolded = states == std::vector<std::string>{"psPlay", "psPause", "psStop"};
  const bool folded = states == std::vector<std::string>{"psPause", "psStop"};
  EXPECT_TRUE(unfolded || folded) << run.Dump();
  EXPECT_EQ(CentreColour(file), "red");
  // Nothing moved while paused.
  for (int64_t p : run.Positions()) EXPECT_LT(p, 100000) << run.Dump();
  std::remove(file.c_str());
}

// A frame step shows exactly one more picture: the position moves by one frame (40 ms at 25 fps).
TEST(Pictures, AFrameStepShowsOneMorePicture) {
  const TPlayerRun run = Play(Media("colors.mp4"), {"--paused", "--commands", "0.5 step; 1.0 stop"});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  const auto states = run.States();
  ASSERT_GE(states.size(), 3u) << run.Dump();
  EXPECT_EQ(states[1], "psPause") << run.Dump();
  EXPECT_EQ(states[2], "psStep") << run.Dump();
  const auto after = run.Positions("psStep");
  ASSERT_FALSE(after.empty()) << run.Dump();
  EXPECT_EQ(after.back(), 40000) << run.Dump();
}

// The flipped snapshot of the first picture is the plain one upside down.
TEST(Pictures, VerticalFlipTurnsThePictureUpsideDown) {
  const std::string plain = TempFile("plain.bmp");
  const std::string flipped = TempFile("flipped.bmp");
  const auto a = Play(Media("sample.mkv"), {"--paused", "--no-audio", "--commands", "0.7 snapshot " + plain + "; 0.8 stop"});
  const auto b = Play(Media("sample.mkv"),
                      {"--paused", "--no-audio", "--flip", "--commands", "0.7 snapshot " + flipped + "; 0.8 stop"});
  ASSERT_EQ(a.ExitCode, 0) << a.Dump();
  ASSERT_EQ(b.ExitCode, 0) << b.Dump();
  const TBitmap p = LoadSnapshot(plain);
  const TBitmap f = LoadSnapshot(flipped);
  ASSERT_FALSE(p.Empty());
  ASSERT_EQ(p.Width, f.Width);
  ASSERT_EQ(p.Height, f.Height);
  int rowsDiffering = 0;
  for (int y = 0; y < p.Height; ++y) {
    const int bytes = p.Width * p.BitsPixel / 8;
    if (std::memcmp(p.ScanLine(y), f.ScanLine(p.Height - 1 - y), static_cast<size_t>(bytes)) != 0) ++rowsDiffering;
  }
  EXPECT_EQ(rowsDiffering, 0);
  // And it is not symmetric itself, so the test means something.
  EXPECT_NE(std::memcmp(p.ScanLine(0), f.ScanLine(0), static_cast<size_t>(p.Width * p.BitsPixel / 8)), 0);
  std::remove(plain.c_str());
  std::remove(flipped.c_str());
}

// Pictures of an odd size come out cut to even width and height.
TEST(Pictures, OddSizesAreCroppedToEven) {
  for (const char* media : {"odd-size.mkv", "odd-size.mp4"}) {
    const std::string file = TempFile("odd.bmp");
    const auto run = Play(Media(media), {"--paused", "--commands", "0.6 snapshot " + file + "; 0.7 stop"});
    ASSERT_EQ(run.ExitCode, 0) << media << "\n" << run.Dump();
    const TBitmap bitmap = LoadSnapshot(file);
    EXPECT_EQ(bitmap.Width, 160) << media;
    EXPECT_EQ(bitmap.Height, 120) << media;
    std::remove(file.c_str());
  }
}

struct TTinyCase {
  const char* File;
  int Width;  // of the snapshot
  int Height;
};

void PrintTo(const TTinyCase& ACase, std::ostream* AOut) { *AOut << ACase.File; }

class TinyPicture : public ::testing::TestWithParam<TTinyCase> {};

// A side of one pixel cannot be cut to an even length: it is padded to two. Such pictures play
// to the end like any other, and odd sides above one are still cut.
TEST_P(TinyPicture, PlaysToTheEndAtAnEvenSize) {
  const TTinyCase& c = GetParam();
  const std::string file = TempFile(std::string(c.File) + ".bmp");
  const auto run = Play(Media(c.File), {"--commands", "0.5 snapshot " + file});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << run.Dump();
  ASSERT_FALSE(run.Positions().empty()) << run.Dump();
  EXPECT_GE(run.Positions().back(), 900000) << run.Dump();
  const TBitmap bitmap = LoadSnapshot(file);
  EXPECT_EQ(bitmap.Width, c.Width) << run.Dump();
  EXPECT_EQ(bitmap.Height, c.Height) << run.Dump();
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyPicture,
                         ::testing::Values(TTinyCase{"tiny-1x1.mp4", 2, 2}, TTinyCase{"tiny-1x120.mp4", 2, 120},
                                           TTinyCase{"tiny-120x1.mp4", 120, 2}, TTinyCase{"tiny-3x3.mp4", 2, 2},
                                           TTinyCase{"tiny-1x1.mkv", 2, 2}, TTinyCase{"tiny-3x1.mkv", 2, 2}),
                         [](const auto& AInfo) {
                           std::string name = AInfo.param.File;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(Pictures, ABadFilterDescriptionEndsThePlaybackWithItsMessage) {
  const auto run = Play(Media("colors.mp4"), {"--vf", "nosuchfilter=1"});
  EXPECT_EQ(run.ExitCode, 1) << run.Dump();
  bool reported = false;
  for (const auto& line : run.Errors)
    if (line.find("configure_video_filters() failed") != std::string::npos) reported = true;
  EXPECT_TRUE(reported) << run.Dump();
  EXPECT_EQ(run.States().back(), "psStop") << run.Dump();
  EXPECT_LT(run.Seconds, 3.0) << run.Dump();
}

struct TFilterFailure {
  const char* Name;
  const char* Filters;
  const char* Reason;  // after "tarnwick-play: FILE: the video filters "FILTERS" cannot take "
};

void PrintTo(const TFilterFailure& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class FilterFailure : public ::testing::TestWithParam<TFilterFailure> {};

// The last line of standard error names the file, the filters, the picture size they failed on
// and the library's own reason; nothing the program logs comes after it.
TEST_P(FilterFailure, TheLastLineNamesTheFileThePicturesAndTheReason) {
  const TFilterFailure& c = GetParam();
  const std::string file = Media("colors.mp4");
  const auto run = Play(file, {"--vf", c.Filters});
  EXPECT_EQ(run.ExitCode, 1) << run.Dump();
  ASSERT_FALSE(run.Errors.empty()) << run.Dump();
  EXPECT_EQ(run.Errors.back(),
            "tarnwick-play: " + file + ": the video filters \"" + c.Filters + "\" cannot take " + c.Reason)
      << run.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, FilterFailure,
    ::testing::Values(
        TFilterFailure{"UnknownFilter", "nosuchfilter=1", "160x120 pictures: No such filter: 'nosuchfilter'"},
        TFilterFailure{"UnknownFilterInAChain", "hflip,nosuch", "160x120 pictures: No such filter: 'nosuch'"},
        TFilterFailure{"CropLargerThanThePicture", "crop=400:400",
                       "160x120 pictures: Invalid too big or non positive size for width '400' or height '400'"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(Pictures, UserFiltersRunBeforeTheCrop) {
  // A filter chain that paints the picture: the snapshot shows its colour, at the even size.
  const std::string file = TempFile("painted.bmp");
  const auto run = Play(Media("odd-size.mkv"), {"--paused", "--vf", "drawbox=t=fill:c=blue", "--commands",
                                                "0.6 snapshot " + file + "; 0.7 stop"});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(CentreColour(file), "blue");
  std::remove(file.c_str());
}

struct TStopCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Commands;
};

void PrintTo(const TStopCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class StopIn : public ::testing::TestWithParam<TStopCase> {};

// Stop ends the playback promptly whatever it is doing.
TEST_P(StopIn, EndsThePlaybackPromptly) {
  const TStopCase& c = GetParam();
  std::vector<std::string> args = c.Args;
  args.push_back("--commands");
  args.push_back(c.Commands);
  const auto run = Play(Media("colors.mp4"), args);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  ASSERT_FALSE(run.States().empty()) << run.Dump();
  EXPECT_EQ(run.States().back(), "psStop") << run.Dump();
  EXPECT_LT(run.Seconds, 2.5) << run.Dump();
}

INSTANTIATE_TEST_SUITE_P(States, StopIn,
                         ::testing::Values(TStopCase{"Playing", {}, "0.3 stop"},
                                           TStopCase{"Paused", {}, "0.2 pause; 0.4 stop"},
                                           TStopCase{"OpenedPaused", {"--paused"}, "0.3 stop"},
                                           TStopCase{"Stepping", {"--paused"}, "0.2 step; 0.25 stop"},
                                           TStopCase{"Seeking", {}, "0.2 seek 3; 0.2 stop"},
                                           TStopCase{"FilteredAndFlipped", {"--flip", "--vf", "hflip"}, "0.3 stop"},
                                           TStopCase{"ShowingTheSpectrum", {"--show-mode", "rdft"}, "0.6 stop"},
                                           TStopCase{"ShowingTheWaves", {"--show-mode", "waves"}, "0.6 stop"},
                                           TStopCase{"SwitchingShowModes", {}, "0.2 show-mode rdft; 0.4 show-mode waves; 0.5 show-mode none; 0.6 stop"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(Pictures, StopAtTheEndOfTheInput) {
  const auto run = Play(Media("colors.mp4"), {"--keep-open", "--commands", "4.6 stop"});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << run.Dump();
  ASSERT_FALSE(run.Positions().empty()) << run.Dump();
  EXPECT_GE(run.Positions().back(), 3900000) << run.Dump();
}
