// The timed command list of tarnwick-play: "T CMD [ARG]; T CMD [ARG]; ...", T in seconds from the
// playback's first state (psPlay, or psPause for a playback opened paused). The parser turns the
// text into a list sorted by time; the scheduler hands out the commands that are due.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::play {

// What a command does. PlayerControl maps each one onto the player.
enum class TCommandId : uint8_t {
  Pause,
  Resume,
  Toggle,
  Step,
  Seek,          // to an absolute position
  SeekForward,   // by a distance from the current position
  SeekBackward,
  Volume,
  Mute,
  AudioStream,
  VideoStream,
  SubtitleStream,
  Aspect,    // display aspect ratio
  Flip,      // vertical flip on or off
  ShowMode,  // what the output area shows
  Snapshot,  // the picture on screen into a BMP file
  Stop,
  Eq,   // brightness and contrast of the running picture (the native filter "nativeeq")
  Hue,  // hue and saturation of the running picture (the native filter "nativehue")
  SubDelay,  // the subtitles' delay, seconds (negative: earlier)
  SubFile,   // a subtitle file read and shown
  Speed,     // the playback's speed
};

// The kind of argument a command takes.
enum class TArgKind : uint8_t {
  None,
  Seconds,  // a finite decimal number, 0 or more
  Delay,    // a finite decimal number of seconds, within +-kMaxSubtitleDelay
  Integer,  // a decimal integer between the entry's Min and Max
  IntegerPair,  // two such integers
  OnOff,    // "on" or "off"
  Ratio,    // a width/height ratio: "W:H", "W/H" or a decimal number (negative: fill the area)
  ShowMode, // none, video, waves or rdft
  Text,     // one word, taken as it is (a file name)
  Speed,    // a playback speed, kMinPlaybackSpeed..kMaxPlaybackSpeed
};

// One entry of the command table. A new command is one entry here and one case in PlayerControl.
struct TCommandSpec {
  std::string_view Name;
  TCommandId Id;
  TArgKind Arg;
  int64_t Min = 0;  // range of an Integer argument
  int64_t Max = 0;
  std::string_view Help;  // for the usage text: "volume N" ...
};

std::span<const TCommandSpec> CommandTable();
const TCommandSpec* FindCommand(std::string_view AName);
const TCommandSpec& CommandSpec(TCommandId AId);

struct TTimedCommand {
  double Time = 0;  // seconds from the playback's first state
  TCommandId Id = TCommandId::Pause;
  double Seconds = 0;   // a Seconds argument
  int64_t Integer = 0;  // an Integer argument, the first of an IntegerPair
  int64_t Integer2 = 0;  // the second of an IntegerPair
  bool On = false;      // an OnOff argument
  double Number = 0;    // a Ratio or Speed argument
  std::string Word;     // a Text argument
  std::string Text;     // the item as written, for messages
};

// Parses AText into ACommands (replacing its contents), sorted by time; commands with the same
// time keep their written order. Empty items (";;", a trailing ";") are allowed. On an error
// returns false with AError naming the item, e.g. `item 2 "3 sek 4": unknown command "sek"`.
bool ParseCommands(std::string_view AText, std::vector<TTimedCommand>& ACommands, std::string& AError);

// Hands out the commands of a list as their time comes.
class TCommandScheduler {
 public:
  TCommandScheduler() = default;
  // AList must be sorted by time (as ParseCommands leaves it).
  explicit TCommandScheduler(std::vector<TTimedCommand> AList) : FList(std::move(AList)) {}

  // The commands due at ASeconds since playing started that have not been handed out yet, in
  // list order. Asking for an earlier time than before hands out nothing again.
  std::vector<TTimedCommand> Due(double ASeconds);
  // The time of the next command not handed out yet.
  std::optional<double> NextTime() const;
  bool Finished() const { return FNext >= FList.size(); }
  size_t Count() const { return FList.size(); }

 private:
  std::vector<TTimedCommand> FList;
  size_t FNext = 0;
};

// Number parsing shared with the option parser. The whole text must be the number.
// A finite decimal number of seconds, 0 or more ("2", "0.5", "1e1").
bool ParseSeconds(std::string_view AText, double& AValue);
// A subtitle delay: seconds, negative too, within the player's limit.
bool ParseDelay(std::string_view AText, double& AValue);
// A decimal integer, optionally with a leading "-".
bool ParseInteger(std::string_view AText, int64_t& AValue);
// A width/height ratio: "16:9", "4/3" or a finite decimal number (which may be negative or 0).
bool ParseRatio(std::string_view AText, double& AValue);
// A display aspect ratio for the player: a ratio as ParseRatio reads it that the player takes
// (0, -1, or 1:1000 to 1000:1). False with AError saying what is wrong.
bool ParseAspect(std::string_view AText, double& AValue, std::string& AError);
// A playback speed the player takes: a decimal number from 0.5 to 2 (TCustomPlayer's
// kMinPlaybackSpeed..kMaxPlaybackSpeed).
bool ParseSpeed(std::string_view AText, double& AValue);
// The show modes by name: "none", "video", "waves", "rdft" (TShowMode's order).
bool ParseShowMode(std::string_view AText, int64_t& AValue);

}  // namespace tw::play
