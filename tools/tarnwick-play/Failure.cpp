/*
 * Builds the one-line failure message from a player error and the log lines gathered since the
 * current operation began. TErrorTrail keeps a bounded list of logged lines with their thread and
 * level, each stripped of any leading media-library context. Mark empties the list when an
 * operation starts, Note appends to it, and Cause picks the line that best explains a given error.
 * FailureLine then joins the player's error, that cause, the filter text and the picture size, and
 * words a filter-graph setup failure in its own way.
 */
#include "Failure.h"

namespace tw::play {

namespace {

// The engine's message when the video filter graph cannot be set up.
constexpr const char* kFilterFailure = "configure_video_filters() failed";

// "[Parsed_crop_0 @ 0x7fb86400ec00]Invalid size" -> "Invalid size"
std::string WithoutContext(const std::string& AMsg) {
  if (AMsg.empty() || AMsg[0] != '[') return AMsg;
  const size_t close = AMsg.find(']');
  // find returns npos when there is no " @ ", and npos is larger than any position, so such a line
  // is kept whole.
  if (close == std::string::npos || AMsg.find(" @ ") > close) return AMsg;
  size_t start = close + 1;
  while (start < AMsg.size() && AMsg[start] == ' ') ++start;
  // A context followed only by spaces keeps the whole line, so the result is never empty.
  return start < AMsg.size() ? AMsg.substr(start) : AMsg;
}

// Levels at or below llError count as errors, except llQuiet.
bool IsError(TLogLevel ALevel) { return ALevel != llQuiet && ALevel <= llError; }

}  // namespace

void TErrorTrail::Note(int32_t AThread, TLogLevel ALevel, const std::string& AMsg) {
  // When the list is full, the older half (128 of 256) goes at once, so the erase runs once every
  // 128 notes rather than on every note.
  if (FLines.size() >= kMaxLines) FLines.erase(FLines.begin(), FLines.begin() + kMaxLines / 2);
  FLines.push_back({AThread, ALevel, WithoutContext(AMsg)});
}

void TErrorTrail::Mark() { FLines.clear(); }

std::string TErrorTrail::Cause(const std::string& AFailure) const {
  // Searches from the newest line back, so the latest logging of AFailure is the one explained.
  for (size_t i = FLines.size(); i-- > 0;) {
    if (FLines[i].Msg != AFailure || !IsError(FLines[i].Level)) continue;
    // The error lines of the same thread right before it; other threads' lines may lie between.
    const int32_t thread = FLines[i].Thread;
    std::string cause;
    // Walks back over the same thread's lines and stops at its first non-error line; cause is
    // overwritten each step, so it ends as the earliest error in that run. Example: thread 3 logs
    // "Invalid size", then "Failed to configure", then AFailure, and the result is "Invalid size".
    // A non-error line right before gives "".
    for (size_t j = i; j-- > 0;) {
      if (FLines[j].Thread != thread) continue;
      if (!IsError(FLines[j].Level)) break;
      cause = FLines[j].Msg;
    }
    return cause;
  }
  // When AFailure was not logged, the fallback is the oldest error line since Mark that differs
  // from it.
  for (const TLine& line : FLines)
    if (IsError(line.Level) && line.Msg != AFailure) return line.Msg;
  return "";
}

std::string FailureLine(const TFailure& AFailure) {
  std::string error = AFailure.Error;
  const std::string named = AFailure.File + ": ";
  // A prefix test: with File "a.mp4", "a.mp4: No such file" becomes "No such file".
  if (error.rfind(named, 0) == 0) error.erase(0, named.size());
  std::string reason;
  if (error.rfind(kFilterFailure, 0) == 0) {
    reason = "the video filters";
    if (!AFailure.Filters.empty()) reason += " \"" + AFailure.Filters + "\"";
    reason += " cannot take ";
    if (AFailure.FrameWidth > 0 && AFailure.FrameHeight > 0)
      reason += std::to_string(AFailure.FrameWidth) + "x" + std::to_string(AFailure.FrameHeight) + " pictures";
    else
      reason += "the pictures";
    // Without a cause, the player's own error ends the reason.
    reason += ": " + (AFailure.Cause.empty() ? error : AFailure.Cause);
  } else {
    reason = error;
    // A cause equal to the error would only repeat it; otherwise Error "x" with Cause "Invalid
    // size" gives "x (Invalid size)".
    if (!AFailure.Cause.empty() && AFailure.Cause != error) reason += " (" + AFailure.Cause + ")";
  }
  return "tarnwick-play: " + AFailure.File + ": " + reason;
}

}  // namespace tw::play
