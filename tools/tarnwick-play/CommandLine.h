// The command line of tarnwick-play: every option checked and converted, nothing applied. An
// option left out stays unset, so the player keeps its own default for it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "FFPlay/PlayerTypes.h"

namespace tw::play {

struct TCommandLine {
  bool ShowHelp = false;
  bool ShowVersion = false;
  std::string LibDir;  // folder searched first for the media libraries
  bool LibDirGiven = false;

  // What to play: exactly one file unless only help or the version is asked for.
  std::string File;

  bool Paused = false;                    // --paused: open on the first picture, paused
  bool KeepOpen = false;                  // --keep-open: stay after the end of the input
  std::optional<int64_t> StartTime;       // --start, microseconds
  std::optional<int64_t> PlayTime;        // --play-time, microseconds
  std::optional<TRepeatType> Repeat;      // --repeat
  bool NoAudio = false;                   // --no-audio
  bool NoVideo = false;                   // --no-video
  bool NoDisplay = false;                 // --no-display
  std::optional<TAudioDriver> AudioDriver;
  std::optional<TVideoDriver> VideoDriver;
  std::optional<TVideoOutput> VideoOutput;
  std::optional<int32_t> Volume;          // 0..128
  bool Mute = false;
  std::optional<int32_t> AudioStream;     // wanted stream indices
  std::optional<int32_t> VideoStream;
  std::optional<int32_t> SubtitleStream;
  std::optional<double> SubDelay;         // --sub-delay, seconds
  std::optional<double> Speed;            // --speed, 0.5..2
  std::vector<std::string> SubFiles;      // --sub-file, in order
  std::optional<std::string> SubCharset;  // --sub-charset
  bool NoSubAuto = false;                 // --no-sub-auto: no files found beside FILE
  std::optional<std::string> Format;      // forced input format
  std::vector<std::pair<std::string, std::string>> LibOptions;  // --opt NAME=VALUE, in order
  std::optional<int32_t> ReadTimeout;     // milliseconds, 0 = no limit
  std::string LogLevel;                   // quiet .. debug, or a number; empty = not given
  std::string LogFile;                    // empty = not given
  std::vector<TTimedCommand> Commands;    // --commands, sorted by time
  // Picture output.
  std::optional<uint64_t> WindowId;       // --wid: draw into this existing X11 window
  std::optional<int32_t> Width;           // --size WxH: the output area
  std::optional<int32_t> Height;
  std::optional<std::string> VideoFilters;  // --vf
  std::optional<double> Aspect;           // --aspect, width / height; negative fills the area
  bool Flip = false;                      // --flip
  bool FullScreen = false;                // --fullscreen
  std::optional<TShowMode> ShowMode;      // --show-mode
  std::optional<uint32_t> Background;     // --background RRGGBB, as the player's 0x00BBGGRR
  bool Stats = false;                     // --stats
  bool Events = false;                    // --events: the machine-readable lines on a terminal too
};

// Parses argv into ACmd. On a malformed command line returns false and sets AError to a message
// that starts with the option at fault, e.g. "--volume: expected 0..128, got 300".
// "--name=value" is the same as "--name value"; "--" ends the options.
bool ParseCommandLine(int argc, const char* const* argv, TCommandLine& ACmd, std::string& AError);
inline bool ParseCommandLine(int argc, char** argv, TCommandLine& ACmd, std::string& AError) {
  return ParseCommandLine(argc, const_cast<const char* const*>(argv), ACmd, AError);
}

// The names the options accept, in the order of their enumerations.
const char* RepeatTypeName(TRepeatType AValue);
const char* AudioDriverName(TAudioDriver AValue);
const char* VideoDriverName(TVideoDriver AValue);

std::string UsageText();

}  // namespace tw::play
