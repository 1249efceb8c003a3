// Raw elementary video streams, without a container: the demuxer gives their packets no time
// stamps (H.264 and HEVC) or only decoding stamps (MPEG-2), and knows only the frame rate. They
// play at that rate all the same: 72 pictures at 24 fps take 3 s, the position moves with the
// pictures and ends at the last one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

bool Exists(const std::string& APath) {
  struct stat st {};
  return stat(APath.c_str(), &st) == 0;
}

// One line of tarnwick-play's output and when it arrived, in seconds from the start of the run.
struct TTimedLine {
  double At;
  std::string Text;
};

// tarnwick-play --events on AFile, its output lines stamped as they arrive (it flushes each one).
std::vector<TTimedLine> PlayTimed(const std::string& AFile) {
  const std::string cmd = "timeout -s KILL 30 '" + std::string(TW_BIN_DIR) +
                          "/tarnwick-play' --events --audio-driver dummy '" + AFile + "' 2>/dev/null";
  std::vector<TTimedLine> lines;
  const auto start = std::chrono::steady_clock::now();
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) return lines;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) {
    std::string text = buffer;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(TTimedLine{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), text});
  }
  pclose(out);
  return lines;
}

// When the first line AText arrived; a negative value when it never did.
double ArrivalOf(const std::vector<TTimedLine>& ALines, const std::string& AText) {
  for (const TTimedLine& l : ALines)
    if (l.Text == AText) return l.At;
  return -1.0;
}

std::vector<int64_t> Positions(const std::vector<TTimedLine>& ALines) {
  std::vector<int64_t> positions;
  for (const TTimedLine& l : ALines)
    if (l.Text.rfind("position ", 0) == 0) positions.push_back(std::strtoll(l.Text.c_str() + 9, nullptr, 10));
  return positions;
}

std::string Dump(const std::vector<TTimedLine>& ALines) {
  std::ostringstream out;
  for (const TTimedLine& l : ALines) out << "  " << l.At << " s: " << l.Text << "\n";
  return out.str();
}

struct TRawCase {
  const char* Name;
  const char* File;
};

void PrintTo(const TRawCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class RawStream : public ::testing::TestWithParam<TRawCase> {};

}  // namespace

TEST_P(RawStream, PlaysAtItsFrameRate) {
  const std::string file = Media(GetParam().File);
  // HEVC is made only when ffmpeg has an encoder for it.
  if (!Exists(file)) GTEST_SKIP() << file << " was not made";
  const std::vector<TTimedLine> lines = PlayTimed(file);
  const double play = ArrivalOf(lines, "state psPlay");
  const double end = ArrivalOf(lines, "state psEnd");
  ASSERT_GE(play, 0.0) << Dump(lines);
  ASSERT_GE(end, 0.0) << Dump(lines);
  // 72 pictures of 1/24 s: 3 s, the last one shown at 2.96 s.
  EXPECT_GT(end - play, 2.5) << Dump(lines);
  EXPECT_LT(end - play, 4.5) << Dump(lines);

  const std::vector<int64_t> positions = Positions(lines);
  ASSERT_FALSE(positions.empty()) << Dump(lines);
  // A position for most pictures, never going back once under way (before the first picture the
  // position runs on the wall clock, which a slow start may take past that picture's time).
  EXPECT_GE(positions.size(), 36u) << Dump(lines);
  for (size_t i = 1; i < positions.size(); ++i) {
    if (positions[i - 1] < 500000) continue;
    EXPECT_GE(positions[i], positions[i - 1]) << "position " << i << "\n" << Dump(lines);
  }
  EXPECT_GE(positions.back(), 2850000) << Dump(lines);
  EXPECT_LE(positions.back(), 3100000) << Dump(lines);
}

INSTANTIATE_TEST_SUITE_P(Formats, RawStream,
                         ::testing::Values(TRawCase{"H264", "raw-h264.264"}, TRawCase{"Mpeg2", "raw-mpeg2.m2v"},
                                           TRawCase{"Hevc", "raw-hevc.265"}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });
