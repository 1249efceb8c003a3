/*
 * Parses the timed command text of tarnwick-play into a time-sorted list of typed commands and
 * hands them out through TCommandScheduler as playback time passes. ParseCommands splits the text
 * at ";", and ParseItem splits each item into words, reads the time and looks the command name up
 * in kCommands. The entry's TArgKind then picks the number parser that fills the matching field of
 * TTimedCommand. The number parsers are shared with the option parser and take a value only when
 * the whole text is the number. The scheduler keeps one cursor into the sorted list, so each
 * command is handed out once.
 */
#include "Commands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "FFPlay/Display.h"
#include "FFPlay/Player.h"

namespace tw::play {

namespace {

// The largest 32-bit signed value, so a stream index always fits the int32_t stream fields; Range
// also treats it as "no upper limit".
constexpr int64_t kMaxStream = 0x7fffffff;

// Min and Max matter only for Integer and IntegerPair arguments. FindCommand searches this table
// by Name and CommandSpec by Id, and a command missing here makes CommandSpec throw.
constexpr TCommandSpec kCommands[] = {
    {"pause", TCommandId::Pause, TArgKind::None, 0, 0, "pause"},
    {"resume", TCommandId::Resume, TArgKind::None, 0, 0, "resume"},
    {"toggle", TCommandId::Toggle, TArgKind::None, 0, 0, "toggle"},
    {"step", TCommandId::Step, TArgKind::None, 0, 0, "step"},
    {"seek", TCommandId::Seek, TArgKind::Seconds, 0, 0, "seek SEC"},
    {"seek+", TCommandId::SeekForward, TArgKind::Seconds, 0, 0, "seek+ SEC"},
    {"seek-", TCommandId::SeekBackward, TArgKind::Seconds, 0, 0, "seek- SEC"},
    {"volume", TCommandId::Volume, TArgKind::Integer, 0, 128, "volume N"},
    {"mute", TCommandId::Mute, TArgKind::OnOff, 0, 0, "mute on|off"},
    {"audio-stream", TCommandId::AudioStream, TArgKind::Integer, 0, kMaxStream, "audio-stream N"},
    {"video-stream", TCommandId::VideoStream, TArgKind::Integer, 0, kMaxStream, "video-stream N"},
    {"subtitle-stream", TCommandId::SubtitleStream, TArgKind::Integer, -1, kMaxStream, "subtitle-stream N|-1"},
    {"aspect", TCommandId::Aspect, TArgKind::Ratio, 0, 0, "aspect R"},
    {"flip", TCommandId::Flip, TArgKind::OnOff, 0, 0, "flip on|off"},
    {"show-mode", TCommandId::ShowMode, TArgKind::ShowMode, 0, 0, "show-mode M"},
    {"snapshot", TCommandId::Snapshot, TArgKind::Text, 0, 0, "snapshot FILE"},
    {"stop", TCommandId::Stop, TArgKind::None, 0, 0, "stop"},
    {"eq", TCommandId::Eq, TArgKind::IntegerPair, -100, 100, "eq B C"},
    {"hue", TCommandId::Hue, TArgKind::IntegerPair, -100, 100, "hue H S"},
    {"sub-delay", TCommandId::SubDelay, TArgKind::Delay, 0, 0, "sub-delay SEC"},
    {"sub-file", TCommandId::SubFile, TArgKind::Text, 0, 0, "sub-file FILE"},
    {"speed", TCommandId::Speed, TArgKind::Speed, 0, 0, "speed X"},
};

// The same whitespace set is used by Trim and Words, so a tab or newline separates words just as a
// space does.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Words are split on runs of whitespace with no quoting, so a Text argument such as a file name
// cannot contain spaces. The extra word is reported as unexpected.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !IsSpace(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Gives "0..128" for volume and "-1 or more" for subtitle-stream, whose Max is the kMaxStream
// marker.
std::string Range(const TCommandSpec& ASpec) {
  if (ASpec.Max == kMaxStream) return std::to_string(ASpec.Min) + " or more";
  return std::to_string(ASpec.Min) + ".." + std::to_string(ASpec.Max);
}

// An integer in ASpec's range; false with AError.
bool ParseRangedInteger(const TCommandSpec& ASpec, std::string_view AWord, int64_t& AValue, std::string& AError) {
  if (!ParseInteger(AWord, AValue) || AValue < ASpec.Min || AValue > ASpec.Max) {
    AError = std::string(ASpec.Name) + ": expected " + Range(ASpec) + ", got " + std::string(AWord);
    return false;
  }
  return true;
}

// How many words of arguments ASpec takes.
size_t ArgumentCount(const TCommandSpec& ASpec) {
  switch (ASpec.Arg) {
    case TArgKind::None: return 0;
    case TArgKind::IntegerPair: return 2;
    default: return 1;
  }
}

// The (first) argument of ASpec from AWord into ACommand; false with AError.
bool ParseArgument(const TCommandSpec& ASpec, std::string_view AWord, TTimedCommand& ACommand, std::string& AError) {
  const std::string name(ASpec.Name);
  const std::string word(AWord);
  switch (ASpec.Arg) {
    case TArgKind::None:
      AError = name + " takes no argument, got \"" + word + "\"";
      return false;
    case TArgKind::Seconds:
      if (!ParseSeconds(AWord, ACommand.Seconds)) {
        AError = name + ": expected seconds (0 or more), got " + word;
        return false;
      }
      return true;
    case TArgKind::Delay:
      if (!ParseDelay(AWord, ACommand.Seconds)) {
        AError = name + ": expected seconds (-3600 to 3600), got " + word;
        return false;
      }
      return true;
    case TArgKind::Integer:
    case TArgKind::IntegerPair: return ParseRangedInteger(ASpec, AWord, ACommand.Integer, AError);
    case TArgKind::OnOff:
      if (AWord == "on" || AWord == "off") {
        ACommand.On = AWord == "on";
        return true;
      }
      AError = name + ": expected on or off, got " + word;
      return false;
    case TArgKind::Ratio: {
      std::string error;
      if (!ParseAspect(AWord, ACommand.Number, error)) {
        AError = name + ": " + error;
        return false;
      }
      return true;
    }
    case TArgKind::ShowMode:
      if (!ParseShowMode(AWord, ACommand.Integer)) {
        AError = name + ": expected none, video, waves or rdft, got " + word;
        return false;
      }
      return true;
    case TArgKind::Text:
      ACommand.Word = word;
      return true;
    case TArgKind::Speed:
      if (!ParseSpeed(AWord, ACommand.Number)) {
        AError = name + ": expected a speed from 0.5 to 2, got " + word;
        return false;
      }
      return true;
  }
  // Reached only for an Arg value that none of the cases above names.
  AError = name + ": unsupported argument";
  return false;
}

std::string ArgumentHint(const TCommandSpec& ASpec) {
  switch (ASpec.Arg) {
    case TArgKind::None: return "";
    case TArgKind::Seconds: return "seconds";
    case TArgKind::Delay: return "seconds, negative too";
    case TArgKind::Integer: return Range(ASpec);
    case TArgKind::IntegerPair: return Range(ASpec) + " each";
    case TArgKind::OnOff: return "on or off";
    case TArgKind::Ratio: return "W:H or a number";
    case TArgKind::ShowMode: return "none, video, waves or rdft";
    case TArgKind::Text: return "a file name";
    case TArgKind::Speed: return "0.5 to 2";
  }
  return "";
}

// Expects AItem to be trimmed and non-empty, as ParseCommands passes it, so words[0] exists.
bool ParseItem(std::string_view AItem, TTimedCommand& ACommand, std::string& AError) {
  const std::vector<std::string_view> words = Words(AItem);
  if (!ParseSeconds(words[0], ACommand.Time)) {
    AError = "expected a time in seconds (0 or more), got \"" + std::string(words[0]) + "\"";
    return false;
  }
  if (words.size() < 2) {
    AError = "missing command after the time";
    return false;
  }
  const TCommandSpec* entry = FindCommand(words[1]);
  if (!entry) {
    AError = "unknown command \"" + std::string(words[1]) + "\"";
    return false;
  }
  ACommand.Id = entry->Id;
  const size_t count = ArgumentCount(*entry);
  if (words.size() < 2 + count) {
    AError = std::string(entry->Name) + (count == 2 ? " needs two arguments (" : " needs an argument (") +
             ArgumentHint(*entry) + ")";
    return false;
  }
  // A None command with a third word fails here with "takes no argument". Example: "5 pause now"
  // gives `pause takes no argument, got "now"`.
  if (words.size() >= 3 && !ParseArgument(*entry, words[2], ACommand, AError)) return false;
  // Example: "2 eq 10 -20" sets Integer 10 and Integer2 -20, each checked against -100..100.
  if (count == 2 && !ParseRangedInteger(*entry, words[3], ACommand.Integer2, AError)) return false;
  // At least three words are counted as used, because a None command's third word was already
  // rejected above. Example: "1 volume 50 x" gives used 3 and reports "x".
  const size_t used = 2 + std::max<size_t>(count, 1);
  if (words.size() > used) {
    AError = "unexpected \"" + std::string(words[used]) + "\" after " + std::string(entry->Name);
    return false;
  }
  return true;
}

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const TCommandSpec> CommandTable() { return kCommands; }

const TCommandSpec* FindCommand(std::string_view AName) {
  for (const TCommandSpec& entry : kCommands)
    if (entry.Name == AName) return &entry;
  return nullptr;
}

const TCommandSpec& CommandSpec(TCommandId AId) {
  for (const TCommandSpec& entry : kCommands)
    if (entry.Id == AId) return entry;
  throw std::logic_error("command without an entry in the command table");
}

// The list is built apart from ACommands, so on an error the caller's vector is left untouched.
bool ParseCommands(std::string_view AText, std::vector<TTimedCommand>& ACommands, std::string& AError) {
  std::vector<TTimedCommand> list;
  int number = 0;
  size_t start = 0;
  // The "<=" lets an item with no ";" after it be read. Empty text still makes one empty pass and
  // yields an empty list with true. A trailing ";" moves start past the end and ends the loop.
  while (start <= AText.size()) {
    size_t end = AText.find(';', start);
    if (end == std::string_view::npos) end = AText.size();
    const std::string_view item = Trim(AText.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    // Only non-empty items are counted, so "1 pause;;x" calls "x" item 2.
    ++number;
    TTimedCommand command;
    command.Text = std::string(item);
    std::string error;
    if (!ParseItem(item, command, error)) {
      AError = "item " + std::to_string(number) + " \"" + command.Text + "\": " + error;
      return false;
    }
    list.push_back(std::move(command));
  }
  // A stable sort keeps commands with equal times in their written order.
  std::stable_sort(list.begin(), list.end(),
                   [](const TTimedCommand& a, const TTimedCommand& b) { return a.Time < b.Time; });
  ACommands = std::move(list);
  return true;
}

// FNext only moves forward, so each command is handed out once, and every command whose time is at
// most ASeconds comes out in one call. Example: with times 1, 2 and 5, Due(3) returns the first
// two and a later Due(2) returns none.
std::vector<TTimedCommand> TCommandScheduler::Due(double ASeconds) {
  std::vector<TTimedCommand> due;
  while (FNext < FList.size() && FList[FNext].Time <= ASeconds) due.push_back(FList[FNext++]);
  return due;
}

std::optional<double> TCommandScheduler::NextTime() const {
  // Without this check FList[FNext] would index past the end.
  if (Finished()) return std::nullopt;
  return FList[FNext].Time;
}

bool ParseSeconds(std::string_view AText, double& AValue) {
  if (AText.empty()) return false;
  double value = 0;
  const char* first = AText.data();
  const char* last = first + AText.size();
  // With chars_format::general a leading "+", whitespace or a hex prefix fails to parse. The
  // isfinite test rejects "inf" and "nan".
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || ptr != last || !std::isfinite(value) || value < 0) return false;
  // from_chars reads "-0" as negative zero, which passes the "< 0" test, and it is stored as plain
  // 0.
  AValue = value == 0 ? 0.0 : value;  // "-0" is 0
  return true;
}

bool ParseDelay(std::string_view AText, double& AValue) {
  // Only one leading "-" is stripped, so "--1" fails because ParseSeconds rejects "-1".
  const bool negative = !AText.empty() && AText.front() == '-';
  double magnitude = 0;
  if (!ParseSeconds(negative ? AText.substr(1) : AText, magnitude) || magnitude > TCustomPlayer::kMaxSubtitleDelay)
    return false;
  // "-0" yields 0 rather than negative zero. Example: "-1.5" gives magnitude 1.5 and the value
  // -1.5.
  AValue = negative && magnitude != 0 ? -magnitude : magnitude;
  return true;
}

bool ParseInteger(std::string_view AText, int64_t& AValue) {
  if (AText.empty()) return false;
  int64_t value = 0;
  const char* first = AText.data();
  const char* last = first + AText.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, 10);
  if (ec != std::errc() || ptr != last) return false;
  AValue = value;
  return true;
}

// The first ":" or "/" splits the text. "1:2:3" fails because "2:3" is not a number.
bool ParseRatio(std::string_view AText, double& AValue) {
  const size_t sep = AText.find_first_of(":/");
  if (sep == std::string_view::npos) {
    double value = 0;
    const char* first = AText.data();
    const char* last = first + AText.size();
    if (AText.empty()) return false;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return false;
    AValue = value;
    return true;
  }
  double num = 0;
  double den = 0;
  // Both sides go through ParseSeconds and must be above 0. Example: "16:9" gives 16 / 9 ≈ 1.778.
  // A plain number may be 0 or negative.
  if (!ParseSeconds(AText.substr(0, sep), num) || !ParseSeconds(AText.substr(sep + 1), den) || num <= 0 || den <= 0)
    return false;
  AValue = num / den;
  return true;
}

bool ParseAspect(std::string_view AText, double& AValue, std::string& AError) {
  // The assertion ties the range written in the message below to the display limits it names.
  static_assert(kMinDisplayAspect == 1.0 / 1000.0 && kMaxDisplayAspect == 1000.0, "the message names the range");
  double value = 0;
  if (!ParseRatio(AText, value)) {
    AError = std::string("expected a ratio (W:H or a number), got ").append(AText);
    return false;
  }
  // IsDisplayAspect decides which ratios the player takes, which includes 0 and -1 besides the
  // range.
  if (!IsDisplayAspect(value)) {
    AError = std::string("expected a ratio from 1:1000 to 1000:1, 0 (the picture's own) or -1 (fill the area), got ")
                 .append(AText);
    return false;
  }
  AValue = value;
  return true;
}

bool ParseSpeed(std::string_view AText, double& AValue) {
  // The assertion ties the range written in the messages to the player's limits.
  static_assert(TCustomPlayer::kMinPlaybackSpeed == 0.5 && TCustomPlayer::kMaxPlaybackSpeed == 2.0,
                "the messages name the range");
  double value = 0;
  if (!ParseSeconds(AText, value) || value < TCustomPlayer::kMinPlaybackSpeed ||
      value > TCustomPlayer::kMaxPlaybackSpeed)
    return false;
  AValue = value;
  return true;
}

bool ParseShowMode(std::string_view AText, int64_t& AValue) {
  static constexpr std::string_view kNames[] = {"none", "video", "waves", "rdft"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (AText == kNames[i]) {
      // The value is the name's position in kNames. Example: "waves" gives 2.
      AValue = static_cast<int64_t>(i);
      return true;
    }
  }
  return false;
}

}  // namespace tw::play
