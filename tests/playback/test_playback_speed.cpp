// Playback at another speed (tarnwick-play --speed and the speed command): a file takes its length
// divided by the speed, the positions still tell media time all the way to the end, sound and
// picture stay together, and the sound keeps its pitch while it gets shorter or longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PlayerRun.h"

#ifdef TW_HAVE_X11
#include <X11/keysym.h>

#include "WindowSession.h"
#endif

using namespace tw::test;

namespace {

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

// The samples SDL's disk driver wrote: 16-bit, as the device plays them.
std::vector<int16_t> RawSamples(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string b = bytes.str();
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(static_cast<uint8_t>(b[2 * i]) | (static_cast<uint8_t>(b[2 * i + 1]) << 8));
  return s;
}

// The positions of a run cover the media from its start to its end: the first near the start,
// the last at ADurationUs (the container's length, within 50 ms), none far from the one before (a position report at least every few
// tenths of a second of media, never going back).
void ExpectWholeMediaCovered(const std::vector<int64_t>& APositions, int64_t ADurationUs, const std::string& ADump) {
  ASSERT_FALSE(APositions.empty()) << ADump;
  EXPECT_LT(APositions.front(), 400000) << ADump;
  EXPECT_NEAR(static_cast<double>(APositions.back()), static_cast<double>(ADurationUs), 50000.0) << ADump;
  for (size_t i = 1; i < APositions.size(); ++i) {
    EXPECT_LT(APositions[i] - APositions[i - 1], 500000) << "a gap in the positions at " << i << "\n" << ADump;
    EXPECT_GT(APositions[i] - APositions[i - 1], -60000) << "the position went back at " << i << "\n" << ADump;
  }
}

// A run of ADurationS seconds of media at ASpeed took about ADurationS / ASpeed of wall time: the
// bounds are loose (a shared machine, the program's start and end around the playback), but a
// run at the normal speed is outside them.
void ExpectPlayedFor(double AWallS, double ADurationS, double ASpeed, const std::string& ADump) {
  const double expected = ADurationS / ASpeed;
  EXPECT_GT(AWallS, 0.8 * expected) << ADump;
  EXPECT_LT(AWallS, 1.25 * expected + 0.6) << ADump;
}

// --- sound alone, without a display ---

struct TSoundCase {
  const char* Name;
  const char* File;
  double Speed;
  double Duration;  // seconds of media
};

void PrintTo(const TSoundCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SpeedOfSound : public ::testing::TestWithParam<TSoundCase> {};

TEST_P(SpeedOfSound, LastsTheLengthOverTheSpeedAndReportsMediaTime) {
  const TSoundCase& c = GetParam();
  char speed[16];
  std::snprintf(speed, sizeof speed, "%g", c.Speed);
  const TPlayerRun run =
      RunPlayer({"--no-display", "--audio-driver", "dummy", "--speed", speed, Media(c.File)}, {}, 30);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << run.Dump();
  ExpectPlayedFor(run.Seconds, c.Duration, c.Speed, run.Dump());
  ExpectWholeMediaCovered(run.Positions(), std::llround(c.Duration * 1e6), run.Dump());
}

INSTANTIATE_TEST_SUITE_P(Files, SpeedOfSound,
                         ::testing::Values(TSoundCase{"WavTwice", "tone.wav", 2.0, 2.0},
                                           TSoundCase{"WavHalf", "tone.wav", 0.5, 2.0},
                                           TSoundCase{"FlacOneAndAHalf", "av.mkv", 1.5, 2.0},
                                           TSoundCase{"AacThreeQuarters", "colors.mp4", 0.75, 4.0}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The disk driver's output of a 1 kHz tone: at 2x it lasts half as long and at 0.5x twice as
// long, and at both its frequency is still 1 kHz (counted in rising zero crossings), where
// playing the samples faster or slower would have moved it an octave.
TEST(SpeedOfSoundPitch, TheToneKeepsItsFrequency) {
  for (const double speed : {2.0, 0.5}) {
    SCOPED_TRACE(speed);
    const std::string raw = testing::TempDir() + "tw-speed-pitch.raw";
    std::remove(raw.c_str());
    const TPlayerRun run = RunPlayer({"--no-display", "--audio-driver", "disk", "--speed", speed == 2.0 ? "2" : "0.5",
                                      Media("tone.wav")},
                                     {"SDL_DISKAUDIOFILE=" + raw}, 30);
    ASSERT_EQ(run.ExitCode, 0) << run.Dump();
    const std::vector<int16_t> out = RawSamples(raw);
    std::remove(raw.c_str());
    // tone.wav is 48 kHz stereo, which the device takes as it is: frames of two samples.
    size_t first = out.size();
    size_t last = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
      if (std::abs(out[i]) > 256) {
        first = std::min(first, i);
        last = i;
      }
    ASSERT_LT(first, last) << "no sound";
    const double seconds = static_cast<double>((last - first) / 2 + 1) / 48000.0;
    EXPECT_NEAR(seconds, 2.0 / speed, 0.04 * 2.0 / speed);
    int crossings = 0;
    for (size_t i = first + 2; i <= last; i += 2)
      if (out[i - 2] < 0 && out[i] >= 0) ++crossings;
    EXPECT_NEAR(crossings / seconds, 1000.0, 15.0);
  }
}

// --- with pictures, on a display of the test's own ---

#ifdef TW_HAVE_X11

// A run of tarnwick-play whose output is read as it comes, with the position sampled against the
// wall clock from the first play state on.
class SpeedWithPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!Display.Start(error)) GTEST_SKIP() << "no X display: " << error;
  }

  struct TSample {
    double At;  // seconds since the first play state
    int64_t Position;
  };

  // Plays AFile with AArgs (and --events --stats) to its end: the exit code, the wall time from
  // the first play state to the end of the program in AWallS, the positions at the wall clock's
  // times in ASamples.
  int Play(std::vector<std::string> AArgs, const char* AFile, double& AWallS, std::vector<TSample>& ASamples,
           int ATimeoutS = 30) {
    std::vector<std::string> args = {"--events", "--stats", "--audio-driver", "dummy"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    args.push_back(Media(AFile));
    if (!Proc.Start(args, Display.Name(), false)) return -1;
    if (!Proc.WaitFor("state psPlay", 10000)) return -1;
    Start = std::chrono::steady_clock::now();
    Record(ATimeoutS, ASamples);
    AWallS = Seconds();
    return Proc.Wait(5000);
  }

  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(); }
  // Reads the output until the program ends or AUntil seconds from Start, with the positions.
  void Record(double AUntil, std::vector<TSample>& ASamples) {
    while (Proc.Running() && Seconds() < AUntil) {
      Proc.Read(20);
      const auto positions = Proc.Positions();
      if (!positions.empty()) ASamples.push_back({Seconds(), positions.back()});
    }
  }

  // The stats line's value of AName; -1 without one.
  double Stat(const std::string& AName) {
    for (const std::string& line : Proc.Lines()) {
      if (line.rfind("stats ", 0) != 0) continue;
      const size_t p = line.find(" " + AName + "=");
      if (p != std::string::npos) return std::strtod(line.c_str() + p + AName.size() + 2, nullptr);
    }
    return -1;
  }

  // How fast the position moved between the wall clock's AFrom and ATo (seconds of media a
  // second), from the samples nearest those times.
  static double RateBetween(const std::vector<TSample>& ASamples, double AFrom, double ATo) {
    const TSample* a = nullptr;
    const TSample* b = nullptr;
    for (const TSample& s : ASamples) {
      if (!a && s.At >= AFrom) a = &s;
      if (s.At <= ATo) b = &s;
    }
    if (!a || !b || b->At <= a->At) return -1;
    return static_cast<double>(b->Position - a->Position) / 1e6 / (b->At - a->At);
  }

  TPrivateDisplay Display;
  TPlayerProcess Proc;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
};

struct TPictureCase {
  const char* Name;
  const char* File;
  double Speed;
  double Duration;
  bool Sound;  // the file has sound: the pictures follow its clock
};

void PrintTo(const TPictureCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SpeedWithPicturesCase : public SpeedWithPictures, public ::testing::WithParamInterface<TPictureCase> {};

// Pictures alone run on the video clock, with sound on the sound's: either way the file lasts
// its length over the speed, the pictures are shown at the faster or slower pace (not dropped
// wholesale), the positions cover the media, and with sound the pictures are shown in step with
// it.
TEST_P(SpeedWithPicturesCase, PlaysAtTheSpeed) {
  const TPictureCase& c = GetParam();
  char speed[16];
  std::snprintf(speed, sizeof speed, "%g", c.Speed);
  double wall = 0;
  std::vector<TSample> samples;
  ASSERT_EQ(Play({"--speed", speed}, c.File, wall, samples), 0) << Proc.Dump();
  EXPECT_EQ(Proc.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << Proc.Dump();
  ExpectPlayedFor(wall, c.Duration, c.Speed, Proc.Dump());
  ExpectWholeMediaCovered(Proc.Positions(), std::llround(c.Duration * 1e6), Proc.Dump());
  // 25 pictures a second of media: most of them are shown.
  EXPECT_GT(Stat("shown"), 0.7 * 25 * c.Duration) << Proc.Dump();
  if (c.Sound) {
    EXPECT_LT(Stat("av_mean_ms"), 40) << Proc.Dump();
    EXPECT_LT(Stat("av_p95_ms"), 80) << Proc.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SpeedWithPicturesCase,
                         ::testing::Values(TPictureCase{"VideoOnlyTwice", "numbered-ip.mp4", 2.0, 3.0, false},
                                           TPictureCase{"VideoOnlyHalf", "numbered-ip.mp4", 0.5, 3.0, false},
                                           TPictureCase{"SoundAndPicturesTwice", "sample.mkv", 2.0, 10.0, true},
                                           TPictureCase{"SoundAndPicturesHalf", "av.mp4", 0.5, 2.0, true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The speed changed while sound and pictures play: the position moves at 1, then 2, 0.5 and 2
// seconds a second, without a jump, and the pictures stay in step with the sound.
TEST_F(SpeedWithPictures, ChangesWhilePlaying) {
  double wall = 0;
  std::vector<TSample> samples;
  ASSERT_EQ(Play({"--commands", "1 speed 2; 3 speed 0.5; 5 speed 2"}, "sample.mkv", wall, samples), 0) << Proc.Dump();
  EXPECT_EQ(Proc.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << Proc.Dump();
  // The transitions (the sound the device holds, the reports' own pace) are left out.
  EXPECT_NEAR(RateBetween(samples, 0.2, 0.9), 1.0, 0.2) << Proc.Dump();
  EXPECT_NEAR(RateBetween(samples, 1.3, 2.9), 2.0, 0.3) << Proc.Dump();
  EXPECT_NEAR(RateBetween(samples, 3.4, 4.9), 0.5, 0.1) << Proc.Dump();
  EXPECT_NEAR(RateBetween(samples, 5.4, 6.6), 2.0, 0.3) << Proc.Dump();
  // 1 s at 1x, 2 s at 2x and 2 s at 0.5x: 6 s of media by 5 s, the other 4 at twice the speed.
  ExpectPlayedFor(wall, 7.0, 1.0, Proc.Dump());
  ExpectWholeMediaCovered(Proc.Positions(), 10000000, Proc.Dump());
  EXPECT_LT(Stat("av_mean_ms"), 40) << Proc.Dump();
  EXPECT_LT(Stat("av_p95_ms"), 100) << Proc.Dump();
}

// ] and [ in the program's window step the speed by a tenth: ten presses of ] play twice as
// fast, more presses of [ than it takes play at half the speed, never slower.
TEST_F(SpeedWithPictures, BracketKeysInTheWindowStepTheSpeed) {
  ASSERT_TRUE(Proc.Start({"--events", "--audio-driver", "dummy", "--keep-open", Media("sample.mkv")}, Display.Name(),
                         false));
  const Window w = FindWindowOf(Display.Dpy(), Proc.Pid(), 8000);
  ASSERT_NE(w, 0u) << Proc.Dump();
  Focus(Display.Dpy(), w);
  ASSERT_TRUE(Proc.WaitFor("state psPlay", 10000)) << Proc.Dump();
  Start = std::chrono::steady_clock::now();
  std::vector<TSample> samples;
  for (int i = 0; i < 10; ++i) PressKey(Display.Dpy(), w, XK_bracketright);
  const double faster = Seconds();
  Record(faster + 1.8, samples);
  for (int i = 0; i < 15; ++i) PressKey(Display.Dpy(), w, XK_bracketleft);
  const double slower = Seconds();
  Record(slower + 2.0, samples);
  PressKey(Display.Dpy(), w, XK_q);
  ASSERT_EQ(Proc.Wait(5000), 0) << Proc.Dump();
  EXPECT_NEAR(RateBetween(samples, faster + 0.4, faster + 1.7), 2.0, 0.3) << Proc.Dump();
  EXPECT_NEAR(RateBetween(samples, slower + 0.5, slower + 1.9), 0.5, 0.1) << Proc.Dump();
}

#endif  // TW_HAVE_X11

}  // namespace
