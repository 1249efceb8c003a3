/*
 * Formats the playback's position, duration, state, volume and speed as text, and keeps one such
 * status line at the bottom of a terminal. TStatusWriter remembers the line it last showed and
 * whether that line is on screen. Show rewrites it in place, Hide erases it before another stream
 * writes a line, and Restore puts it back. Note prints a line above it, and Finish ends it with a
 * line break and forgets it.
 */
#include "Status.h"

#include <cmath>

namespace tw::play {

namespace {

// One hour in microseconds: 3,600,000,000.
constexpr int64_t kHour = int64_t{3600} * 1000000;
// Carriage return, then "erase to the end of the line".
constexpr const char* kRewrite = "\r\x1b[K";

}  // namespace

std::string SpeedText(double ASpeed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ASpeed);
  std::string s = text;
  // "1.50" is "1.5", "2.00" is "2".
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string FormatClock(int64_t AMicroseconds, bool AHours) {
  if (AMicroseconds < 0) return AHours ? "-:--:--.-" : "-:--.-";
  // Truncates toward zero: 1,299,999 us is 12 tenths, which is "0:01.2".
  const int64_t tenths = AMicroseconds / 100000;
  const int64_t seconds = tenths / 10;
  char text[48];
  // Example: 3,725,400,000 us is 37254 tenths and 3725 s, which is "1:02:05.4".
  if (AHours)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  static_cast<long long>(tenths % 10));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
  return text;
}

std::string StatusLine(const TStatus& AStatus) {
  const bool known = AStatus.Duration > 0;
  // Once either value reaches an hour, both clocks use the hour form: for a 1 h duration and a 5 s
  // position the line is "0:00:05.0 / 1:00:00.0".
  const bool hours = (known && AStatus.Duration >= kHour) || AStatus.Position >= kHour;
  std::string line = FormatClock(AStatus.Position, hours);
  if (known) line += " / " + FormatClock(AStatus.Duration, hours);
  switch (AStatus.State) {
    case psPause:
    case psStep:
      line += "  paused";
      break;
    case psEnd:
      line += "  at the end";
      break;
    case psStop:
      line += "  stopped";
      break;
    case psPlay:
    case psResume:
      line += "  playing";
      break;
  }
  if (AStatus.Mute) {
    line += "  muted";
  } else {
    // A volume of 64 of 128 shows as 50%.
    const long percent = std::lround(AStatus.Volume * 100.0 / kMaxAudioVolume);
    line += "  volume " + std::to_string(percent) + "%";
  }
  // An exact comparison, so any speed that is not exactly 1.0 is shown.
  if (AStatus.Speed != 1.0) line += "  speed " + SpeedText(AStatus.Speed) + "x";
  return line;
}

std::string StateChangeText(TPlayState AState, const std::string& AFile) {
  switch (AState) {
    case psPlay: return "Playing " + AFile;
    case psPause: return "Paused";
    case psResume: return "Playing";
    case psStep: return "One frame on";
    case psEnd: return "End of " + AFile;
    case psStop: return "Stopped";
  }
  return "";
}

void TStatusWriter::Show(const std::string& ALine) {
  // Position events often repeat the same tenth; an unchanged line is not written again.
  if (FOnScreen && ALine == FLine) return;
  FLine = ALine;
  std::fprintf(FOut, "%s%s", kRewrite, FLine.c_str());
  std::fflush(FOut);
  FOnScreen = true;
}

void TStatusWriter::Note(const std::string& AText) {
  // kRewrite erases the status line so the note takes its place, and the newline leaves the note
  // above; Restore then writes the status line on the fresh line.
  std::fprintf(FOut, "%s%s\n", kRewrite, AText.c_str());
  FOnScreen = false;
  Restore();
}

void TStatusWriter::Hide() {
  if (!FOnScreen) return;
  std::fputs(kRewrite, FOut);
  std::fflush(FOut);
  FOnScreen = false;
}

void TStatusWriter::Restore() {
  // When the line is already shown or there is nothing to show yet, Restore only flushes.
  if (FOnScreen || FLine.empty()) {
    std::fflush(FOut);
    return;
  }
  std::fprintf(FOut, "%s", FLine.c_str());
  std::fflush(FOut);
  FOnScreen = true;
}

void TStatusWriter::Finish() {
  // The line break is written only when a status line is on screen.
  if (FOnScreen) std::fputc('\n', FOut);
  std::fflush(FOut);
  FOnScreen = false;
  // With FLine cleared, a later Restore writes nothing.
  FLine.clear();
}

}  // namespace tw::play
