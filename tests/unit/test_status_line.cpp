// What tarnwick-play shows a person at a terminal: the status line, the state lines, and the
// writer that keeps the status line at the bottom.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Status.h"

using namespace tw;
using namespace tw::play;

TEST(StatusLine, Clock) {
  struct TCase {
    int64_t Us;
    bool Hours;
    const char* Text;
  } cases[] = {
      {0, false, "0:00.0"},          {1'249'999, false, "0:01.2"}, {59'999'999, false, "0:59.9"},
      {60'000'000, false, "1:00.0"}, {754'300'000, false, "12:34.3"},
      {3'600'000'000, true, "1:00:00.0"}, {3'723'400'000, true, "1:02:03.4"}, {4'000'000, true, "0:00:04.0"},
      {-1, false, "-:--.-"},         {-1, true, "-:--:--.-"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatClock(c.Us, c.Hours), c.Text) << c.Us;
}

TEST(StatusLine, ShowsPositionDurationStateAndVolume) {
  struct TCase {
    TStatus Status;
    const char* Line;
  } cases[] = {
      {{1'200'000, 4'000'000, psPlay, 128, false}, "0:01.2 / 0:04.0  playing  volume 100%"},
      {{1'200'000, 4'000'000, psResume, 64, false}, "0:01.2 / 0:04.0  playing  volume 50%"},
      {{0, 4'000'000, psPause, 120, false}, "0:00.0 / 0:04.0  paused  volume 94%"},
      {{40'000, 4'000'000, psStep, 0, false}, "0:00.0 / 0:04.0  paused  volume 0%"},
      {{4'000'000, 4'000'000, psEnd, 128, true}, "0:04.0 / 0:04.0  at the end  muted"},
      {{-1, 4'000'000, psPlay, 128, false}, "-:--.- / 0:04.0  playing  volume 100%"},
      // No duration (a stream): the position alone.
      {{5'000'000, 0, psPlay, 128, false}, "0:05.0  playing  volume 100%"},
      {{5'000'000, -1, psPlay, 128, false}, "0:05.0  playing  volume 100%"},
      // An hour or more, in the duration or the position: hours on both sides.
      {{90'000'000, 7'200'000'000, psPlay, 128, false}, "0:01:30.0 / 2:00:00.0  playing  volume 100%"},
      {{3'700'000'000, 0, psPlay, 128, false}, "1:01:40.0  playing  volume 100%"},
      // A speed other than 1 is named, in as few digits as it takes.
      {{1'200'000, 4'000'000, psPlay, 128, false, 1.5}, "0:01.2 / 0:04.0  playing  volume 100%  speed 1.5x"},
      {{1'200'000, 4'000'000, psPause, 128, true, 0.75}, "0:01.2 / 0:04.0  paused  muted  speed 0.75x"},
      {{1'200'000, 4'000'000, psPlay, 128, false, 2.0}, "0:01.2 / 0:04.0  playing  volume 100%  speed 2x"},
  };
  for (const TCase& c : cases) EXPECT_EQ(StatusLine(c.Status), c.Line);
}

TEST(StatusLine, StateChanges) {
  EXPECT_EQ(StateChangeText(psPlay, "colors.mp4"), "Playing colors.mp4");
  EXPECT_EQ(StateChangeText(psPause, "colors.mp4"), "Paused");
  EXPECT_EQ(StateChangeText(psResume, "colors.mp4"), "Playing");
  EXPECT_EQ(StateChangeText(psEnd, "colors.mp4"), "End of colors.mp4");
  EXPECT_EQ(StateChangeText(psStop, "colors.mp4"), "Stopped");
  for (TPlayState s : {psPlay, psPause, psResume, psStep, psEnd, psStop})
    EXPECT_FALSE(StateChangeText(s, "x").empty()) << static_cast<int>(s);
}

namespace {

// What a TStatusWriter writes, as the terminal receives it.
class TCapture {
 public:
  TCapture() : FFile(open_memstream(&FBuffer, &FSize)) {}
  ~TCapture() {
    std::fclose(FFile);
    std::free(FBuffer);
  }
  std::FILE* File() { return FFile; }
  std::string Text() {
    std::fflush(FFile);
    return std::string(FBuffer, FSize);
  }

 private:
  char* FBuffer = nullptr;
  size_t FSize = 0;
  std::FILE* FFile;
};

}  // namespace

// The status line is rewritten in place (carriage return, erase to the end of the line); state
// lines and other output go above it, and it ends with a line break.
TEST(StatusLine, WriterRewritesOneLineAndKeepsOthersAboveIt) {
  TCapture out;
  TStatusWriter w(out.File());
  w.Show("0:00.0  playing");
  w.Show("0:00.0  playing");  // unchanged: nothing written
  w.Show("0:00.1  playing");
  w.Note("Paused");
  w.Hide();     // a log line on standard error would go here
  w.Restore();
  w.Finish();
  EXPECT_EQ(out.Text(),
            "\r\x1b[K0:00.0  playing"
            "\r\x1b[K0:00.1  playing"
            "\r\x1b[KPaused\n0:00.1  playing"
            "\r\x1b[K0:00.1  playing"
            "\n");
}

TEST(StatusLine, WriterWithoutAStatusLineWritesOnlyTheNotes) {
  TCapture out;
  TStatusWriter w(out.File());
  w.Note("Stopped");
  w.Hide();
  w.Finish();
  EXPECT_EQ(out.Text(), "\r\x1b[KStopped\n");
}
