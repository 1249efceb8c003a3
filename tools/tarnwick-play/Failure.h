// The last line tarnwick-play writes when it fails: "tarnwick-play: FILE: REASON", with the most
// specific reason the log gave.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FFLog/FFLog.h"

namespace tw::play {

// The log lines of the current operation, kept to explain its failure.
class TErrorTrail {
 public:
  // A line the logger delivered: AThread logged AMsg at ALevel. A media library's context
  // ("[crop @ 0x55d0c8]") is taken off.
  void Note(int32_t AThread, TLogLevel ALevel, const std::string& AMsg);
  // A new operation starts: the lines before it explain no later failure.
  void Mark();
  // The most specific reason logged for AFailure (the player's error text), or "". When the
  // player logged AFailure itself, that is the first of the error lines its thread logged just
  // before it (the cause, before the consequences); otherwise the first error line since Mark.
  std::string Cause(const std::string& AFailure) const;

 private:
  struct TLine {
    int32_t Thread;
    TLogLevel Level;
    std::string Msg;
  };
  static constexpr size_t kMaxLines = 256;
  std::vector<TLine> FLines;
};

struct TFailure {
  std::string File;     // as given on the command line
  std::string Error;    // the player's LastErrMsg
  std::string Cause;    // TErrorTrail::Cause, or ""
  std::string Filters;  // --vf, or ""
  int32_t FrameWidth = -1;  // the picture size; -1: unknown or no picture
  int32_t FrameHeight = -1;
};

// "tarnwick-play: FILE: REASON". REASON is the player's error (without the file name when the
// player gave it already) with the cause after it in brackets; when the video filters could not
// be set up, it names the filters and the picture size they failed on, followed by the cause.
std::string FailureLine(const TFailure& AFailure);

}  // namespace tw::play
