// The frame decoder against FFmpeg's own tools on files from other producers (the corpus in
// TW_CORPUS_DIR): at every time of a table, the picture ffmpeg decodes as the last one not after
// that time (its time stamp and a checksum of its pixels) is the one the decoder lands on; so are
// the pictures before and after it, and the key frames either side.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"

using namespace tw;

namespace {

std::string Corpus(const std::string& AName) { return std::string(TW_CORPUS_DIR) + "/" + AName; }

// Standard output of a shell command; empty when it failed.
std::string Run(const std::string& ACommand) {
  std::string out;
  FILE* pipe = popen(ACommand.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  return out;
}

std::string Quoted(const std::string& AText) {
  std::string q = "'";
  for (char c : AText) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Adler-32 from 0, as FFmpeg's framecrc computes it over a picture's planes packed without padding.
uint32_t Adler32(const uint8_t* AData, size_t ASize, uint32_t AAdler = 0) {
  uint32_t a = AAdler & 0xffff;
  uint32_t b = AAdler >> 16;
  for (size_t i = 0; i < ASize; ++i) {
    a = (a + AData[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

uint32_t PictureChecksum(const TFrameInfo& APicture) {
  const int size = ff::av_image_get_buffer_size(APicture.PixFmt, APicture.Width, APicture.Height, 1);
  if (size <= 0) return 0;
  std::vector<uint8_t> packed(static_cast<size_t>(size));
  uint8_t* data[4] = {};
  int lines[4] = {};
  ff::av_image_fill_arrays(data, lines, packed.data(), APicture.PixFmt, APicture.Width, APicture.Height, 1);
  const uint8_t* source[4] = {APicture.Picture.data[0], APicture.Picture.data[1], APicture.Picture.data[2],
                              APicture.Picture.data[3]};
  ff::av_image_copy(data, lines, source, APicture.Picture.linesize, APicture.PixFmt, APicture.Width,
                    APicture.Height);
  return Adler32(packed.data(), packed.size());
}

// One picture as ffmpeg decodes it: microseconds from the stream's start, and its checksum.
struct TPeerPicture {
  int64_t Time = 0;
  uint32_t Checksum = 0;
  bool Key = false;
};

// Every picture of the first video stream as ffmpeg and ffprobe see it, in time order.
std::vector<TPeerPicture> PeerPictures(const std::string& AFile, std::string& AError) {
  std::vector<TPeerPicture> pictures;
  const std::string stream = Run("ffprobe -v error -select_streams v:0 -show_entries stream=time_base,start_pts,r_frame_rate "
                                 "-of default=nw=1 " + Quoted(AFile));
  int tbNum = 0;
  int tbDen = 0;
  int64_t start = 0;
  bool stamped = true;
  int rateNum = 0;
  int rateDen = 0;
  {
    std::istringstream in(stream);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("time_base=", 0) == 0) std::sscanf(line.c_str() + 10, "%d/%d", &tbNum, &tbDen);
      if (line.rfind("r_frame_rate=", 0) == 0) std::sscanf(line.c_str() + 13, "%d/%d", &rateNum, &rateDen);
      if (line == "start_pts=N/A")
        stamped = false;
      else if (line.rfind("start_pts=", 0) == 0)
        start = std::stoll(line.substr(10));
    }
  }
  if (tbNum <= 0 || tbDen <= 0) {
    AError = "ffprobe gave no time base: " + stream;
    return pictures;
  }
  auto micro = [&](int64_t ATicks) {
    return ff::av_rescale_q(ATicks - start, AVRational{tbNum, tbDen}, AVRational{1, AV_TIME_BASE});
  };
  // Time stamps as the demuxer gives them (-copyts), in the stream's own time base.
  // The pictures as stored: the decoder leaves turning them upright to the bitmaps.
  const std::string crc = Run("ffmpeg -v error -nostdin -copyts -noautorotate -i " + Quoted(AFile) +
                              " -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -f framecrc -");
  std::istringstream in(crc);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    int index = 0;
    int64_t dts = 0;
    int64_t pts = 0;
    int64_t duration = 0;
    int64_t size = 0;
    unsigned checksum = 0;
    if (std::sscanf(line.c_str(), "%d, %" SCNd64 ", %" SCNd64 ", %" SCNd64 ", %" SCNd64 ", 0x%x", &index, &dts, &pts,
                    &duration, &size, &checksum) == 6)
      pictures.push_back({micro(pts), checksum, false});
  }
  if (!stamped && rateNum > 0 && rateDen > 0) {
    // A stream without stamps (a raw elementary stream): ffmpeg stamps its pictures as they come,
    // with a little jitter; each picture lasts one frame at the stream's rate.
    for (size_t i = 0; i < pictures.size(); ++i)
      pictures[i].Time = ff::av_rescale_q(static_cast<int64_t>(i), AVRational{rateDen, rateNum},
                                          AVRational{1, AV_TIME_BASE});
  }
  // Key frames as ffprobe decodes them, in the same order as ffmpeg's pictures.
  const std::string keys = Run("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 " +
                               Quoted(AFile));
  std::istringstream keyIn(keys);
  std::vector<bool> keyFlags;
  while (std::getline(keyIn, line))
    if (!line.empty()) keyFlags.push_back(line[0] == '1');
  if (keyFlags.size() != pictures.size()) {
    AError = "ffprobe and ffmpeg decode " + std::to_string(keyFlags.size()) + " and " +
             std::to_string(pictures.size()) + " pictures";
    return {};
  }
  for (size_t i = 0; i < pictures.size(); ++i) pictures[i].Key = keyFlags[i];
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const TPeerPicture& A, const TPeerPicture& B) { return A.Time < B.Time; });
  if (pictures.empty()) AError = "ffmpeg decoded no picture";
  return pictures;
}

// The index of the picture shown at ATime: the last one not after it, the first before them all.
size_t PictureAt(const std::vector<TPeerPicture>& APictures, int64_t ATime) {
  size_t at = 0;
  for (size_t i = 0; i < APictures.size(); ++i)
    if (APictures[i].Time <= ATime) at = i;
  return at;
}

struct TPeerCase {
  const char* File;
  std::vector<double> Seconds;  // times to go to
};

// The awkward cases come first: MPEG-TS and -PS seek by guessing positions, the varying rates
// and the millisecond stamps put pictures closer together than the average rate says, the raw
// streams have no stamps of their own. The rest are the other video files of the corpus.
const TPeerCase kCases[] = {
    {"gst-h264.ts", {0, 0.7, 1.3, 2.5, 1.2, 3.99, 60}},
    {"gst-mpeg2.mpg", {0, 0.3, 0.61, 1.5, 2.9, 0.6}},
    {"mkvmerge-vfr.mkv", {0.5, 2.05, 2.5, 3.05, 4.7605, 3.0, 4.99}},
    {"x264-vfr.mkv", {0.1, 1.05, 1.5, 2.2, 2.5005, 2.9}},
    {"x264-24fps.flv", {1.5005, 0.5, 2.9, 1.0, 0.05}},
    {"x264-raw.264", {0, 1.0, 2.0, 2.99}},
    {"gst-mpeg2.m2v", {0, 1.0, 1.7, 2.99}},
    {"gst-hevc.hevc", {0, 1.0, 1.7, 2.99}},
    {"gst-bframes.mp4", {0, 0.5, 1.33, 2.99}},
    {"gst-fragmented.mp4", {0, 0.5, 1.33, 2.0, 2.99}},
    {"gst-theora-161x97.ogv", {0, 0.5, 1.33, 2.99}},
    {"gst-vp8.webm", {0, 0.5, 1.33, 2.99}},
    {"gst-mjpeg.avi", {0, 0.5, 1.33, 2.99}},
    {"x264-sar.mkv", {0, 1.33, 2.99}},
    {"x264-interlaced.mkv", {0, 1.33, 2.99}},
    {"mkvmerge-late-audio.mkv", {0, 1.33, 2.99}},
    {"mkvmerge-languages.mkv", {0, 1.33, 2.99}},
    {"rotated-90.mp4", {0, 1.0, 1.99}},
};

void PrintTo(const TPeerCase& ACase, std::ostream* AOut) { *AOut << ACase.File; }

class FrameDecoderPeers : public ::testing::TestWithParam<TPeerCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kDecoderLibraries); }

  void SetUp() override {
    File = Corpus(GetParam().File);
    std::string error;
    Pictures = PeerPictures(File, error);
    ASSERT_FALSE(Pictures.empty()) << File << ": " << error;
    ASSERT_TRUE(Decoder.LoadFile(File)) << Decoder.LastErrMsg();
  }

  // The decoder holds the peer's picture AIndex.
  void Expect(size_t AIndex, const std::string& AWhere) {
    const TFrameInfo& info = Decoder.FrameInfo();
    ASSERT_TRUE(info.Ready) << AWhere;
    const TPeerPicture& want = Pictures[AIndex];
    EXPECT_EQ(info.PTS, want.Time) << AWhere << ": picture " << AIndex << " of " << Pictures.size();
    EXPECT_EQ(PictureChecksum(info), want.Checksum) << AWhere << ": pixels of picture " << AIndex;
  }

  std::string File;
  std::vector<TPeerPicture> Pictures;
  TFFDecoder Decoder{nullptr};
};

TEST_P(FrameDecoderPeers, LandsOnThePeersPictureAndItsNeighbours) {
  for (double seconds : GetParam().Seconds) {
    const auto time = static_cast<int64_t>(std::llround(seconds * 1e6));
    const size_t at = PictureAt(Pictures, time);
    const std::string where = std::string(GetParam().File) + " at " + std::to_string(seconds) + " s";

    ASSERT_TRUE(Decoder.DecodeFrameAt(time)) << where << ": " << Decoder.LastErrMsg();
    Expect(at, "seek, " + where);
    if (at + 1 < Pictures.size()) {
      ASSERT_TRUE(Decoder.Decode()) << where << ": " << Decoder.LastErrMsg();
      Expect(at + 1, "next after the seek, " + where);
      ASSERT_TRUE(Decoder.DecodePreviousFrame()) << where << ": " << Decoder.LastErrMsg();
      Expect(at, "previous of the next, " + where);
    }
    if (at > 0) {
      ASSERT_TRUE(Decoder.DecodePreviousFrame()) << where << ": " << Decoder.LastErrMsg();
      Expect(at - 1, "previous, " + where);
    }
  }
}

TEST_P(FrameDecoderPeers, KeyFramesEitherSide) {
  for (double seconds : GetParam().Seconds) {
    const auto time = static_cast<int64_t>(std::llround(seconds * 1e6));
    const size_t at = PictureAt(Pictures, time);
    const std::string where = std::string(GetParam().File) + " from " + std::to_string(seconds) + " s";
    size_t previousKey = 0;
    for (size_t i = 0; i < at; ++i)
      if (Pictures[i].Key) previousKey = i;
    size_t nextKey = Pictures.size();
    for (size_t i = at + 1; i < Pictures.size() && nextKey == Pictures.size(); ++i)
      if (Pictures[i].Key) nextKey = i;

    ASSERT_TRUE(Decoder.DecodeFrameAt(time)) << where << ": " << Decoder.LastErrMsg();
    ASSERT_TRUE(Decoder.DecodePreviousKeyFrame()) << where << ": " << Decoder.LastErrMsg();
    Expect(at == 0 ? 0 : previousKey, "previous key frame, " + where);

    ASSERT_TRUE(Decoder.DecodeFrameAt(time)) << where << ": " << Decoder.LastErrMsg();
    if (nextKey == Pictures.size()) {
      EXPECT_FALSE(Decoder.DecodeNextKeyFrame()) << where;
    } else {
      ASSERT_TRUE(Decoder.DecodeNextKeyFrame()) << where << ": " << Decoder.LastErrMsg();
      Expect(nextKey, "next key frame, " + where);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FrameDecoderPeers, ::testing::ValuesIn(kCases), [](const auto& AInfo) {
  std::string name = AInfo.param.File;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
