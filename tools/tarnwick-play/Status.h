// What tarnwick-play shows a person at a terminal: one status line that rewrites itself
// (position / duration, play state, volume) and a line for each change of the play state.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "FFPlay/PlayerTypes.h"

namespace tw::play {

struct TStatus {
  int64_t Position = -1;  // microseconds; negative: none yet
  int64_t Duration = -1;  // microseconds; 0 or less: unknown (a stream, a picture)
  TPlayState State = psPlay;
  int32_t Volume = 128;   // 0..128
  bool Mute = false;
  double Speed = 1.0;     // the playback's speed; shown when it is not 1
};

// A speed in at most two decimals, without trailing zeros: "1.5", "0.75", "2".
std::string SpeedText(double ASpeed);

// AMicroseconds as M:SS.d, or H:MM:SS.d with AHours; "-:--.-" for a negative time.
std::string FormatClock(int64_t AMicroseconds, bool AHours);

// "0:01.2 / 0:04.0  playing  volume 100%"; the duration is left out when unknown, hours are
// shown when the duration (or the position) reaches an hour; "  speed 1.5x" follows at a speed
// other than 1.
std::string StatusLine(const TStatus& AStatus);

// The line printed when the playback reaches AState: "Playing colors.mp4", "Paused", ...
// AFile is the name shown for the file.
std::string StateChangeText(TPlayState AState, const std::string& AFile);

// Keeps one status line at the bottom of a terminal: each new status rewrites it in place, and
// other lines go above it.
class TStatusWriter {
 public:
  explicit TStatusWriter(std::FILE* AOut) : FOut(AOut) {}

  // Shows ALine as the status line; nothing is written when it is already shown.
  void Show(const std::string& ALine);
  // Writes AText as a line of its own, then the status line again.
  void Note(const std::string& AText);
  // Takes the status line off the screen, for a line another stream writes, and puts it back.
  void Hide();
  void Restore();
  // Ends the status line with a line break: what follows starts on a fresh line.
  void Finish();

 private:
  std::FILE* FOut;
  std::string FLine;       // the status line
  bool FOnScreen = false;  // FLine is on the screen's last line
};

}  // namespace tw::play
