// Steering a running playback: pause, seek, the play-time limit with each repeat behaviour, and
// the failures of Open, through tarnwick-play on a real-time sound device (SDL's disk driver
// writing to /dev/null, at the pace of a sound card).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "PlayerRun.h"

using namespace tw::test;

namespace {

const std::vector<std::string> kRealTimeSound = {"SDL_DISKAUDIOFILE=/dev/null"};

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

TPlayerRun PlayTone(std::vector<std::string> AArgs) {
  std::vector<std::string> args = {"--no-display", "--audio-driver", "disk"};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  args.push_back(Media("tone.wav"));
  return RunPlayer(args, kRealTimeSound);
}

constexpr int64_t kMs = 1000;

}  // namespace

TEST(PlaybackControl, PauseHoldsThePositionAndResumeGoesOn) {
  const TPlayerRun run = PlayTone({"--commands", "0.5 pause; 1.2 resume"});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), (std::vector<std::string>{"psPlay", "psPause", "psResume", "psEnd", "psStop"})) << run.Dump();
  const auto before = run.PositionsBetween("psPlay", "psPause");
  const auto paused = run.PositionsBetween("psPause", "psResume");
  ASSERT_FALSE(before.empty()) << run.Dump();
  // The sound starts a little after psPlay (more so in a sanitizer build): the position at the
  // pause lies a little under the pause's time.
  EXPECT_GT(before.back(), 150 * kMs) << run.Dump();
  EXPECT_LE(before.back(), 550 * kMs) << run.Dump();
  for (int64_t p : paused) EXPECT_LE(p, before.back() + 30 * kMs) << "the position moved while paused\n" << run.Dump();
  EXPECT_EQ(run.Positions().back(), 2000 * kMs) << "the end of the file is reported\n" << run.Dump();
  EXPECT_GE(run.Seconds, 2.5) << "0.7 s of pause come on top of 2 s of sound";
}

struct TSeekCase {
  const char* Name;
  std::string Commands;
  int64_t Target;  // the position after the seek: this (>= 0), or the one before it plus Delta
  int64_t Delta;
};

void PrintTo(const TSeekCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class PlaybackSeek : public ::testing::TestWithParam<TSeekCase> {};

TEST_P(PlaybackSeek, TheNextPositionIsTheTarget) {
  const TSeekCase& c = GetParam();
  const TPlayerRun run = PlayTone({"--commands", c.Commands});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << run.Dump();
  const auto positions = run.Positions();
  // The one jump of more than the clock's jitter is the seek. (The position runs on between two
  // calls of the audio callback; a late call pulls it back a little.)
  size_t jump = 0;
  for (size_t i = 1; i < positions.size(); ++i)
    if (std::llabs(positions[i] - positions[i - 1]) > 400 * kMs) jump = i;
  ASSERT_NE(jump, 0u) << run.Dump();
  const int64_t expected = c.Target >= 0 ? c.Target : std::max<int64_t>(positions[jump - 1] + c.Delta, 0);
  EXPECT_NEAR(static_cast<double>(positions[jump]), static_cast<double>(expected), 80.0 * kMs) << run.Dump();
  EXPECT_EQ(positions.back(), 2000 * kMs) << run.Dump();
}

INSTANTIATE_TEST_SUITE_P(Targets, PlaybackSeek,
                         ::testing::Values(TSeekCase{"Absolute", "0.3 seek 1.5", 1500 * kMs, 0},
                                           TSeekCase{"Forward", "0.3 seek+ 1.0", -1, 1000 * kMs},
                                           TSeekCase{"Backward", "1.5 seek- 0.8", -1, -800 * kMs}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(PlaybackControl, StartTimeStartsThere) {
  const TPlayerRun run = PlayTone({"--start", "1.2"});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  const auto positions = run.Positions();
  ASSERT_FALSE(positions.empty()) << run.Dump();
  EXPECT_GE(positions.front(), 1150 * kMs) << run.Dump();
  EXPECT_LT(run.Seconds, 1.8) << "only the last 0.8 s are played";
}

// --play-time 0.6: what happens once the position reaches 0.6 s.
struct TRepeatCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> States;
  bool Rewinds;       // the position goes back to the start after the limit
  bool PassesLimit;   // the position goes on beyond the limit
};

void PrintTo(const TRepeatCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class PlayTimeRepeat : public ::testing::TestWithParam<TRepeatCase> {};

TEST_P(PlayTimeRepeat, ActsAtTheLimit) {
  const TRepeatCase& c = GetParam();
  std::vector<std::string> args = {"--play-time", "0.6"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const TPlayerRun run = PlayTone(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), c.States) << run.Dump();
  const auto positions = run.Positions();
  ASSERT_FALSE(positions.empty()) << run.Dump();
  int64_t peak = 0;
  bool rewound = false;
  for (int64_t p : positions) {
    if (peak >= 575 * kMs && p < 150 * kMs) rewound = true;
    peak = std::max(peak, p);
  }
  EXPECT_EQ(rewound, c.Rewinds) << run.Dump();
  if (c.PassesLimit)
    EXPECT_GE(peak, 1500 * kMs) << run.Dump();
  else
    EXPECT_LT(peak, 700 * kMs) << "the playback went on past the limit\n" << run.Dump();
  // Positions are reported in steps of more than 20 ms: the last one before the limit may be
  // up to that much short of it.
  EXPECT_GE(peak, 575 * kMs) << run.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlayTimeRepeat,
    ::testing::Values(
        TRepeatCase{"Stop", {"--repeat", "stop"}, {"psPlay", "psStop"}, false, false},
        TRepeatCase{"Pause", {"--repeat", "pause", "--commands", "1.2 stop"}, {"psPlay", "psPause", "psStop"}, false,
                    false},
        TRepeatCase{"Rewind",
                    {"--repeat", "rewind", "--commands", "1.2 stop"},
                    {"psPlay", "psPause", "psStop"},
                    true,
                    false},
        TRepeatCase{"Loop", {"--repeat", "loop", "--commands", "1.5 stop"}, {"psPlay", "psStop"}, true, false},
        TRepeatCase{"None", {"--repeat", "none"}, {"psPlay", "psEnd", "psStop"}, false, true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

struct TBadInput {
  const char* Name;
  const char* File;
  const char* Message;  // after "FILE: ": the player's reason, and the library's in brackets
};

void PrintTo(const TBadInput& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class OpenFailure : public ::testing::TestWithParam<TBadInput> {};

TEST_P(OpenFailure, ReportsTheReasonAndEndsCleanly) {
  const TBadInput& c = GetParam();
  const std::string file = Media(c.File);
  const TPlayerRun run = RunPlayer({"--no-display", "--audio-driver", "dummy", file});
  EXPECT_EQ(run.ExitCode, 1) << run.Dump();
  ASSERT_FALSE(run.Errors.empty()) << run.Dump();
  EXPECT_EQ(run.Errors.back(), "tarnwick-play: " + file + ": " + c.Message) << run.Dump();
  for (const auto& s : run.States()) EXPECT_NE(s, "psPlay") << run.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OpenFailure,
    ::testing::Values(TBadInput{"Missing", "none.wav", "No such file or directory"},
                      TBadInput{"Truncated", "truncated.mp4",
                                "Invalid data found when processing input (moov atom not found)"},
                      TBadInput{"RandomBytes", "random.bin", "Invalid data found when processing input"},
                      TBadInput{"SubtitleOnly", "subtitle-only.mkv", "could not open codecs, no stream to play."}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });
