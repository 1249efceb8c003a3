// The timed command list of tarnwick-play: parsing, ordering, scheduling and the mapping of each
// command onto the player's operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "FFBase/FFBaseComponent.h"
#include "PlayerControl.h"
#include "filters/PictureControls.h"

using namespace tw;
using namespace tw::play;

namespace {

// Parses AText and records a failure without stopping the test if it is refused. A refused text
// leaves the list untouched, so it comes back empty.
std::vector<TTimedCommand> Parse(const std::string& AText) {
  std::vector<TTimedCommand> list;
  std::string error;
  EXPECT_TRUE(ParseCommands(AText, list, error)) << AText << ": " << error;
  return list;
}

// Text is the item as written, trimmed of the surrounding blanks and separators: "1 pause;; 2
// stop;" gives "1 pause" and "2 stop".
std::vector<std::string> Texts(const std::vector<TTimedCommand>& AList) {
  std::vector<std::string> texts;
  for (const auto& c : AList) texts.push_back(c.Text);
  return texts;
}

}  // namespace

// The time may use exponent notation ("1e1" is 10 seconds), and blanks or tabs may surround and
// separate the words. Seek distances go into Seconds, whole numbers into Integer, and on or off
// into On.
TEST(Commands, ParsesEachCommandWithItsArgument) {
  // Fields a command does not use are expected to stay 0 or false, so a value stored in the wrong
  // field is caught.
  struct Case {
    const char* text;
    double time;
    TCommandId id;
    double seconds;
    int64_t integer;
    bool on;
  } cases[] = {
      {"0 pause", 0, TCommandId::Pause, 0, 0, false},
      {"0.25 resume", 0.25, TCommandId::Resume, 0, 0, false},
      {"1 toggle", 1, TCommandId::Toggle, 0, 0, false},
      {"1e1 step", 10, TCommandId::Step, 0, 0, false},
      {"2 seek 7.5", 2, TCommandId::Seek, 7.5, 0, false},
      {"2 seek+ 3", 2, TCommandId::SeekForward, 3, 0, false},
      {"2 seek- 0.5", 2, TCommandId::SeekBackward, 0.5, 0, false},
      {"3 volume 0", 3, TCommandId::Volume, 0, 0, false},
      {"3 volume 128", 3, TCommandId::Volume, 0, 128, false},
      {"4 mute on", 4, TCommandId::Mute, 0, 0, true},
      {"4 mute off", 4, TCommandId::Mute, 0, 0, false},
      {"5 audio-stream 2", 5, TCommandId::AudioStream, 0, 2, false},
      {"5 video-stream 0", 5, TCommandId::VideoStream, 0, 0, false},
      {"5 subtitle-stream 4", 5, TCommandId::SubtitleStream, 0, 4, false},
      {"5 subtitle-stream -1", 5, TCommandId::SubtitleStream, 0, -1, false},  // subtitles off
      {"6 stop", 6, TCommandId::Stop, 0, 0, false},
      {"  7\tstop  ", 7, TCommandId::Stop, 0, 0, false},
  };
  // Each text must give exactly one command. The size check is an ASSERT, so a wrong count does
  // not lead to reading list[0] of an empty list.
  for (const auto& c : cases) {
    const auto list = Parse(c.text);
    ASSERT_EQ(list.size(), 1u) << c.text;
    const TTimedCommand& cmd = list[0];
    // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, so decimal times such
    // as 0.25 compare correctly.
    EXPECT_DOUBLE_EQ(cmd.Time, c.time) << c.text;
    EXPECT_EQ(cmd.Id, c.id) << c.text;
    EXPECT_DOUBLE_EQ(cmd.Seconds, c.seconds) << c.text;
    EXPECT_EQ(cmd.Integer, c.integer) << c.text;
    EXPECT_EQ(cmd.On, c.on) << c.text;
  }
}

// Picture commands take two whole numbers, each from -100 to 100. The first goes into Integer and
// the second into Integer2.
TEST(Commands, ParsesThePictureCommandsWithTheirTwoValues) {
  const struct {
    const char* text;
    TCommandId id;
    int64_t first, second;
  } cases[] = {
      {"1 eq 20 30", TCommandId::Eq, 20, 30},
      {"1 eq -100 100", TCommandId::Eq, -100, 100},
      {"1 eq 0 0", TCommandId::Eq, 0, 0},
      {"2 hue 40 -20", TCommandId::Hue, 40, -20},
      {" 2\thue  100   -100 ", TCommandId::Hue, 100, -100},
  };
  for (const auto& c : cases) {
    const auto list = Parse(c.text);
    ASSERT_EQ(list.size(), 1u) << c.text;
    EXPECT_EQ(list[0].Id, c.id) << c.text;
    EXPECT_EQ(list[0].Integer, c.first) << c.text;
    EXPECT_EQ(list[0].Integer2, c.second) << c.text;
  }
}

// "item N" counts only non-empty items, starting at 1, and quotes the trimmed item text. The rest
// of the message names the command and repeats the bad word.
TEST(Commands, RejectsABadItemNamingIt) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"1 pause; 2 sek 3", R"(item 2 "2 sek 3": unknown command "sek")"},
      {"x pause", R"(item 1 "x pause": expected a time in seconds (0 or more), got "x")"},
      {"-1 pause", R"(item 1 "-1 pause": expected a time in seconds (0 or more), got "-1")"},
      {"inf pause", R"(item 1 "inf pause": expected a time in seconds (0 or more), got "inf")"},
      {"1s pause", R"(item 1 "1s pause": expected a time in seconds (0 or more), got "1s")"},
      {"2", R"(item 1 "2": missing command after the time)"},
      {"1 volume", R"(item 1 "1 volume": volume needs an argument (0..128))"},
      {"1 volume 129", R"(item 1 "1 volume 129": volume: expected 0..128, got 129)"},
      {"1 volume 5.5", R"(item 1 "1 volume 5.5": volume: expected 0..128, got 5.5)"},
      {"1 mute yes", R"(item 1 "1 mute yes": mute: expected on or off, got yes)"},
      {"1 seek -5", R"(item 1 "1 seek -5": seek: expected seconds (0 or more), got -5)"},
      {"1 seek+ nan", R"(item 1 "1 seek+ nan": seek+: expected seconds (0 or more), got nan)"},
      {"1 audio-stream -1", R"(item 1 "1 audio-stream -1": audio-stream: expected 0 or more, got -1)"},
      {"1 pause now", R"(item 1 "1 pause now": pause takes no argument, got "now")"},
      {"1 seek 5 6", R"(item 1 "1 seek 5 6": unexpected "6" after seek)"},
      {"1 PAUSE", R"(item 1 "1 PAUSE": unknown command "PAUSE")"},
      {"1 aspect 16:0", R"(item 1 "1 aspect 16:0": aspect: expected a ratio (W:H or a number), got 16:0)"},
      {"1 aspect wide", R"(item 1 "1 aspect wide": aspect: expected a ratio (W:H or a number), got wide)"},
      {"1 aspect 1e300",
       R"(item 1 "1 aspect 1e300": aspect: expected a ratio from 1:1000 to 1000:1, 0 (the picture's own) or -1 (fill the area), got 1e300)"},
      {"1 aspect 0.0001",
       R"(item 1 "1 aspect 0.0001": aspect: expected a ratio from 1:1000 to 1000:1, 0 (the picture's own) or -1 (fill the area), got 0.0001)"},
      {"1 aspect -0.5",
       R"(item 1 "1 aspect -0.5": aspect: expected a ratio from 1:1000 to 1000:1, 0 (the picture's own) or -1 (fill the area), got -0.5)"},
      {"1 show-mode wave", R"(item 1 "1 show-mode wave": show-mode: expected none, video, waves or rdft, got wave)"},
      {"1 snapshot", R"(item 1 "1 snapshot": snapshot needs an argument (a file name))"},
      {"1 sub-delay 3601", R"(item 1 "1 sub-delay 3601": sub-delay: expected seconds (-3600 to 3600), got 3601)"},
      {"1 sub-delay --1", R"(item 1 "1 sub-delay --1": sub-delay: expected seconds (-3600 to 3600), got --1)"},
      {"1 sub-delay", R"(item 1 "1 sub-delay": sub-delay needs an argument (seconds, negative too))"},
      {"1 speed 2.5", R"(item 1 "1 speed 2.5": speed: expected a speed from 0.5 to 2, got 2.5)"},
      {"1 speed 0.4", R"(item 1 "1 speed 0.4": speed: expected a speed from 0.5 to 2, got 0.4)"},
      {"1 speed 0", R"(item 1 "1 speed 0": speed: expected a speed from 0.5 to 2, got 0)"},
      {"1 speed fast", R"(item 1 "1 speed fast": speed: expected a speed from 0.5 to 2, got fast)"},
      {"1 speed", R"(item 1 "1 speed": speed needs an argument (0.5 to 2))"},
      {"1 eq", R"(item 1 "1 eq": eq needs two arguments (-100..100 each))"},
      {"1 eq 20", R"(item 1 "1 eq 20": eq needs two arguments (-100..100 each))"},
      {"1 hue 20", R"(item 1 "1 hue 20": hue needs two arguments (-100..100 each))"},
      {"1 eq 20 101", R"(item 1 "1 eq 20 101": eq: expected -100..100, got 101)"},
      {"1 eq 150 0", R"(item 1 "1 eq 150 0": eq: expected -100..100, got 150)"},
      {"1 hue -101 0", R"(item 1 "1 hue -101 0": hue: expected -100..100, got -101)"},
      {"1 hue x 5", R"(item 1 "1 hue x 5": hue: expected -100..100, got x)"},
      {"1 hue 5 2.5", R"(item 1 "1 hue 5 2.5": hue: expected -100..100, got 2.5)"},
      {"1 eq 1 2 3", R"(item 1 "1 eq 1 2 3": unexpected "3" after eq)"},
      // Empty items are not counted.
      {";; 1 pause ;; 2 bogus", R"(item 2 "2 bogus": unknown command "bogus")"},
  };
  for (const auto& c : cases) {
    // The list is given one element beforehand, so the size check can show that a refused text
    // neither clears the list nor adds to it.
    std::vector<TTimedCommand> list(1);
    std::string error;
    EXPECT_FALSE(ParseCommands(c.text, list, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(list.size(), 1u) << "a failed parse leaves the list alone: " << c.text;
  }
}

// An empty text, or one made only of separators and blanks, gives an empty list. A trailing ";"
// adds nothing.
TEST(Commands, EmptyItemsAreSkipped) {
  EXPECT_TRUE(Parse("").empty());
  EXPECT_TRUE(Parse(" ; ;\t;").empty());
  EXPECT_EQ(Texts(Parse("1 pause;; 2 stop;")), (std::vector<std::string>{"1 pause", "2 stop"}));
}

// Enough items that a sort which is not stable reorders commands of the same time.
TEST(Commands, SortsByTimeKeepingTheWrittenOrderAtEqualTimes) {
  // Each item's volume is its index i, so every item's text is unique, and a reordered pair is
  // visible in the comparison.
  std::string text;
  std::vector<std::string> expected[3];
  for (int i = 0; i < 40; ++i) {
    // The times repeat in a cycle of 0, 1, 2 (i = 0 gives 0, 1 gives 7 % 3 = 1, 2 gives 14 % 3 =
    // 2, 3 gives 21 % 3 = 0), so each time group collects items in rising order of i.
    const int time = (i * 7) % 3;
    const std::string item = std::to_string(time) + " volume " + std::to_string(i);
    text += item + ";";
    expected[time].push_back(item);
  }
  std::vector<std::string> all;
  for (const auto& group : expected) all.insert(all.end(), group.begin(), group.end());
  // The expected order is group 0, then group 1, then group 2, each in written order. This is what
  // a stable sort by time produces.
  EXPECT_EQ(Texts(Parse(text)), all);
}

// Due(now) hands out, in order, every command whose time is at most now and that has not been
// handed out before. NextTime is the time of the first command still pending, and it is empty once
// all have been handed out.
TEST(CommandsScheduler, HandsOutEachCommandOnceWhenItsTimeHasCome) {
  TCommandScheduler scheduler(Parse("0 mute on; 1 pause; 1 resume; 2.5 seek+ 1; 4 stop"));
  struct Step {
    double now;
    std::vector<std::string> due;
    double next;  // -1: none left
  } steps[] = {
      {0.0, {"0 mute on"}, 1},
      {0.0, {}, 1},
      {0.999, {}, 1},
      {1.0, {"1 pause", "1 resume"}, 2.5},
      {0.5, {}, 2.5},  // an earlier time hands out nothing again
      {10, {"2.5 seek+ 1", "4 stop"}, -1},
      {20, {}, -1},
  };
  for (const auto& s : steps) {
    // Traced: at 0.999 nothing is due because 1 > 0.999. At 1.0 both items timed at 1 come out
    // together. At 10, the remaining two come out.
    EXPECT_EQ(Texts(scheduler.Due(s.now)), s.due) << "at " << s.now;
    const auto next = scheduler.NextTime();
    // value_or(-1) maps "no next time" onto the -1 used in the table.
    EXPECT_EQ(next.value_or(-1), s.next) << "at " << s.now;
    // Finished must agree with NextTime: it is true exactly when no command is pending.
    EXPECT_EQ(scheduler.Finished(), s.next < 0) << "at " << s.now;
  }
}

// A scheduler built with no list has nothing pending: it is finished, has no next time, and hands
// out nothing even at a late time.
TEST(CommandsScheduler, AnEmptyListIsFinishedAtOnce) {
  TCommandScheduler scheduler;
  EXPECT_TRUE(scheduler.Finished());
  EXPECT_FALSE(scheduler.NextTime().has_value());
  EXPECT_TRUE(scheduler.Due(100).empty());
}

namespace {

// The player's command operations with its overloads, recording each call.
class TRecordingPlayer {
 public:
  // Each operation appends one entry in call order, so a test can check both which operation ran
  // and how often.
  std::vector<std::string> Calls;

  void Pause() { Calls.push_back("Pause"); }
  void Resume() { Calls.push_back("Resume"); }
  void TogglePause() { Calls.push_back("TogglePause"); }
  void StepToNextFrame() { Calls.push_back("StepToNextFrame"); }
  // to_string of the bool gives "0" or "1", so a stop that does not wait records "Stop 0".
  void Stop(bool AWaitForStop = false) { Calls.push_back("Stop " + std::to_string(AWaitForStop)); }
  // The recorded prefix shows which overload the command picked. An int64 position records "Seek
  // position", a double distance records "Seek delta", and a call landing on the int32 overload
  // records "Seek int32", which no expected string contains.
  void Seek(int64_t APTS, TSeekFlags AFlags = {}, bool AWait = false) {
    Calls.push_back("Seek position " + std::to_string(APTS) + Extra(AFlags, AWait));
  }
  void Seek(int32_t APTS, TSeekFlags AFlags = {}, bool AWait = false) {
    Calls.push_back("Seek int32 " + std::to_string(APTS) + Extra(AFlags, AWait));
  }
  void Seek(double ADelta, TSeekFlags AFlags = {}, bool AWait = false) {
    Calls.push_back("Seek delta " + std::to_string(ADelta) + Extra(AFlags, AWait));
  }
  void SetAudioVolume(int32_t AValue) { Calls.push_back("AudioVolume " + std::to_string(AValue)); }
  void SetMute(bool AValue) { Calls.push_back("Mute " + std::to_string(AValue)); }
  void SetAudioStreamIndex(int32_t AValue) { Calls.push_back("AudioStreamIndex " + std::to_string(AValue)); }
  void SetVideoStreamIndex(int32_t AValue) { Calls.push_back("VideoStreamIndex " + std::to_string(AValue)); }
  void SetSubtitleStreamIndex(int32_t AValue) { Calls.push_back("SubtitleStreamIndex " + std::to_string(AValue)); }
  void SetAspectRatio(float AValue) { Calls.push_back("AspectRatio " + std::to_string(AValue)); }
  void SetVerticalFlip(bool AValue) { Calls.push_back("VerticalFlip " + std::to_string(AValue)); }
  void SetShowMode(TShowMode AValue) { Calls.push_back("ShowMode " + std::to_string(static_cast<int>(AValue))); }
  void SetSubtitleDelay(double AValue) { Calls.push_back("SubtitleDelay " + std::to_string(AValue)); }
  void SetPlaybackSpeed(double AValue) { Calls.push_back("PlaybackSpeed " + std::to_string(AValue)); }
  bool AddSubtitleFile(const std::string& AFile) {
    Calls.push_back("AddSubtitleFile " + AFile);
    return true;
  }

 private:
  // Flags and the wait flag are written only when one of them differs from its default, so a plain
  // seek records just its value.
  static std::string Extra(TSeekFlags AFlags, bool AWait) {
    if (AFlags.Empty() && !AWait) return "";
    return " flags " + std::to_string(AFlags.Byte()) + " wait " + std::to_string(AWait);
  }
};

// The picture commands of the program write the native filters' cells; here they are recorded.
void SetPictureEq(TRecordingPlayer& APlayer, int32_t ABrightness, int32_t AContrast) {
  APlayer.Calls.push_back("Eq " + std::to_string(ABrightness) + " " + std::to_string(AContrast));
}
void SetPictureHue(TRecordingPlayer& APlayer, int32_t AHue, int32_t ASaturation) {
  APlayer.Calls.push_back("Hue " + std::to_string(AHue) + " " + std::to_string(ASaturation));
}

// The snapshot of the program goes through CurrentFrame; here it is recorded.
bool SaveSnapshot(TRecordingPlayer& APlayer, const std::string& AFile) {
  APlayer.Calls.push_back("Snapshot " + AFile);
  return true;
}

}  // namespace

// An absolute seek is converted to microseconds and rounded to the nearest. 0.0000026 s is 2.6 µs
// and becomes 3, and 7200 s becomes 7200000000, which is too large for a 32-bit integer.
TEST(CommandsApply, EachCommandCallsItsPlayerOperation) {
  struct Case {
    const char* text;
    const char* call;
  } cases[] = {
      {"0 pause", "Pause"},
      {"0 resume", "Resume"},
      {"0 toggle", "TogglePause"},
      {"0 step", "StepToNextFrame"},
      // An absolute seek is a position in microseconds, rounded to the nearest.
      {"0 seek 1.5", "Seek position 1500000"},
      {"0 seek 0.0000026", "Seek position 3"},
      {"0 seek 7200", "Seek position 7200000000"},
      // Relative seeks go by seconds, backwards as a negative distance.
      {"0 seek+ 10", "Seek delta 10.000000"},
      {"0 seek- 2.5", "Seek delta -2.500000"},
      {"0 volume 64", "AudioVolume 64"},
      {"0 mute on", "Mute 1"},
      {"0 mute off", "Mute 0"},
      {"0 audio-stream 1", "AudioStreamIndex 1"},
      {"0 video-stream 2", "VideoStreamIndex 2"},
      {"0 subtitle-stream 3", "SubtitleStreamIndex 3"},
      {"0 subtitle-stream -1", "SubtitleStreamIndex -1"},
      {"0 sub-delay 1.5", "SubtitleDelay 1.500000"},
      {"0 sub-delay -0.25", "SubtitleDelay -0.250000"},
      {"0 sub-delay -0", "SubtitleDelay 0.000000"},
      {"0 sub-file /tmp/a.srt", "AddSubtitleFile /tmp/a.srt"},
      {"0 speed 1.5", "PlaybackSpeed 1.500000"},
      {"0 speed 0.5", "PlaybackSpeed 0.500000"},
      {"0 speed 2", "PlaybackSpeed 2.000000"},
      // Ratios as W:H, W/H or a number; -1 fills the area, 0 takes the picture's own shape.
      {"0 aspect 16:9", "AspectRatio 1.777778"},
      {"0 aspect 4/3", "AspectRatio 1.333333"},
      {"0 aspect -1", "AspectRatio -1.000000"},
      {"0 aspect 0", "AspectRatio 0.000000"},
      {"0 aspect 1:1000", "AspectRatio 0.001000"},
      {"0 aspect 1000", "AspectRatio 1000.000000"},
      {"0 flip on", "VerticalFlip 1"},
      {"0 show-mode rdft", "ShowMode 3"},
      {"0 show-mode none", "ShowMode 0"},
      {"0 snapshot /tmp/a.bmp", "Snapshot /tmp/a.bmp"},
      // The picture's values, for the native filters to read on the next frame.
      {"0 eq 20 -30", "Eq 20 -30"},
      {"0 eq -100 100", "Eq -100 100"},
      {"0 hue 40 -20", "Hue 40 -20"},
      // Stopping only asks; the main loop waits for the playback to end.
      {"0 stop", "Stop 0"},
  };
  // Each case gets a new recording player, so the calls of one command cannot mix with another's.
  for (const auto& c : cases) {
    const auto list = Parse(c.text);
    ASSERT_EQ(list.size(), 1u) << c.text;
    TRecordingPlayer player;
    ApplyCommand(player, list[0]);
    // Exactly one call is expected, with its exact text, so extra calls or wrong argument
    // formatting both fail.
    EXPECT_EQ(player.Calls, std::vector<std::string>{c.call}) << c.text;
  }
}

// Every entry of the command table is reachable by its name and is carried out.
TEST(CommandsApply, EveryCommandOfTheTableIsCarriedOut) {
  // For every table entry, both lookups must return that same entry: lookup by name and lookup by
  // id. Applying a command built only from the entry's id must make exactly one call.
  for (const TCommandSpec& entry : CommandTable()) {
    ASSERT_EQ(FindCommand(entry.Name), &entry) << entry.Name;
    EXPECT_EQ(&CommandSpec(entry.Id), &entry) << entry.Name;
    // rfind starting at position 0 can only match at the start, so this checks that the help text
    // begins with the command's name.
    EXPECT_EQ(std::string(entry.Help).rfind(std::string(entry.Name), 0), 0u) << entry.Help;
    // Only the id is set; all argument fields keep their defaults, so applying the command must
    // not depend on values parsed from text.
    TTimedCommand cmd;
    cmd.Id = entry.Id;
    TRecordingPlayer player;
    ApplyCommand(player, cmd);
    EXPECT_EQ(player.Calls.size(), 1u) << entry.Name;
  }
}

// The player's filter description: the native filters on the program's cells follow --vf's text
// when the commands change the picture.
TEST(CommandsApply, PictureCommandsPutTheNativeFiltersAfterTheUserFilters) {
  // The picture controls' filter text must contain a "nativeeq=" filter. Expected results below
  // are built from this text.
  const std::string natives = PictureControls().FilterText();
  EXPECT_NE(natives.find("nativeeq="), std::string::npos);
  const struct {
    std::optional<std::string> vf;
    const char* commands;
    std::optional<std::string> filters;
  } cases[] = {
      {std::nullopt, "1 pause", std::nullopt},
      {"hflip", "1 pause", "hflip"},
      {std::nullopt, "1 eq 20 30", natives},
      {std::nullopt, "1 pause; 2 hue 40 -20", natives},
      {"hflip", "1 eq 20 30", "hflip, " + natives},
      {"scale=320:240,hflip", "1 hue 0 0", "scale=320:240,hflip, " + natives},
  };
  // The native filters are added only when a picture command (eq or hue) is present. They are
  // joined after the user's --vf text with ", ". Without picture commands, --vf passes through
  // unchanged, including when no --vf is given.
  for (const auto& c : cases) {
    TCommandLine cmd;
    cmd.VideoFilters = c.vf;
    cmd.Commands = Parse(c.commands);
    // UsesPictureCommands must be true exactly when the resulting filter text differs from the
    // --vf text, that is, when the native filters were added.
    EXPECT_EQ(UsesPictureCommands(cmd), c.filters.has_value() && c.filters != c.vf) << c.commands;
    // When there is neither --vf nor a picture command, no filter text is produced at all, rather
    // than an empty one.
    EXPECT_EQ(PlayerVideoFilters(cmd), c.filters) << c.vf.value_or("(no --vf)") << " / " << c.commands;
  }
}
