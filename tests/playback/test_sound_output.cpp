// The sound a playback produces, as SDL's disk driver writes it: every sample of the file once,
// at the volume asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PlayerRun.h"

using namespace tw::test;

namespace {

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<int16_t> AsSamples(const std::string& ABytes, size_t AOffset = 0) {
  std::vector<int16_t> s((ABytes.size() - AOffset) / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(static_cast<uint8_t>(ABytes[AOffset + 2 * i]) |
                                (static_cast<uint8_t>(ABytes[AOffset + 2 * i + 1]) << 8));
  return s;
}

// The PCM samples of a canonical 16-bit WAV file (the "data" chunk).
std::vector<int16_t> WavSamples(const std::string& APath) {
  const std::string bytes = ReadFile(APath);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                          static_cast<uint8_t>(bytes[at + 6]) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 7])) << 24;
    if (bytes.compare(at, 4, "data") == 0) return AsSamples(bytes.substr(at + 8, size));
    at += 8 + size + (size & 1);
  }
  return {};
}

size_t FirstNonZero(const std::vector<int16_t>& ASamples) {
  for (size_t i = 0; i < ASamples.size(); ++i)
    if (ASamples[i] != 0) return i;
  return ASamples.size();
}

struct TVolumeCase {
  const char* Name;
  std::vector<std::string> Args;
  int Volume;  // what the samples are scaled by, of 128
};

void PrintTo(const TVolumeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SoundOutput : public ::testing::TestWithParam<TVolumeCase> {};

}  // namespace

// tone.wav is 2 s of 48 kHz stereo 16-bit PCM, the device's own format: the samples reach the
// device unchanged, scaled by the volume, each exactly once and in order, with silence (never
// anything else) before and after them.
TEST_P(SoundOutput, EverySampleOnceAtTheVolume) {
  const TVolumeCase& c = GetParam();
  const std::string media = std::string(TW_MEDIA_DIR) + "/tone.wav";
  const std::vector<int16_t> source = WavSamples(media);
  ASSERT_EQ(source.size(), 2u * 96000u);

  const std::string raw = testing::TempDir() + "tw-sound-" + c.Name + ".raw";
  std::remove(raw.c_str());
  std::vector<std::string> args = {"--no-display", "--audio-driver", "disk"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  args.push_back(media);
  // The disk driver at a sound card's pace: without it the device would outrun the reader, and
  // the player plays silence for a queue that ran dry, as it must on a real device.
  const TPlayerRun run = RunPlayer(args, {"SDL_DISKAUDIOFILE=" + raw});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << run.Dump();

  const std::vector<int16_t> out = AsSamples(ReadFile(raw));
  std::remove(raw.c_str());
  ASSERT_GE(out.size(), source.size()) << "the whole file is played, also when nothing is heard";
  if (c.Volume == 0) {
    EXPECT_EQ(FirstNonZero(out), out.size()) << "nothing but silence";
    return;
  }
  // Line the first sound up with the first non-zero source sample.
  const size_t lead = FirstNonZero(out);
  const size_t srcLead = FirstNonZero(source);
  ASSERT_LT(lead, out.size());
  ASSERT_GE(lead, srcLead);
  const size_t start = lead - srcLead;
  ASSERT_EQ(start % 2, 0u) << "channels stay in their places";
  ASSERT_LE(start + source.size(), out.size()) << "samples are missing at the end";
  size_t mismatches = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    const int expected = source[i] * c.Volume / 128;
    if (std::abs(out[start + i] - expected) > 1 && ++mismatches <= 5)
      ADD_FAILURE() << "sample " << i << ": " << out[start + i] << ", expected " << expected;
  }
  EXPECT_EQ(mismatches, 0u);
  for (size_t i = 0; i < start; ++i) ASSERT_EQ(out[i], 0) << "before the sound, at " << i;
  for (size_t i = start + source.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << "after the sound, at " << i;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SoundOutput,
                         ::testing::Values(TVolumeCase{"full", {}, 128},
                                           TVolumeCase{"half", {"--volume", "64"}, 64},
                                           TVolumeCase{"muted", {"--mute"}, 0},
                                           TVolumeCase{"zero", {"--volume", "0"}, 0}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A compressed file goes through the decoder and the resampler (44.1 kHz mono to the device):
// the tone's frequency and the duration survive.
TEST(SoundOutputResampled, ToneAndDurationSurviveConversion) {
  const std::string media = std::string(TW_MEDIA_DIR) + "/av.mkv";  // FLAC mono 44.1 kHz, 440 Hz, 2 s
  const std::string raw = testing::TempDir() + "tw-sound-resampled.raw";
  std::remove(raw.c_str());
  const TPlayerRun run = RunPlayer({"--no-display", "--no-video", "--audio-driver", "disk", media},
                                   {"SDL_DISKAUDIOFILE=" + raw});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  const std::vector<int16_t> out = AsSamples(ReadFile(raw));
  std::remove(raw.c_str());
  // The device takes the file's rate and channel count when it can: count frames of sound and
  // rising zero crossings of the first channel.
  ASSERT_FALSE(out.empty());
  size_t first = out.size(), last = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (std::abs(out[i]) > 64) {
      first = std::min(first, i);
      last = i;
    }
  ASSERT_LT(first, last);
  const double frames = static_cast<double>(last - first + 1);
  const double seconds = frames / 44100.0;
  EXPECT_NEAR(seconds, 2.0, 0.05);
  int crossings = 0;
  for (size_t i = first + 1; i <= last; ++i)
    if (out[i - 1] < 0 && out[i] >= 0) ++crossings;
  EXPECT_NEAR(crossings / seconds, 440.0, 5.0);
}

// A stream at a rate no device runs at (32 samples a second) is converted to one the device
// takes: its 4 Hz tone plays for its 2 s, and the playback ends and stops in about that time
// (a device opened at the stream's own rate waits about half a minute between two buffers).
TEST(SoundOutputResampled, AFewSamplesASecondPlayInRealTime) {
  const std::string media = std::string(TW_MEDIA_DIR) + "/low-rate.wav";
  const std::string raw = testing::TempDir() + "tw-sound-low-rate.raw";
  std::remove(raw.c_str());
  const TPlayerRun run = RunPlayer({"--no-display", "--audio-driver", "disk", media}, {"SDL_DISKAUDIOFILE=" + raw});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  EXPECT_EQ(run.States(), (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << run.Dump();
  EXPECT_LT(run.Seconds, 5.0) << run.Dump();
  const std::vector<int16_t> out = AsSamples(ReadFile(raw));
  std::remove(raw.c_str());
  // Periods of the tone: up to 8, less the last few the resampler still holds at the end (at 32
  // samples a second its filter spans a good part of a second).
  int crossings = 0;
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i - 1] < 0 && out[i] >= 0) ++crossings;
  EXPECT_GE(crossings, 5);
  EXPECT_LE(crossings, 8);

  const TPlayerRun stopped = RunPlayer({"--no-display", "--audio-driver", "dummy", "--commands", "0.5 stop", media});
  ASSERT_EQ(stopped.ExitCode, 0) << stopped.Dump();
  EXPECT_LT(stopped.Seconds, 3.0) << stopped.Dump();
}
