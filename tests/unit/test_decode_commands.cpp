// tarnwick-probe's --decode command list: parsing, and running it on the frame decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecodeCommands.h"
#include "FFDecode/Decoder.h"
#include "FFLoad/FFLoad.h"

using namespace tw;
using namespace tw::probe;

namespace {

// Commands are split on ';' and trimmed, and empty entries are skipped. Seconds become whole
// microseconds: 1.5 becomes 1500000 and 0.000001 becomes 1. A file name is the rest of the
// command: inner spaces are kept, and the spaces after the seconds are dropped.
TEST(DecodeCommandList, Parses) {
  struct TCase {
    const char* Text;
    std::vector<TDecodeCommand> Expected;
  };
  const TCase cases[] = {
      {"next", {{dcNext, 0, ""}}},
      {" seek 1.5 ;next;  prev ; prev-key;next-key ", {{dcSeek, 1500000, ""}, {dcNext, 0, ""}, {dcPrev, 0, ""},
                                                         {dcPrevKey, 0, ""}, {dcNextKey, 0, ""}}},
      {"seek 0; seek 2; seek 0.000001", {{dcSeek, 0, ""}, {dcSeek, 2000000, ""}, {dcSeek, 1, ""}}},
      {"snapshot /tmp/a picture.bmp", {{dcSnapshot, 0, "/tmp/a picture.bmp"}}},
      {"audio 0.25 out.raw;;", {{dcAudio, 250000, "out.raw"}}},
      {"audio 3  my sound.raw", {{dcAudio, 3000000, "my sound.raw"}}},
  };
  for (const TCase& c : cases) {
    std::vector<TDecodeCommand> commands;
    std::string error;
    // ASSERT stops a failed parse before the size and element comparisons.
    ASSERT_TRUE(ParseDecodeCommands(c.Text, commands, error)) << c.Text << ": " << error;
    ASSERT_EQ(commands.size(), c.Expected.size()) << c.Text;
    for (size_t i = 0; i < commands.size(); ++i) {
      EXPECT_EQ(commands[i].Kind, c.Expected[i].Kind) << c.Text << " #" << i;
      EXPECT_EQ(commands[i].Microseconds, c.Expected[i].Microseconds) << c.Text << " #" << i;
      EXPECT_EQ(commands[i].File, c.Expected[i].File) << c.Text << " #" << i;
    }
  }
}

// Each error quotes the failing command, trimmed. A seek needs a number written with a dot, with
// no unit and not below 0. A command that takes no argument rejects one, and audio needs both the
// seconds and a file.
TEST(DecodeCommandList, RejectsWithTheCommandAtFault) {
  struct TCase {
    const char* Text;
    const char* Error;
  };
  const TCase cases[] = {
      {"", "no command"},
      {" ; ; ", "no command"},
      {"next; jump 3", "\"jump 3\": unknown command (seek, next, next-key, prev-key, prev, snapshot, audio)"},
      {"seek", "\"seek\": expected SEC, seconds not below 0"},
      {"seek -1", "\"seek -1\": expected SEC, seconds not below 0"},
      {"seek 1,5", "\"seek 1,5\": expected SEC, seconds not below 0"},
      {"seek 1s", "\"seek 1s\": expected SEC, seconds not below 0"},
      {"next 2", "\"next 2\": takes no argument"},
      {"snapshot", "\"snapshot\": expected FILE"},
      {"audio 1", "\"audio 1\": expected SEC FILE"},
      {"audio x.raw", "\"audio x.raw\": expected SEC FILE, seconds not below 0"},
  };
  for (const TCase& c : cases) {
    std::vector<TDecodeCommand> commands;
    std::string error;
    EXPECT_FALSE(ParseDecodeCommands(c.Text, commands, error)) << c.Text;
    EXPECT_EQ(error, c.Error) << c.Text;
  }
}

// Loads the decoder libraries once for the tests that run commands.
class DecodeCommandRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kDecoderLibraries); }
};

// Lines without their byte positions, which depend on the muxer.
std::vector<std::string> WithoutPositions(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < AText.size()) {
    // A last line with no newline ends at the text's end. A trailing newline adds no empty line,
    // because the loop stops at the size.
    size_t end = AText.find('\n', start);
    if (end == std::string::npos) end = AText.size();
    std::string line = AText.substr(start, end - start);
    // Cuts everything from " pos=" to the end of the line; a line without a position stays whole.
    const size_t pos = line.find(" pos=");
    if (pos != std::string::npos) line.erase(pos);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// In numbered-ip.mp4, pictures are 40 ms apart, with key pictures at 0.4 s and 0.8 s. Each command
// writes one line, and a failing one writes an error line while the list goes on. After next fails
// at the end of the stream, prev still steps back from the last picture.
TEST_F(DecodeCommandRun, OneLinePerCommandAndFailuresDoNotStopTheList) {
  TFFDecoder decoder(nullptr);
  ASSERT_TRUE(decoder.LoadFile(std::string(TW_MEDIA_DIR) + "/numbered-ip.mp4"));
  std::vector<TDecodeCommand> commands;
  std::string error;
  ASSERT_TRUE(ParseDecodeCommands(
      "seek 0.5; next; prev; prev; prev-key; next-key; audio 1 /nonexistent/x.raw; seek 2.99; next; prev", commands,
      error));
  std::string out;
  // 2 matches the two error lines: audio finds no audio stream, and the second next runs past the
  // end.
  EXPECT_EQ(RunDecodeCommands(decoder, commands, out), 2);
  const std::vector<std::string> expected = {
      "frame pts=480000 key=0 type=P",   // the picture shown at 0.5 s
      "frame pts=520000 key=0 type=P",
      "frame pts=480000 key=0 type=P",
      "frame pts=440000 key=0 type=P",
      "frame pts=400000 key=1 type=I",
      "frame pts=800000 key=1 type=I",
      "error no audio stream.",
      "frame pts=2960000 key=0 type=P",  // the last picture
      "error TFFDecoder.Decode() for video: stream eof reached.",
      "frame pts=2920000 key=0 type=P",
  };
  EXPECT_EQ(WithoutPositions(out), expected) << out;
}

}  // namespace
