// The command line of tarnwick-play: the option parser, the mapping of the options onto the
// player and the logger, and the program's behaviour as a whole (exit codes, its output lines).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "FFUtils/Options.h"
#include "PlayerControl.h"

using namespace tw;
using namespace tw::play;
namespace fs = std::filesystem;

namespace {

// Outcome of one parse: ok is the parser's verdict, cmd holds whatever it filled in, and error is
// only meant to be read when ok is false.
struct TParsed {
  bool ok = false;
  TCommandLine cmd;
  std::string error;
};

// Builds argv the way main receives it, with the program name as argv[0]. For {"--volume", "20",
// "f"} the parser sees argc 4 and starts reading options at index 1.
TParsed ParseArgs(std::initializer_list<const char*> AArgs) {
  std::vector<const char*> argv{"tarnwick-play"};
  argv.insert(argv.end(), AArgs.begin(), AArgs.end());
  TParsed p;
  // The vector is passed as a const char** and its size as int, which keeps the call shaped like a
  // call from main.
  p.ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), p.cmd, p.error);
  return p;
}

// Formats the arguments for failure messages. Each one is bracketed so that an empty argument
// stays visible: {"--volume", "", "f"} gives "[--volume] [] [f]".
std::string Joined(std::initializer_list<const char*> AArgs) {
  std::string s;
  for (const char* a : AArgs) s += std::string(s.empty() ? "" : " ") + "[" + a + "]";
  return s;
}

}  // namespace

// Seconds are stored as whole microseconds. For example, 1.5 becomes 1500000, and the smallest
// step, 0.000001, becomes 1. The "--name=value" form fills the same setting as "--name value".
TEST(CommandLine, ConvertsEachOptionIntoItsSetting) {
  // Each case pairs one command line with a check on the parsed result. The file "f" is always
  // included, so the parse can succeed.
  struct Case {
    std::initializer_list<const char*> args;
    std::function<bool(const TCommandLine&)> check;
  } cases[] = {
      {{"--start", "1.5", "f"}, [](auto& c) { return c.StartTime == 1500000; }},
      {{"--start", "0", "f"}, [](auto& c) { return c.StartTime == 0; }},
      {{"--start=2", "f"}, [](auto& c) { return c.StartTime == 2000000; }},
      {{"--play-time", "0.000001", "f"}, [](auto& c) { return c.PlayTime == 1; }},
      {{"--play-time", "3600", "f"}, [](auto& c) { return c.PlayTime == int64_t{3600} * 1000000; }},
      {{"--repeat", "none", "f"}, [](auto& c) { return c.Repeat == rtNone; }},
      {{"--repeat", "stop", "f"}, [](auto& c) { return c.Repeat == rtStop; }},
      {{"--repeat", "loop", "f"}, [](auto& c) { return c.Repeat == rtLoop; }},
      {{"--repeat", "pause", "f"}, [](auto& c) { return c.Repeat == rtPause; }},
      {{"--repeat", "rewind", "f"}, [](auto& c) { return c.Repeat == rtRewind; }},
      {{"--audio-driver", "default", "f"}, [](auto& c) { return c.AudioDriver == adDefault; }},
      {{"--audio-driver", "pulseaudio", "f"}, [](auto& c) { return c.AudioDriver == adPulseAudio; }},
      {{"--audio-driver", "alsa", "f"}, [](auto& c) { return c.AudioDriver == adALSA; }},
      {{"--audio-driver", "disk", "f"}, [](auto& c) { return c.AudioDriver == adDisk; }},
      {{"--audio-driver", "dummy", "f"}, [](auto& c) { return c.AudioDriver == adDummy; }},
      {{"--video-driver", "default", "f"}, [](auto& c) { return c.VideoDriver == vdDefault; }},
      {{"--video-driver", "x11", "f"}, [](auto& c) { return c.VideoDriver == vdX11; }},
      {{"--volume", "0", "f"}, [](auto& c) { return c.Volume == 0; }},
      {{"--volume", "128", "f"}, [](auto& c) { return c.Volume == 128; }},
      {{"--audio-stream", "1", "--video-stream", "0", "--subtitle-stream", "5", "f"},
       [](auto& c) { return c.AudioStream == 1 && c.VideoStream == 0 && c.SubtitleStream == 5; }},
      {{"--paused", "--keep-open", "--no-audio", "--no-video", "--no-display", "--mute", "f"},
       [](auto& c) { return c.Paused && c.KeepOpen && c.NoAudio && c.NoVideo && c.NoDisplay && c.Mute; }},
      {{"--format", "matroska", "f"}, [](auto& c) { return c.Format == "matroska"; }},
      {{"--sub-delay", "-1.5", "f"}, [](auto& c) { return c.SubDelay == -1.5; }},
      {{"--speed", "0.5", "f"}, [](auto& c) { return c.Speed == 0.5; }},
      {{"--speed", "2", "f"}, [](auto& c) { return c.Speed == 2.0; }},
      {{"--speed=1.25", "f"}, [](auto& c) { return c.Speed == 1.25; }},
      {{"--read-timeout", "0", "f"}, [](auto& c) { return c.ReadTimeout == 0; }},
      {{"--read-timeout", "5000", "f"}, [](auto& c) { return c.ReadTimeout == 5000; }},
      {{"--log-level", "Debug", "--log-file", "/tmp/x.log", "f"},
       [](auto& c) { return c.LogLevel == "Debug" && c.LogFile == "/tmp/x.log"; }},
      {{"--lib-dir", "/opt/av", "f"}, [](auto& c) { return c.LibDirGiven && c.LibDir == "/opt/av"; }},
      // Repeatable, in order; the value is everything after the first "=" and may be empty.
      {{"--opt", "probesize=5000", "--opt", "headers=a=b", "--opt=fflags=", "f"},
       [](auto& c) {
         using P = std::pair<std::string, std::string>;
         // The split happens at the first "=" only, so "headers=a=b" keeps "a=b" as its value, and
         // "fflags=" gives an empty value rather than an error.
         return c.LibOptions == std::vector<P>{{"probesize", "5000"}, {"headers", "a=b"}, {"fflags", ""}};
       }},
      // The last of a repeated single option wins.
      {{"--volume", "10", "--volume", "20", "f"}, [](auto& c) { return c.Volume == 20; }},
      // Only what is given is set: the player keeps its own defaults for the rest.
      {{"f"},
       [](auto& c) {
         // Every field that has its own option must read as not given when only the file is
         // passed. A field that the parser filled in anyway makes this check fail.
         return c.File == "f" && !c.StartTime && !c.PlayTime && !c.Repeat && !c.AudioDriver && !c.VideoDriver &&
                !c.Volume && !c.AudioStream && !c.VideoStream && !c.SubtitleStream && !c.Format &&
                !c.ReadTimeout && !c.Paused && !c.Mute && !c.KeepOpen && c.LibOptions.empty() &&
                c.Commands.empty() && !c.LibDirGiven;
       }},
  };
  // ASSERT_TRUE stops the whole test at the first command line that is refused, because checking
  // the fields of a failed parse would tell nothing.
  for (const auto& c : cases) {
    const TParsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.ok) << Joined(c.args) << ": " << p.error;
    EXPECT_TRUE(c.check(p.cmd)) << Joined(c.args);
  }
}

// The error text is compared in full. It names the option and repeats the raw value exactly as
// given, including an empty value, a value that overflows, or trailing junk such as "12x".
TEST(CommandLine, RejectsABadValueNamingTheOption) {
  // The expected error is compared character for character, so any change to a message wording
  // must be made here too.
  struct Case {
    std::initializer_list<const char*> args;
    const char* error;
  } cases[] = {
      {{"--volume", "300", "f"}, "--volume: expected 0..128, got 300"},
      {{"--volume", "-1", "f"}, "--volume: expected 0..128, got -1"},
      {{"--volume", "12x", "f"}, "--volume: expected 0..128, got 12x"},
      {{"--volume", "", "f"}, "--volume: expected 0..128, got "},
      {{"--volume", "99999999999999999999", "f"}, "--volume: expected 0..128, got 99999999999999999999"},
      {{"--start", "-1", "f"}, "--start: expected seconds (0 or more), got -1"},
      {{"--start", "inf", "f"}, "--start: expected seconds (0 or more), got inf"},
      {{"--start", "1e300", "f"}, "--start: expected seconds (0 or more), got 1e300"},
      {{"--start", "1:30", "f"}, "--start: expected seconds (0 or more), got 1:30"},
      {{"--play-time", "0", "f"}, "--play-time: expected seconds (more than 0), got 0"},
      {{"--repeat", "forever", "f"}, "--repeat: expected none, stop, loop, pause or rewind, got forever"},
      {{"--repeat", "Loop", "f"}, "--repeat: expected none, stop, loop, pause or rewind, got Loop"},
      {{"--audio-driver", "oss", "f"}, "--audio-driver: expected default, pulseaudio, alsa, disk or dummy, got oss"},
      {{"--video-driver", "wayland", "f"}, "--video-driver: expected default or x11, got wayland"},
      {{"--audio-stream", "-1", "f"}, "--audio-stream: expected 0 or more, got -1"},
      {{"--subtitle-stream", "2147483648", "f"}, "--subtitle-stream: expected 0 or more, got 2147483648"},
      {{"--read-timeout", "-5", "f"}, "--read-timeout: expected 0 or more, got -5"},
      {{"--sub-delay", "1h", "f"}, "--sub-delay: expected seconds (-3600 to 3600), got 1h"},
      {{"--sub-delay", "-4000", "f"}, "--sub-delay: expected seconds (-3600 to 3600), got -4000"},
      {{"--speed", "2.01", "f"}, "--speed: expected a speed from 0.5 to 2, got 2.01"},
      {{"--speed", "0.49", "f"}, "--speed: expected a speed from 0.5 to 2, got 0.49"},
      {{"--speed", "0", "f"}, "--speed: expected a speed from 0.5 to 2, got 0"},
      {{"--speed", "-1", "f"}, "--speed: expected a speed from 0.5 to 2, got -1"},
      {{"--speed", "nan", "f"}, "--speed: expected a speed from 0.5 to 2, got nan"},
      {{"--speed", "1x", "f"}, "--speed: expected a speed from 0.5 to 2, got 1x"},
      {{"--speed", "", "f"}, "--speed: expected a speed from 0.5 to 2, got "},
      {{"--opt", "probesize", "f"}, "--opt: expected NAME=VALUE, got probesize"},
      {{"--opt", "=5", "f"}, "--opt: expected NAME=VALUE, got =5"},
      {{"--format", "", "f"}, "--format: expected a format name, got an empty text"},
      {{"--log-level", "loud", "f"},
       "--log-level: expected quiet, panic, fatal, error, warning, info, verbose or debug (or a number), got loud"},
      {{"--aspect", "1e30", "f"},
       "--aspect: expected a ratio from 1:1000 to 1000:1, 0 (the picture's own) or -1 (fill the area), got 1e30"},
      {{"--aspect", "1:2000", "f"},
       "--aspect: expected a ratio from 1:1000 to 1000:1, 0 (the picture's own) or -1 (fill the area), got 1:2000"},
      {{"--aspect", "-2", "f"},
       "--aspect: expected a ratio from 1:1000 to 1000:1, 0 (the picture's own) or -1 (fill the area), got -2"},
      {{"--aspect", "inf", "f"}, "--aspect: expected a ratio (W:H or a number), got inf"},
      {{"--commands", "1 pause; 2 sek 3", "f"}, R"(--commands: item 2 "2 sek 3": unknown command "sek")"},
      {{"f", "--volume"}, "--volume: needs a value"},
      {{"--paused=yes", "f"}, "--paused: takes no value"},
      {{"--bogus", "f"}, "unknown option --bogus"},
      {{"--bogus=1", "f"}, "unknown option --bogus"},
      {{"a.mkv", "b.mkv"}, "only one FILE can be played, got a.mkv and b.mkv"},
      {{"--paused"}, "missing FILE"},
      {{}, "missing FILE"},
  };
  // Each case uses EXPECT rather than ASSERT, so every bad case in the table is reported in one
  // run instead of stopping at the first.
  for (const auto& c : cases) {
    const TParsed p = ParseArgs(c.args);
    EXPECT_FALSE(p.ok) << Joined(c.args);
    EXPECT_EQ(p.error, c.error) << Joined(c.args);
  }
}

// The file may come before or after the options. After "--", the next argument is taken as the
// file even if it starts with dashes. Help and version parse with an empty File.
TEST(CommandLine, FileArgument) {
  struct Case {
    std::initializer_list<const char*> args;
    const char* file;
  } cases[] = {
      {{"--paused", "movie.mkv"}, "movie.mkv"},
      {{"movie.mkv", "--paused"}, "movie.mkv"},  // options may follow the file
      {{"-"}, "-"},                              // standard input is a file name
      {{"--", "-odd-name.mkv"}, "-odd-name.mkv"},
      {{"--", "--paused"}, "--paused"},
      {{"--help"}, ""},  // help and the version need no file
      {{"--version"}, ""},
  };
  for (const auto& c : cases) {
    const TParsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.ok) << Joined(c.args) << ": " << p.error;
    EXPECT_EQ(p.cmd.File, c.file) << Joined(c.args);
  }
  // The "--" also stops "--paused" from acting as an option: it becomes the file name, and Paused
  // stays off.
  EXPECT_FALSE(ParseArgs({"--", "--paused"}).cmd.Paused);
}

// Several --commands options add to one list, which is ordered by time. At equal times the items
// keep the order in which they were written across the options: "1 pause" comes from the first
// option and stays before "1 resume" from the second.
TEST(CommandLine, CommandListsJoinInTimeOrder) {
  const TParsed p = ParseArgs({"--commands", "2 stop; 1 pause", "--commands=1 resume; 0 mute on", "f"});
  ASSERT_TRUE(p.ok) << p.error;
  std::vector<std::string> texts;
  for (const auto& c : p.cmd.Commands) texts.push_back(c.Text);
  // Traced through: 2 stop, 1 pause, 1 resume and 0 mute on sort to 0, 1, 1, 2, with the two items
  // at 1 kept in their given order.
  EXPECT_EQ(texts, (std::vector<std::string>{"0 mute on", "1 pause", "1 resume", "2 stop"}));
}

// scripts/run-sample.sh plays the sample only when the usage text names a FILE argument.
TEST(CommandLine, UsageNamesTheFileEveryOptionAndEveryCommand) {
  // The helper script searches this text for FILE, so the word must appear on its own, not only
  // inside a longer word.
  const std::string usage = UsageText();
  // The \b anchors make FILE match only as a whole word, so a word such as "FILES" would not
  // count.
  EXPECT_TRUE(std::regex_search(usage, std::regex(R"(\bFILE\b)")));
  for (const char* option :
       {"--paused", "--start", "--play-time", "--repeat", "--no-audio", "--no-video", "--no-display",
        "--audio-driver", "--video-driver", "--volume", "--mute", "--audio-stream", "--video-stream",
        "--subtitle-stream", "--format", "--opt", "--read-timeout", "--log-level", "--log-file", "--keep-open",
        "--commands", "--events", "--help", "--version", "--lib-dir", "--sub-delay", "--speed"}) {
    // The option must stand as its own word, with whitespace or a text boundary on both sides. So
    // "--speed" is not found inside a longer option name that merely starts with it.
    EXPECT_TRUE(std::regex_search(usage, std::regex(std::string("(^|\\s)") + option + "(\\s|$)"))) << option;
    // Parsing the bare option may still fail, for example because it needs a value or no FILE was
    // given. Only the "unknown option" refusal would show that the usage text lists an option the
    // parser does not take.
    const TParsed p = ParseArgs({option});
    EXPECT_NE(p.error, std::string("unknown option ") + option) << "named in the usage text but not taken";
  }
  // Every command's help line must appear word for word in the usage text, so adding a command to
  // the table also documents it.
  for (const TCommandSpec& entry : CommandTable())
    EXPECT_NE(usage.find(std::string(entry.Help)), std::string::npos) << entry.Help;
}

// Round trip: each name function must give back the exact spelling the parser takes, and parsing
// that spelling must give back the same enumerator, for every value listed.
TEST(CommandLine, ChoiceNamesReadBackAsParsed) {
  for (TRepeatType r : {rtNone, rtStop, rtLoop, rtPause, rtRewind})
    EXPECT_EQ(ParseArgs({"--repeat", RepeatTypeName(r), "f"}).cmd.Repeat, r);
  for (TAudioDriver d : {adDefault, adPulseAudio, adALSA, adDisk, adDummy})
    EXPECT_EQ(ParseArgs({"--audio-driver", AudioDriverName(d), "f"}).cmd.AudioDriver, d);
  for (TVideoDriver d : {vdDefault, vdX11})
    EXPECT_EQ(ParseArgs({"--video-driver", VideoDriverName(d), "f"}).cmd.VideoDriver, d);
}

// The names are the enumerators' own spellings. These are the same words the StateLines pattern
// below accepts after "state ".
TEST(CommandLinePlayer, PlayStateNames) {
  const std::pair<TPlayState, const char*> names[] = {{psPlay, "psPlay"}, {psPause, "psPause"},
                                                      {psResume, "psResume"}, {psStep, "psStep"},
                                                      {psStop, "psStop"}, {psEnd, "psEnd"}};
  for (const auto& [state, name] : names) EXPECT_STREQ(PlayStateName(state), name);
}

// The options land on the player's properties, in the player's units.
TEST(CommandLinePlayer, OptionsBecomePlayerProperties) {
  // All player options are given in one command line, so a mapping that sends one option to
  // another option's property shows up as a wrong value below.
  const TParsed p = ParseArgs({"--start", "2.5", "--play-time", "1.25", "--repeat", "loop", "--no-audio",
                               "--no-video", "--no-display", "--audio-driver", "disk", "--video-driver", "x11",
                               "--volume", "40", "--mute", "--audio-stream", "3", "--video-stream", "4",
                               "--subtitle-stream", "5", "--read-timeout", "750", "--sub-delay", "0.5", "--speed",
                               "1.5", "f"});
  ASSERT_TRUE(p.ok) << p.error;
  // The player is built with a null argument and no libraries loaded. The properties checked here
  // are plain settings that need neither.
  TRUDuzivu player(nullptr);
  std::string error;
  // ApplyPlayerOptions reports failure through its return value and the error text. The assertion
  // prints that text.
  ASSERT_TRUE(ApplyPlayerOptions(p.cmd, player, error)) << error;
  // The 2.5 seconds given to --start arrive as 2500000 microseconds. Likewise, 1.25 seconds of
  // --play-time arrives as 1250000.
  EXPECT_EQ(player.StartTime(), 2500000);
  EXPECT_EQ(player.PlayTime(), 1250000);
  EXPECT_EQ(player.RepeatType(), rtLoop);
  EXPECT_TRUE(player.DisableAudio());
  EXPECT_TRUE(player.DisableVideo());
  EXPECT_TRUE(player.DisableDisplay());
  EXPECT_EQ(player.AudioDriver(), adDisk);
  EXPECT_EQ(player.VideoDriver(), vdX11);
  EXPECT_EQ(player.AudioVolume(), 40);
  EXPECT_TRUE(player.Mute());
  EXPECT_EQ(player.wanted_audio_stream(), 3);
  EXPECT_EQ(player.wanted_video_stream(), 4);
  EXPECT_EQ(player.wanted_subtitle_stream(), 5);
  EXPECT_EQ(player.ReadTimeout(), 750);
  // Exact comparison of doubles holds here because 0.5 and 1.5 are exactly representable and pass
  // through unchanged.
  EXPECT_EQ(player.SubtitleDelay(), 0.5);
  EXPECT_EQ(player.PlaybackSpeed(), 1.5);
}

// The expected values come from a second, untouched player rather than from literals. This test
// therefore keeps passing when the player's defaults change, as long as the options leave them
// alone.
TEST(CommandLinePlayer, OptionsLeftOutKeepThePlayersDefaults) {
  // Reference instance: it is never passed to ApplyPlayerOptions, so its properties are the
  // constructor's defaults.
  TRUDuzivu reference(nullptr);
  TRUDuzivu player(nullptr);
  std::string error;
  ASSERT_TRUE(ApplyPlayerOptions(ParseArgs({"f"}).cmd, player, error)) << error;
  EXPECT_EQ(player.StartTime(), reference.StartTime());
  EXPECT_EQ(player.PlayTime(), reference.PlayTime());
  EXPECT_EQ(player.RepeatType(), reference.RepeatType());
  EXPECT_EQ(player.DisableAudio(), reference.DisableAudio());
  EXPECT_EQ(player.DisableDisplay(), reference.DisableDisplay());
  EXPECT_EQ(player.AudioDriver(), reference.AudioDriver());
  EXPECT_EQ(player.AudioVolume(), reference.AudioVolume());
  EXPECT_EQ(player.Mute(), reference.Mute());
  EXPECT_EQ(player.wanted_audio_stream(), reference.wanted_audio_stream());
  EXPECT_EQ(player.ReadTimeout(), reference.ReadTimeout());
  // A forced format is compared as well: with no --format, the player must keep its own setting.
  EXPECT_EQ(player.ForceFormat(), reference.ForceFormat());
}

namespace {

// A player type whose protected Options member is made public by the using-declaration, so the
// tests can read the dictionaries the options were written into.
class TOptionsPlayer : public TCustomPlayer {
 public:
  TOptionsPlayer() : TCustomPlayer(nullptr) {}
  using TCustomPlayer::Options;
};

// Gives the value stored under AKey, or null when the key is absent. EXPECT_STREQ treats a null as
// a mismatch and reports it, rather than failing on an empty string.
const char* DictValue(AVDictionary* ADict, const char* AKey) {
  // A null previous entry starts the search at the beginning of the dictionary, and flags 0 asks
  // for no special matching.
  const AVDictionaryEntry* e = ff::av_dict_get(ADict, AKey, nullptr, 0);
  return e ? e->value : nullptr;
}

// The tests in this fixture need the player libraries loaded, because checking a format name and
// option names goes through them. The libraries are loaded once for the suite and unloaded after
// its last test.
class CommandLineWithLibraries : public ::testing::Test {
 protected:
  // The loader's last error message is printed when loading fails, so a missing library is
  // reported by name.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

}  // namespace

// The library knows matroska as "matroska,webm": a format whose name reads back otherwise is
// still forced.
TEST_F(CommandLineWithLibraries, FormatIsForcedOrRefused) {
  {
    // Each block uses a new player, so the refused case below starts from a player with no forced
    // format.
    TOptionsPlayer player;
    std::string error;
    EXPECT_TRUE(ApplyPlayerOptions(ParseArgs({"--format", "matroska", "f"}).cmd, player, error)) << error;
    // The value read back is the library's full name list for the format, not the text given on
    // the command line.
    EXPECT_EQ(player.ForceFormat(), "matroska,webm");
  }
  {
    TOptionsPlayer player;
    std::string error;
    // An unknown format makes ApplyPlayerOptions return false. The error starts with the option's
    // name, followed by the library's reason.
    EXPECT_FALSE(ApplyPlayerOptions(ParseArgs({"--format", "no-such-format", "f"}).cmd, player, error));
    EXPECT_EQ(error, "--format: Unknown input format: no-such-format");
    // A refused format leaves the player's forced format as it was.
    EXPECT_EQ(player.ForceFormat(), "");
  }
}

// Each --opt pair is stored under its own name in the player's format options, and several pairs
// can coexist.
TEST_F(CommandLineWithLibraries, LibraryOptionsReachTheOptionsOfTheNextOpen) {
  TOptionsPlayer player;
  std::string error;
  ASSERT_TRUE(ApplyPlayerOptions(ParseArgs({"--opt", "probesize=5000", "--opt", "analyzeduration=7", "f"}).cmd,
                                 player, error))
      << error;
  // The value is stored as the text given: "5000" and "7" come back as strings.
  EXPECT_STREQ(DictValue(player.Options().format_opts(), "probesize"), "5000");
  EXPECT_STREQ(DictValue(player.Options().format_opts(), "analyzeduration"), "7");

  // A second player is used so the options accepted above cannot affect the refusal check.
  TOptionsPlayer refusing;
  EXPECT_FALSE(ApplyPlayerOptions(ParseArgs({"--opt", "no_such_option=1", "f"}).cmd, refusing, error));
  // The error gives the option together with its NAME=VALUE text, then the library's reason for
  // refusing the name.
  EXPECT_EQ(error, "--opt no_such_option=1: Option not found: no_such_option");
}

// Each level word the parser accepts must set the logger to the matching level. Level words are
// accepted in any case ("Debug"), and a number is also accepted: "16" gives llError.
TEST(CommandLineLogger, LevelsTheParserTakesAreTheLoggersLevels) {
  // The default logger is shared by the whole test process, so its level is saved here and
  // restored at the end.
  TDADodovu& logger = *DefaultLogger();
  const TLogLevel before = logger.LogLevel();
  const std::pair<const char*, TLogLevel> cases[] = {
      {"quiet", llQuiet}, {"panic", llPanic},   {"fatal", llFatal},     {"error", llError}, {"warning", llWarning},
      {"info", llInfo},   {"verbose", llVerbose}, {"debug", llDebug}, {"Debug", llDebug}, {"16", llError},
  };
  for (const auto& [text, level] : cases) {
    const TParsed p = ParseArgs({"--log-level", text, "f"});
    ASSERT_TRUE(p.ok) << text << ": " << p.error;
    // The logger is first set to a level different from the expected one, so the check below can
    // only pass if ApplyLoggerOptions actually changed it. For the llQuiet case, llDebug is used
    // as the different level.
    logger.SetLogLevel(level == llQuiet ? llDebug : llQuiet);
    std::string error;
    EXPECT_TRUE(ApplyLoggerOptions(p.cmd, logger, error)) << text << ": " << error;
    EXPECT_EQ(logger.LogLevel(), level) << text;
  }
  // Restores the shared logger so later tests log at the level they started with.
  logger.SetLogLevel(before);
}

TEST(CommandLineLogger, LogFileReceivesTheLines) {
  // The process id in the name keeps test processes running at the same time from sharing one
  // file.
  const fs::path file = fs::temp_directory_path() / ("tw-cli-log-" + std::to_string(::getpid()) + ".log");
  // Removes any file left over from an earlier run, so the search below cannot succeed on old
  // text.
  fs::remove(file);
  TDADodovu& logger = *DefaultLogger();
  const TLogLevel before = logger.LogLevel();
  std::string error;
  ASSERT_TRUE(ApplyLoggerOptions(ParseArgs({"--log-level", "info", "--log-file", file.c_str(), "f"}).cmd, logger,
                                 error))
      << error;
  // Giving --log-file must also switch writing to the file on, not only set its name.
  EXPECT_TRUE(logger.LogToFile());
  logger.Log(nullptr, llInfo, std::string("to the file"));
  // File logging is switched off, and the name cleared, before the file is read back. Later tests
  // in the process then do not write into it.
  logger.SetLogToFile(false);
  logger.SetLogFile("");
  logger.SetLogLevel(before);
  // The whole file is read back in one piece through its stream buffer.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("to the file"), std::string::npos) << text.str();
  fs::remove(file);
}

// ---------------------------------------------------------------------------------------------
// The program

namespace {

// Result of one run of the program. exit stays -1 when the process could not be started or did not
// end with an exit code, for example when it was killed by a signal.
struct TRun {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs tarnwick-play with AArgs (already quoted for the shell), its standard error into a file.
TRun RunPlayer(const std::string& AArgs) {
  // The process id keeps the standard-error file of one test process apart from another's.
  const fs::path errFile = fs::temp_directory_path() / ("tw-cli-err-" + std::to_string(::getpid()));
  // The timeout command (coreutils) ends a run that hangs after 60 seconds and exits with 124,
  // which fails the exit-code checks. Standard error goes to the file because popen reads only
  // standard output.
  const std::string command =
      "timeout 60 " + std::string(TW_BIN_DIR) + "/tarnwick-play " + AArgs + " 2>" + errFile.string();
  TRun run;
  FILE* p = ::popen(command.c_str(), "r");
  // If popen fails, the run is returned with exit -1 and empty output, and the test's checks
  // report the failure.
  if (!p) return run;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.out.append(buf.data(), n);
  // pclose waits for the shell and returns its wait status. WIFEXITED separates a normal exit from
  // a termination by a signal.
  const int status = ::pclose(p);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Standard error is read only after pclose, when the program has finished writing the file.
  std::ifstream in(errFile);
  std::stringstream err;
  err << in.rdbuf();
  run.err = err.str();
  fs::remove(errFile);
  return run;
}

// The text is split at newlines. A last line without a newline is kept, and a text ending in a
// newline adds no empty line at the end.
std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The state lines of the output, in order, after checking that every line is a state or a
// position line.
std::vector<std::string> StateLines(const std::string& AOut) {
  // Only two line shapes are allowed: "state" followed by one of the six state names, or
  // "position" followed by an integer, which may be negative.
  static const std::regex kLine(R"((state (psPlay|psPause|psResume|psStep|psStop|psEnd))|(position -?\d+))");
  std::vector<std::string> states;
  for (const std::string& line : Lines(AOut)) {
    // Any other line is reported on its own but does not stop the scan, so the state list is still
    // returned.
    EXPECT_TRUE(std::regex_match(line, kLine)) << "unexpected output line: " << line;
    // Removes the 6 characters of "state ", keeping just the state name, for example "psPause".
    if (line.starts_with("state ")) states.push_back(line.substr(6));
  }
  return states;
}

// Runs the program with no window and the dummy audio driver, so it needs no screen or sound
// device. The trailing space lets the further arguments be appended directly.
const std::string kHeadless = "--no-display --audio-driver dummy ";

}  // namespace

// Exit codes: 0 for --help, 2 for a refused command line (including a --format the library does
// not know), and 1 when the file cannot be opened. Each error line on standard error starts with
// "tarnwick-play: ".
TEST(CommandLineProgram, ExitCodes) {
  struct Case {
    std::string args;
    int exit;
    std::string err;  // expected in standard error
  } cases[] = {
      {"--help", 0, ""},
      {"--volume 300 x.mkv", 2, "tarnwick-play: --volume: expected 0..128, got 300"},
      {"--speed 3 x.mkv", 2, "tarnwick-play: --speed: expected a speed from 0.5 to 2, got 3"},
      {"", 2, "tarnwick-play: missing FILE"},
      {"--commands '1 sek 3' x.mkv", 2, R"(tarnwick-play: --commands: item 1 "1 sek 3": unknown command "sek")"},
      {kHeadless + "--format no-such-format " TW_MEDIA_DIR "/av.mkv", 2,
       "tarnwick-play: --format: Unknown input format: no-such-format"},
      // A file that cannot be opened: the player's reason and exit code 1.
      {kHeadless + TW_MEDIA_DIR "/random.bin", 1, "tarnwick-play: "},
      {kHeadless + "/no/such/file.mkv", 1, "tarnwick-play: "},
  };
  // Every case must give its exit code and contain the expected text somewhere in standard error.
  for (const auto& c : cases) {
    const TRun run = RunPlayer(c.args);
    EXPECT_EQ(run.exit, c.exit) << c.args << "\n" << run.err;
    // For files that cannot be opened, the reason comes from the player and is not fixed, so only
    // the program-name prefix is checked.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << "\n" << run.err;
    // A failing run must leave standard output empty, so nothing reading the state lines sees
    // partial output.
    if (c.exit != 0) {
      EXPECT_TRUE(run.out.empty()) << c.args << ": nothing on standard output, got\n" << run.out;
    }
  }
  // --help writes the usage text to standard output exactly, byte for byte, with nothing added.
  const TRun help = RunPlayer("--help");
  EXPECT_EQ(help.out, UsageText());
}

// A normal run ends with exit code 0. The state lines start with psPlay, include psEnd, and finish
// with psStop, with at least one position line along the way.
TEST(CommandLineProgram, PlaysToTheEndAndExits) {
  const TRun run = RunPlayer(kHeadless + TW_MEDIA_DIR "/av.mkv");
  ASSERT_EQ(run.exit, 0) << run.err;
  const auto states = StateLines(run.out);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), "psPlay");
  EXPECT_NE(std::find(states.begin(), states.end(), "psEnd"), states.end()) << run.out;
  // psStop comes after psEnd, so the program's last state line is the stop and not the end of the
  // media.
  EXPECT_EQ(states.back(), "psStop") << run.out;
  EXPECT_NE(run.out.find("position "), std::string::npos) << run.out;
}

// Commands at 0.3, 0.6 and 0.9 seconds must give exactly one state line each, in that order, after
// psPlay. psEnd does not appear in the expected list, so the run must finish through the stop
// command.
TEST(CommandLineProgram, TimedCommandsSteerThePlayback) {
  const TRun run =
      RunPlayer(kHeadless + "--keep-open --commands '0.3 pause; 0.6 resume; 0.9 stop' " TW_MEDIA_DIR "/sample.mkv");
  ASSERT_EQ(run.exit, 0) << run.err;
  // StateLines also fails the test on any line that is neither a state line nor a position line.
  EXPECT_EQ(StateLines(run.out), (std::vector<std::string>{"psPlay", "psPause", "psResume", "psStop"})) << run.out;
}
