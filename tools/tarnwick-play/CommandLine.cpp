/*
 * Turns the player's arguments into a TCommandLine and writes its usage text. Options() holds one
 * TOption per spelling, pairing the name with whether a value follows and a setter that checks the
 * text and stores it in a TCommandLine member, giving a reason when it refuses. ParseCommandLine
 * walks argv once, finds each option by exact name, takes its value from "--name=value" or the
 * next argument, and returns at the first error as "name: reason". Arguments that are not options
 * collect as files: at most one is allowed, and one is required unless help or version was asked
 * for. The TChoices tables serve both the choice parsers and the *Name functions.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string_view>

namespace tw::play {

namespace {

// Seconds given on the command line become microseconds; beyond this they would not fit.
constexpr double kMaxSeconds = 9.0e12;

// Names[i] names Values[i]; both lookups below scan in order and stop at the first match.
template <typename TEnum, size_t N>
struct TChoices {
  const char* Names[N];
  TEnum Values[N];
};

constexpr TChoices<TRepeatType, 5> kRepeatChoices{{"none", "stop", "loop", "pause", "rewind"},
                                                  {rtNone, rtStop, rtLoop, rtPause, rtRewind}};
constexpr TChoices<TAudioDriver, 5> kAudioDriverChoices{{"default", "pulseaudio", "alsa", "disk", "dummy"},
                                                        {adDefault, adPulseAudio, adALSA, adDisk, adDummy}};
constexpr TChoices<TVideoDriver, 2> kVideoDriverChoices{{"default", "x11"}, {vdDefault, vdX11}};
constexpr TChoices<TVideoOutput, 2> kVideoOutputChoices{{"surface", "renderer"}, {voSurface, voRenderer}};
// The order here is the order the log-level error message lists them in.
constexpr const char* kLogLevels[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};

// Returns "?" for a value with no entry in the table.
template <typename TEnum, size_t N>
const char* ChoiceName(const TChoices<TEnum, N>& AChoices, TEnum AValue) {
  for (size_t i = 0; i < N; ++i)
    if (AChoices.Values[i] == AValue) return AChoices.Names[i];
  return "?";
}

// "a, b or c"
template <size_t N>
std::string ListOfNames(const char* const (&ANames)[N]) {
  std::string s;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) s += i + 1 == N ? " or " : ", ";
    s += ANames[i];
  }
  return s;
}

// Names match exactly and case-sensitively; on failure AOut is left as it was and AError lists
// every accepted name.
template <typename TEnum, size_t N>
bool ParseChoice(const TChoices<TEnum, N>& AChoices, const std::string& AValue, std::optional<TEnum>& AOut,
                 std::string& AError) {
  for (size_t i = 0; i < N; ++i) {
    if (AValue == AChoices.Names[i]) {
      AOut = AChoices.Values[i];
      return true;
    }
  }
  AError = "expected " + ListOfNames(AChoices.Names) + ", got " + AValue;
  return false;
}

// ParseInteger's result is range-checked here, e.g. "-1" for a stream fails with "expected 0 or
// more, got -1", since an AMax equal to the int32_t limit is shown as having no upper bound.
bool ParseIntRange(const std::string& AValue, int64_t AMin, int64_t AMax, std::optional<int32_t>& AOut,
                   std::string& AError) {
  int64_t v = 0;
  if (!ParseInteger(AValue, v) || v < AMin || v > AMax) {
    AError = AMax == std::numeric_limits<int32_t>::max() ? "expected " + std::to_string(AMin) + " or more, got " + AValue
                                                         : "expected " + std::to_string(AMin) + ".." +
                                                               std::to_string(AMax) + ", got " + AValue;
    return false;
  }
  // The cast relies on AMax being within int32_t.
  AOut = static_cast<int32_t>(v);
  return true;
}

// Seconds into microseconds. APositive refuses 0.
bool ParseMicroseconds(const std::string& AValue, bool APositive, std::optional<int64_t>& AOut, std::string& AError) {
  double seconds = 0;
  // --start accepts 0, --play-time does not; anything over kMaxSeconds is refused before the
  // multiplication can overflow.
  if (!ParseSeconds(AValue, seconds) || seconds > kMaxSeconds || (APositive && seconds <= 0)) {
    AError = std::string("expected seconds (") + (APositive ? "more than 0" : "0 or more") + "), got " + AValue;
    return false;
  }
  // llround rounds half away from zero; "1.5" gives 1500000 µs.
  AOut = std::llround(seconds * 1e6);
  return true;
}

// Any integer passes with no range check; names match in any case, e.g. "Warning", though the
// setter stores the text as given.
bool IsLogLevel(const std::string& AValue) {
  int64_t number = 0;
  if (ParseInteger(AValue, number)) return true;
  std::string lower;
  for (char c : AValue) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : kLogLevels)
    if (lower == name) return true;
  return false;
}

using TSetter = std::function<bool(TCommandLine&, const std::string&, std::string&)>;

// Name is matched exactly, dashes included; TakesValue makes ParseCommandLine fetch a value; Set
// stores into the TCommandLine or returns false with the reason in its third argument.
struct TOption {
  std::string_view Name;
  bool TakesValue;
  TSetter Set;
};

// A flag: sets one member to true.
TOption Flag(std::string_view AName, bool TCommandLine::*AMember) {
  // The member pointer is captured by value, so each option built here writes its own member;
  // giving a flag twice just sets it again, and nothing turns one off.
  return {AName, false, [AMember](TCommandLine& c, const std::string&, std::string&) {
            c.*AMember = true;
            return true;
          }};
}

TOption Stream(std::string_view AName, std::optional<int32_t> TCommandLine::*AMember) {
  // Stream numbers run from 0 up to the int32_t limit; a negative index is refused here.
  return {AName, true, [AMember](TCommandLine& c, const std::string& v, std::string& e) {
            return ParseIntRange(v, 0, std::numeric_limits<int32_t>::max(), c.*AMember, e);
          }};
}

const std::vector<TOption>& Options() {
  // Built once on first use as a function-local static; FindOption takes the first entry with a
  // name, so each name appears once. -h and --help share ShowHelp.
  static const std::vector<TOption> options = {
      Flag("--help", &TCommandLine::ShowHelp),
      Flag("-h", &TCommandLine::ShowHelp),
      Flag("--version", &TCommandLine::ShowVersion),
      {"--lib-dir", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         if (v.empty()) {
           e = "expected a folder, got an empty text";
           return false;
         }
         c.LibDir = v;
         // LibDirGiven records that the folder came from the command line, apart from its value.
         c.LibDirGiven = true;
         return true;
       }},
      Flag("--paused", &TCommandLine::Paused),
      Flag("--keep-open", &TCommandLine::KeepOpen),
      {"--start", true,
       [](TCommandLine& c, const std::string& v, std::string& e) { return ParseMicroseconds(v, false, c.StartTime, e); }},
      {"--play-time", true,
       [](TCommandLine& c, const std::string& v, std::string& e) { return ParseMicroseconds(v, true, c.PlayTime, e); }},
      {"--repeat", true,
       [](TCommandLine& c, const std::string& v, std::string& e) { return ParseChoice(kRepeatChoices, v, c.Repeat, e); }},
      Flag("--no-audio", &TCommandLine::NoAudio),
      Flag("--no-video", &TCommandLine::NoVideo),
      Flag("--no-display", &TCommandLine::NoDisplay),
      {"--audio-driver", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         return ParseChoice(kAudioDriverChoices, v, c.AudioDriver, e);
       }},
      {"--video-driver", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         return ParseChoice(kVideoDriverChoices, v, c.VideoDriver, e);
       }},
      {"--video-output", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         return ParseChoice(kVideoOutputChoices, v, c.VideoOutput, e);
       }},
      {"--volume", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         return ParseIntRange(v, 0, kMaxAudioVolume, c.Volume, e);
       }},
      Flag("--mute", &TCommandLine::Mute),
      Stream("--audio-stream", &TCommandLine::AudioStream),
      Stream("--video-stream", &TCommandLine::VideoStream),
      Stream("--subtitle-stream", &TCommandLine::SubtitleStream),
      {"--sub-file", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         if (v.empty()) {
           e = "expected a file name, got an empty text";
           return false;
         }
         // Each --sub-file adds a file, as --opt and --commands add to theirs; the other options
         // keep the last value given.
         c.SubFiles.push_back(v);
         return true;
       }},
      {"--sub-charset", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         if (v.empty()) {
           e = "expected a character set name, got an empty text";
           return false;
         }
         c.SubCharset = v;
         return true;
       }},
      Flag("--no-sub-auto", &TCommandLine::NoSubAuto),
      {"--sub-delay", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         double delay = 0;
         if (!ParseDelay(v, delay)) {
           e = "expected seconds (-3600 to 3600), got " + v;
           return false;
         }
         c.SubDelay = delay;
         return true;
       }},
      {"--speed", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         double speed = 0;
         if (!ParseSpeed(v, speed)) {
           e = "expected a speed from 0.5 to 2, got " + v;
           return false;
         }
         c.Speed = speed;
         return true;
       }},
      {"--format", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         if (v.empty()) {
           e = "expected a format name, got an empty text";
           return false;
         }
         c.Format = v;
         return true;
       }},
      {"--opt", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         // Split at the first '=', so "x=y=z" gives ("x", "y=z"); an empty name is refused, an
         // empty value as in "x=" is kept.
         const size_t eq = v.find('=');
         if (eq == std::string::npos || eq == 0) {
           e = "expected NAME=VALUE, got " + v;
           return false;
         }
         c.LibOptions.emplace_back(v.substr(0, eq), v.substr(eq + 1));
         return true;
       }},
      {"--read-timeout", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         return ParseIntRange(v, 0, std::numeric_limits<int32_t>::max(), c.ReadTimeout, e);
       }},
      {"--log-level", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         if (!IsLogLevel(v)) {
           e = "expected " + ListOfNames(kLogLevels) + " (or a number), got " + v;
           return false;
         }
         c.LogLevel = v;
         return true;
       }},
      {"--log-file", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         if (v.empty()) {
           e = "expected a file name, got an empty text";
           return false;
         }
         c.LogFile = v;
         return true;
       }},
      {"--wid", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         // Decimal, or hexadecimal with 0x as xwininfo prints it.
         uint64_t id = 0;
         // Hex needs more than the bare prefix: "0x" alone is read as decimal and fails at the
         // 'x'. "0x1a00003" gives 27262979.
         const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
         const char* first = v.data() + (hex ? 2 : 0);
         const char* last = v.data() + v.size();
         const auto [ptr, ec] = std::from_chars(first, last, id, hex ? 16 : 10);
         // from_chars must consume the whole text (ptr == last), so trailing characters are
         // refused; window id 0 is refused too.
         if (ec != std::errc() || ptr != last || id == 0 || first == last) {
           e = "expected a window id (decimal or 0x...), got " + v;
           return false;
         }
         c.WindowId = id;
         return true;
       }},
      {"--size", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         // Split at the first lowercase x: "640x480" gives 640 and 480; "640X480" has no split
         // point and is refused.
         const size_t x = v.find('x');
         int64_t w = 0;
         int64_t h = 0;
         if (x == std::string::npos || !ParseInteger(std::string_view(v).substr(0, x), w) ||
             !ParseInteger(std::string_view(v).substr(x + 1), h) || w < 1 || h < 1 || w > 16384 || h > 16384) {
           e = "expected WIDTHxHEIGHT (1..16384 each), got " + v;
           return false;
         }
         c.Width = static_cast<int32_t>(w);
         c.Height = static_cast<int32_t>(h);
         return true;
       }},
      {"--vf", true,
       [](TCommandLine& c, const std::string& v, std::string&) {
         // Any text is kept, an empty one included.
         c.VideoFilters = v;
         return true;
       }},
      {"--aspect", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         double ratio = 0;
         // ParseAspect writes its own reason into e.
         if (!ParseAspect(v, ratio, e)) return false;
         c.Aspect = ratio;
         return true;
       }},
      Flag("--flip", &TCommandLine::Flip),
      Flag("--fullscreen", &TCommandLine::FullScreen),
      {"--show-mode", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         int64_t mode = 0;
         if (!ParseShowMode(v, mode)) {
           e = "expected none, video, waves or rdft, got " + v;
           return false;
         }
         // ParseShowMode's number is cast straight to TShowMode.
         c.ShowMode = static_cast<TShowMode>(mode);
         return true;
       }},
      {"--background", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         // The leading '#' is optional; exactly six hex digits must follow, and from_chars with
         // base 16 takes no 0x prefix or sign.
         const std::string hex = !v.empty() && v[0] == '#' ? v.substr(1) : v;
         uint32_t rgb = 0;
         const auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
         if (hex.size() != 6 || ec != std::errc() || ptr != hex.data() + hex.size()) {
           e = "expected RRGGBB (hexadecimal), got " + v;
           return false;
         }
         // The player takes colours as 0x00BBGGRR.
         c.Background = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
         return true;
       }},
      Flag("--stats", &TCommandLine::Stats),
      Flag("--events", &TCommandLine::Events),
      {"--commands", true,
       [](TCommandLine& c, const std::string& v, std::string& e) {
         // A second list joins the first; at equal times the earlier list's commands go first.
         std::vector<TTimedCommand> list;
         // std::merge needs both lists ordered by Time and is stable, taking the first range's
         // element first on a tie; in this file c.Commands is only replaced by such a merge.
         if (!ParseCommands(v, list, e)) return false;
         std::vector<TTimedCommand> merged;
         merged.reserve(c.Commands.size() + list.size());
         // Move iterators move the commands out of both lists; c.Commands is overwritten right
         // after, so its moved-from entries are never read.
         std::merge(std::make_move_iterator(c.Commands.begin()), std::make_move_iterator(c.Commands.end()),
                    std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()),
                    std::back_inserter(merged),
                    [](const TTimedCommand& a, const TTimedCommand& b) { return a.Time < b.Time; });
         c.Commands = std::move(merged);
         return true;
       }},
  };
  return options;
}

const TOption* FindOption(std::string_view AName) {
  // Linear search by exact name: no abbreviations, and -h is the only short name.
  for (const TOption& option : Options())
    if (option.Name == AName) return &option;
  return nullptr;
}

}  // namespace

// These give the text for a value, "?" if the table has none.
const char* RepeatTypeName(TRepeatType AValue) { return ChoiceName(kRepeatChoices, AValue); }
const char* AudioDriverName(TAudioDriver AValue) { return ChoiceName(kAudioDriverChoices, AValue); }
const char* VideoDriverName(TVideoDriver AValue) { return ChoiceName(kVideoDriverChoices, AValue); }

bool ParseCommandLine(int argc, const char* const* argv, TCommandLine& ACmd, std::string& AError) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and every argument after "--" are files.
    const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!looksLikeOption) {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only --long options take "=value", split at the first '=' so "--opt=a=b" passes "a=b";
    // "-h=1" is looked up whole and reported unknown.
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const TOption* option = FindOption(name);
    if (!option) {
      AError = "unknown option " + name;
      return false;
    }
    std::string value;
    if (option->TakesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like, so "--sub-delay -1.5" reads -1.5.
        value = argv[++i];
      } else {
        AError = name + ": needs a value";
        return false;
      }
    } else if (inlineValue) {
      AError = name + ": takes no value";
      return false;
    }
    std::string error;
    // On failure ACmd keeps whatever earlier options set.
    if (!option->Set(ACmd, value, error)) {
      AError = name + ": " + error;
      return false;
    }
  }
  // Files are counted after all options, so "a.mp4 --paused b.mp4" is refused naming a.mp4 and
  // b.mp4.
  if (files.size() > 1) {
    AError = "only one FILE can be played, got " + files[0] + " and " + files[1];
    return false;
  }
  if (!files.empty()) ACmd.File = files[0];
  // --help or --version without FILE is accepted; when FILE is given as well it is still stored.
  if (files.empty() && !ACmd.ShowHelp && !ACmd.ShowVersion) {
    AError = "missing FILE";
    return false;
  }
  return true;
}

std::string UsageText() {
  // The command names come from the command table, wrapped below the description column.
  const std::string indent(22, ' ');
  std::string commands;
  std::string line = indent;
  for (const TCommandSpec& entry : CommandTable()) {
    const std::string item = std::string(entry.Help) + ",";
    // An item that would take the line past 92 characters starts a new line at the indent.
    if (line.size() + 1 + item.size() > 92) {
      commands += line + "\n";
      line = indent;
    }
    line += " " + item;
  }
  // The line always holds at least the indent, so pop_back has something to remove.
  line.pop_back();  // the last comma
  commands += line + "\n";

  // Only the command names are built at run time; the rest is fixed text joined around them.
  return "Usage: tarnwick-play [options] FILE\n"
         "       tarnwick-play --version [--lib-dir DIR]\n"
         "\n"
         "Plays FILE and ends when the playback reaches the end of FILE, or when its window is\n"
         "closed. On a terminal, standard output shows a status line (position / duration, play\n"
         "state, volume) and a line for each change of the play state. Otherwise, or with\n"
         "--events, it gets a line \"state NAME\" for each change of the play state (psPlay,\n"
         "psPause, psResume, psStep, psStop, psEnd) and \"position MICROSECONDS\" for each new\n"
         "position. Log lines go to standard error; when playing fails, the last one names FILE\n"
         "and the reason. Exit status: 0 at the end, after stop, q or closing the window, 1 when\n"
         "FILE cannot be opened or played, 2 for a bad command line.\n"
         "\n"
         "Keys in the player's window (not with --wid):\n"
         "  Space                pause / resume\n"
         "  Right, Left          seek 10 s forward, back\n"
         "  Up, Down             seek 60 s forward, back\n"
         "  f, double click      full screen on / off\n"
         "  Escape               leave full screen; out of full screen: quit\n"
         "  m                    mute on / off\n"
         "  9, 0                 volume down, up\n"
         "  z, x                 subtitles 0.1 s earlier, later\n"
         "  [, ]                 playback 0.1 slower, faster (0.5 to 2 times)\n"
         "  s                    one frame on (pauses)\n"
         "  q                    quit\n"
         "\n"
         "Playback:\n"
         "  --paused             open FILE paused on its first picture\n"
         "  --start SEC          start at SEC seconds\n"
         "  --play-time SEC      play SEC seconds from the start, then act as --repeat says\n"
         "  --repeat WHAT        at the end of --play-time: none, stop, loop, pause or rewind\n"
         "                       (default rewind: pause and go back to the start)\n"
         "  --keep-open          stay at the end of FILE; end with a stop command or a signal\n"
         "  --speed X            play X times as fast, 0.5 to 2 (default 1); the sound keeps\n"
         "                       its pitch\n"
         "  --commands LIST      timed commands \"T CMD [ARG]; T CMD [ARG]; ...\", T in seconds\n"
         "                       from the playback's first state, CMD one of\n" +
         commands +
         "                       seek goes to SEC, seek+ and seek- move by SEC; aspect R as\n"
         "                       --aspect; show-mode M as --show-mode; snapshot writes the\n"
         "                       picture on screen into the BMP file FILE; eq B C sets the\n"
         "                       brightness and contrast, hue H S the hue and saturation of the\n"
         "                       picture, each -100..100 (0: unchanged); subtitle-stream -1\n"
         "                       turns the subtitles off; sub-delay SEC as --sub-delay;\n"
         "                       sub-file FILE reads FILE and shows it; speed X as --speed\n"
         "\n"
         "Streams and output:\n"
         "  --no-audio           leave out the sound\n"
         "  --no-video           leave out the pictures\n"
         "  --no-display         no video window\n"
         "  --audio-stream N     play stream N of FILE as the sound\n"
         "  --video-stream N     play stream N of FILE as the pictures\n"
         "  --subtitle-stream N  show stream N of FILE as the subtitles\n"
         "  --sub-delay SEC      show the subtitles SEC seconds later (earlier when negative)\n"
         "  --sub-file FILE      show the subtitle file FILE (.srt, .ass, .ssa, .vtt, ...);\n"
         "                       repeatable. Files beside FILE under its name (FILE's name\n"
         "                       with .srt, or with a language: NAME.en.srt) are found too\n"
         "  --no-sub-auto        do not look for subtitle files beside FILE\n"
         "  --sub-charset NAME   the character set of subtitle files (e.g. CP1251); by default\n"
         "                       UTF-8 and UTF-16 are recognised and others detected\n"
         "  --audio-driver NAME  default, pulseaudio, alsa, disk or dummy\n"
         "  --video-driver NAME  default or x11\n"
         "  --video-output WAY   surface (default: pictures converted straight into the\n"
         "                       window) or renderer (SDL's renderer, on a GPU where present)\n"
         "  --volume N           sound volume, 0..128 (default 128)\n"
         "  --mute               start muted\n"
         "\n"
         "Pictures:\n"
         "  --wid ID             draw into the existing X11 window ID (decimal or 0x...)\n"
         "                       instead of a window of the player's own\n"
         "  --size WxH           size of the output area (default: the picture's own size)\n"
         "  --vf TEXT            video filters (libavfilter syntax, labels [in] and [out])\n"
         "                       ending, if wanted, in nativeeq=B:C (brightness, contrast)\n"
         "                       and nativehue=H:S (hue, saturation), each -100..100\n"
         "  --aspect R           display aspect ratio: W:H or a number, 1:1000 to 1000:1; 0 keeps\n"
         "                       the picture's own, -1 fills the area\n"
         "  --flip               show the picture upside down\n"
         "  --fullscreen         fill the screen\n"
         "  --show-mode M        none, video, waves (sound wave form) or rdft (spectrum)\n"
         "  --background RRGGBB  colour around the picture (default 000000)\n"
         "  --stats              print at the end: stats shown=N early_drops=N late_drops=N\n"
         "                       av_mean_ms=X av_p95_ms=X av_max_ms=X\n"
         "\n"
         "Input:\n"
         "  --format NAME        read FILE as the input format NAME instead of probing it\n"
         "  --opt NAME=VALUE     a media-library option for opening FILE (repeatable)\n"
         "  --read-timeout MS    give up a blocking open or read after MS milliseconds (0: never)\n"
         "\n"
         "Program:\n"
         "  --lib-dir DIR        load the media libraries from DIR first (default: LibAV beside\n"
         "                       the program), then through the system's search order\n"
         "  --log-level LEVEL    quiet, panic, fatal, error, warning, info, verbose or debug\n"
         "  --log-file FILE      also append the log lines to FILE\n"
         "  --events             \"state NAME\" and \"position MICROSECONDS\" lines on a terminal\n"
         "                       too, instead of the status line\n"
         "  --version            print the program's version and the loaded media libraries\n"
         "  --help               this text\n";
}

}  // namespace tw::play
