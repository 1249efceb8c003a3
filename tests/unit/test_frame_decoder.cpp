// The frame decoder on generated clips whose pictures carry their own number (numbered-*: 75
// pictures at 25 fps, luma 16 + 3n, a key frame every 10), on still pictures and on sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFDecode/Deinterlace.h"
#include "FFDecode/FrameRate.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"

using namespace tw;

namespace {

constexpr int kPictures = 75;
constexpr int64_t kFrame = 40000;  // microseconds per picture at 25 fps

// Joins the media directory macro and a file name with a slash. Nothing checks that the file
// exists, so a missing clip shows up as a failed LoadFile in Open.
std::string Media(const std::string& AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

// The number a numbered picture carries (-1 without a picture).
int PictureNumber(const TFrameInfo& APicture) {
  // A picture that is not ready, or has no luma plane, gives -1. Any expected number then fails
  // the comparison instead of reading through a null pointer.
  if (!APicture.Ready || !APicture.Picture.data[0]) return -1;
  // Reads the luma byte at row 24, column 32, the middle of a 64x48 picture. The row offset uses
  // linesize because rows may be padded wider than the picture.
  const int y = APicture.Picture.data[0][24 * APicture.Picture.linesize[0] + 32];
  // Inverts luma = 16 + 3n by rounding to the nearest number. For example, 166 gives (166 - 16) /
  // 3 = 50, and an encoded 167 or 165 still rounds to 50.
  return static_cast<int>(std::lround((y - 16) / 3.0));
}

// Collects the default logger's lines while it lives.
class TLogLines {
 public:
  // Saves the logger's current level and handler so that the destructor can put both back when the
  // object goes out of scope.
  TLogLines() : FPreviousLevel(DefaultLogger()->LogLevel()), FPrevious(DefaultLogger()->OnLog()) {
    DefaultLogger()->SetLogLevel(llInfo);
    // The handler captures this. The lock keeps FLines consistent if a log call runs at the same
    // time as Count or All.
    DefaultLogger()->SetOnLog([this](TObject*, int32_t, TLogLevel, const std::string& AMsg) {
      std::lock_guard<std::mutex> guard(FLock);
      FLines.push_back(AMsg);
    });
  }
  // Restores the previous handler first, so no further log line reaches this object's lambda while
  // it is being destroyed.
  ~TLogLines() {
    DefaultLogger()->SetOnLog(FPrevious);
    DefaultLogger()->SetLogLevel(FPreviousLevel);
  }
  // Counts lines that contain a match anywhere, because regex_search is used rather than
  // regex_match. Patterns that must cover a whole line anchor themselves with ^ and $.
  int Count(const std::regex& APattern) const {
    std::lock_guard<std::mutex> guard(FLock);
    int n = 0;
    for (const auto& line : FLines)
      if (std::regex_search(line, APattern)) ++n;
    return n;
  }
  // Joins every collected line with newlines, for use as the failure message when a count is
  // wrong.
  std::string All() const {
    std::lock_guard<std::mutex> guard(FLock);
    std::string text;
    for (const auto& line : FLines) text += line + "\n";
    return text;
  }

 private:
  TLogLevel FPreviousLevel;
  TLogEvent FPrevious;
  // Mutable so that the const methods Count and All can still take the lock.
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
};

class FrameDecoderTest : public ::testing::Test {
 protected:
  // Loading and unloading bracket the whole suite once each, with the same kDecoderLibraries set
  // for both.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kDecoderLibraries); }

  // A fatal failure here leaves only Open. When Open is called from SetUp, gtest skips the test
  // body.
  void Open(const std::string& AName) { ASSERT_TRUE(Decoder.LoadFile(Media(AName))) << Decoder.LastErrMsg(); }

  // Every byte of sound the decoder gives, in blocks of ABlock bytes.
  std::vector<uint8_t> ReadAllSound(int32_t ABlock = 4096) {
    // Reads until the first call returning zero or less, which covers both the end of the sound
    // and the -1 error result.
    std::vector<uint8_t> all;
    std::vector<uint8_t> buffer(static_cast<size_t>(ABlock));
    for (;;) {
      const int32_t n = Decoder.ReadAudio(buffer.data(), ABlock);
      if (n <= 0) break;
      // Appends only the n bytes actually returned, so a short last block adds no stale bytes from
      // the buffer.
      all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    return all;
  }

  // gtest builds a fresh fixture for each test, so every test starts with an unloaded decoder.
  TFFDecoder Decoder{nullptr};
};

// --- the numbered clips ------------------------------------------------------------------------

class NumberedClip : public FrameDecoderTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Each instance of the parameterised suite opens its clip afresh before the test body runs.
  void SetUp() override { Open(GetParam()); }

  // Moves to picture AN; the test stops when that fails.
  void GoTo(int AN) {
    // Picture AN starts at AN * kFrame microseconds; for example, picture 50 is at 2000000.
    ASSERT_TRUE(Decoder.DecodeFrameAt(AN * kFrame)) << Decoder.LastErrMsg();
    ASSERT_EQ(PictureNumber(Decoder.FrameInfo()), AN);
  }
  // Expects the current picture to be AN, with its time.
  void ExpectPicture(int AN, const std::string& AWhere) {
    EXPECT_EQ(PictureNumber(Decoder.FrameInfo()), AN) << AWhere;
    // PTS must equal the exact start time in microseconds, not merely any time inside the picture.
    EXPECT_EQ(Decoder.FrameInfo().PTS, AN * kFrame) << AWhere;
  }
};

// Key frames must fall at 0, 10, ..., 70. Eof must stay false while a picture is still delivered
// and turn true only on the first failing Decode after picture 74.
TEST_P(NumberedClip, DecodesEveryPictureInOrderAndReachesTheEndOnceAfterTheLast) {
  for (int n = 0; n < kPictures; ++n) {
    ASSERT_TRUE(Decoder.Decode()) << "picture " << n << ": " << Decoder.LastErrMsg();
    ExpectPicture(n, "picture " + std::to_string(n));
    EXPECT_EQ(Decoder.FrameInfo().IsKeyFrame, n % 10 == 0) << n;
    EXPECT_EQ(Decoder.FrameInfo().Width, 64);
    EXPECT_EQ(Decoder.FrameInfo().Height, 48);
    EXPECT_FALSE(Decoder.Eof()) << "the end reported with picture " << n;
  }
  // The 76th Decode has no picture left to give.
  EXPECT_FALSE(Decoder.Decode());
  EXPECT_TRUE(Decoder.Eof());
  EXPECT_EQ(Decoder.LastErrMsg(), "TFFDecoder.Decode() for video: stream eof reached.");
  // Decoding past the end keeps failing and stays at the end instead of wrapping to the start.
  EXPECT_FALSE(Decoder.Decode());
  EXPECT_TRUE(Decoder.Eof());

  // A backward seek to 0 must clear Eof, so decoding can start again from picture 0.
  ASSERT_TRUE(Decoder.Seek(0, {sfBackward}));
  EXPECT_FALSE(Decoder.Eof());
  ASSERT_TRUE(Decoder.Decode());
  ExpectPicture(0, "after seeking back");
}

TEST_P(NumberedClip, SeekStopsAtThePictureShownAtTheTime) {
  struct TCase {
    int64_t Time;
    int Picture;
  };
  // A time shows picture time / 40000, capped at 74. So 39999 gives 0, 1999000 / 40000 = 49.975
  // gives 49, and 10000000, past the end, gives 74. The list jumps back and forth, so seeks run in
  // both directions. 399999 must be decoded forward from key 0, while 400000 lands on key 10
  // itself.
  const TCase cases[] = {{0, 0},       {39999, 0},  {40000, 1},  {500000, 12},    {520000, 13},
                         {399999, 9},  {400000, 10}, {1999000, 49}, {2960000, 74}, {10000000, 74},
                         {1240000, 31}, {0, 0}};
  for (const TCase& c : cases) {
    const std::string where = "seek to " + std::to_string(c.Time);
    ASSERT_TRUE(Decoder.DecodeFrameAt(c.Time)) << where << ": " << Decoder.LastErrMsg();
    ExpectPicture(c.Picture, where);
    // The picture after it follows, unless it was the last.
    if (c.Picture + 1 < kPictures) {
      ASSERT_TRUE(Decoder.Decode()) << where;
      ExpectPicture(c.Picture + 1, where + ", then next");
    } else {
      // After the last picture, the next Decode fails and reports the end.
      EXPECT_FALSE(Decoder.Decode()) << where;
      EXPECT_TRUE(Decoder.Eof());
    }
  }
}

// From 10, 20 and other key frames the previous picture belongs to the group of the key frame
// before, so the step must cross a key boundary.
TEST_P(NumberedClip, PreviousFrameFromEveryPictureGivesTheOneBefore) {
  for (int n = 1; n < kPictures; ++n) {
    GoTo(n);
    ASSERT_TRUE(Decoder.DecodePreviousFrame()) << "from " << n << ": " << Decoder.LastErrMsg();
    ExpectPicture(n - 1, "previous of " + std::to_string(n));
    // Decoding goes on from there: the picture it came from is next.
    ASSERT_TRUE(Decoder.Decode()) << n;
    ExpectPicture(n, "next after the previous of " + std::to_string(n));
  }
}

// Steps back 74 times in a row with no Decode in between. Each step must start from the picture
// the previous step returned.
TEST_P(NumberedClip, WalkingBackVisitsEveryPictureAndStopsAtTheFirst) {
  GoTo(kPictures - 1);
  for (int n = kPictures - 2; n >= 0; --n) {
    ASSERT_TRUE(Decoder.DecodePreviousFrame()) << "to " << n << ": " << Decoder.LastErrMsg();
    ExpectPicture(n, "walking back to " + std::to_string(n));
  }
  // Nothing lies before the first picture: it is the answer again.
  ASSERT_TRUE(Decoder.DecodePreviousFrame()) << Decoder.LastErrMsg();
  // Allows a first picture at or before time zero, while its number must still be 0.
  EXPECT_LE(Decoder.FrameInfo().PTS, 0);
  EXPECT_EQ(PictureNumber(Decoder.FrameInfo()), 0);
}

// The previous key is strictly before the picture except at 0, where 0 itself is the answer; for
// example, from 10 the previous key is 0. The next key is strictly after, so from 70 to 74 there
// is none, since 70 is the last key frame.
TEST_P(NumberedClip, KeyFramesEitherSideOfAPicture) {
  struct TCase {
    int Picture;
    int PreviousKey;
    int NextKey;  // -1: none
  };
  const TCase cases[] = {{0, 0, 10},  {1, 0, 10},   {9, 0, 10},   {10, 0, 20},  {11, 10, 20},
                         {35, 30, 40}, {69, 60, 70}, {70, 60, -1}, {74, 70, -1}};
  for (const TCase& c : cases) {
    const std::string where = "from picture " + std::to_string(c.Picture);
    // Moves to the picture that each search starts from.
    GoTo(c.Picture);
    ASSERT_TRUE(Decoder.DecodePreviousKeyFrame()) << where << ": " << Decoder.LastErrMsg();
    ExpectPicture(c.PreviousKey, "previous key " + where);
    EXPECT_TRUE(Decoder.FrameInfo().IsKeyFrame) << where;

    // The previous-key search moved the decoder, so it goes back to the same picture before
    // searching forward.
    GoTo(c.Picture);
    if (c.NextKey < 0) {
      EXPECT_FALSE(Decoder.DecodeNextKeyFrame()) << where;
      // The decoder is back on the picture it had.
      ExpectPicture(c.Picture, "after no next key " + where);
    } else {
      ASSERT_TRUE(Decoder.DecodeNextKeyFrame()) << where << ": " << Decoder.LastErrMsg();
      ExpectPicture(c.NextKey, "next key " + where);
      EXPECT_TRUE(Decoder.FrameInfo().IsKeyFrame) << where;
    }
  }
}

TEST_P(NumberedClip, KeyFramesBeforeAnyPictureWorkFromTheStartAndTheEnd) {
  // Without a picture the next key frame is looked for one frame in, the previous one back
  // from the end of the file.
  ASSERT_TRUE(Decoder.DecodeNextKeyFrame()) << Decoder.LastErrMsg();
  ExpectPicture(10, "next key of a fresh file");
  // Reloading the clip means the second search also starts with no picture decoded.
  ASSERT_TRUE(Decoder.LoadFile(Media(GetParam())));
  ASSERT_TRUE(Decoder.DecodePreviousKeyFrame()) << Decoder.LastErrMsg();
  // Searching back from the end finds 70, the last key frame of the clip.
  ExpectPicture(70, "previous key of a fresh file");
}

// Before any Decode, copying must fail with its message and there is no bitmap record.
TEST_P(NumberedClip, BitmapOfThePictureHasItsGrey) {
  TBitmap bitmap;
  EXPECT_FALSE(Decoder.CopyToBitmap(bitmap));
  EXPECT_EQ(Decoder.LastErrMsg(), "picture not ready, please decode first");
  EXPECT_EQ(Decoder.GetBitmapPtr(), nullptr);

  GoTo(50);
  // 24 bits per pixel makes three bytes per pixel, so column 32 starts at byte 96 of a row.
  Decoder.SetBitmapBitsPixel(24);
  ASSERT_TRUE(Decoder.CopyToBitmap(bitmap)) << Decoder.LastErrMsg();
  ASSERT_EQ(bitmap.Width, 64);
  ASSERT_EQ(bitmap.Height, 48);
  // Luma 166 in the limited range is grey (166 - 16) * 255 / 219 = 175.
  const uint8_t* pixel = bitmap.ScanLine(24) + 32 * 3;
  // All three colour bytes must be the same grey. The tolerance of 2 absorbs rounding in the
  // colour conversion.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], 175, 2) << c;
  // The record that GetBitmapPtr returns must describe the copy just made: 64x48 at 24 bits.
  const TBitmapRecord* dib = Decoder.GetBitmapPtr();
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->bmWidth, 64);
  EXPECT_EQ(dib->bmHeight, 48);
  EXPECT_EQ(dib->bmBitsPixel, 24);
}

TEST_P(NumberedClip, PictureBufferHoldsACopyOfEveryPlane) {
  GoTo(20);
  const TFrameInfo& info = Decoder.FrameInfo();
  ASSERT_NE(info.Buffer, nullptr);
  const uint8_t* first = info.Buffer;
  const uint8_t* end = info.Buffer + info.Size;
  // 4:2:0: the chroma planes have half the rows.
  const int rows[3] = {info.Height, (info.Height + 1) / 2, (info.Height + 1) / 2};
  for (int p = 0; p < 3; ++p) {
    const uint8_t* plane = info.Picture.data[p];
    ASSERT_NE(plane, nullptr) << p;
    EXPECT_GE(plane, first) << "plane " << p << " lies before the buffer";
    // The end check multiplies linesize by rows, so row padding must fit inside Size as well.
    EXPECT_LE(plane + static_cast<ptrdiff_t>(info.Picture.linesize[p]) * rows[p], end)
        << "plane " << p << " runs past the buffer of " << info.Size << " bytes";
  }
  // The copy is the picture's own: what the decoder does next leaves it alone.
  const std::vector<uint8_t> before(first, end);
  // Decodes far away at picture 60 and comes back to 20. The saved bytes must still match picture
  // 20.
  ASSERT_TRUE(Decoder.DecodeFrameAt(60 * kFrame));
  ASSERT_TRUE(Decoder.DecodeFrameAt(20 * kFrame));
  EXPECT_EQ(PictureNumber(Decoder.FrameInfo()), 20);
  // Compares the saved bytes with whatever buffer FrameInfo now points at, over the old Size.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Decoder.FrameInfo().Buffer));
}

// The same tests run on the three numbered clips. The lambda turns each file name into a test
// name, for example "numbered-ip.mp4" into "numbered_ip_mp4", because gtest accepts only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Clips, NumberedClip, ::testing::Values("numbered-ip.mp4", "numbered-b.mp4", "numbered-b.mkv"),
                         [](const auto& AInfo) {
                           std::string name = AInfo.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// --- pictures ------------------------------------------------------------------------------

TEST_F(FrameDecoderTest, StillPictureComesAgainAndCannotBeSeeked) {
  // Open reloads the same decoder for each of the two picture formats.
  for (const char* name : {"still.png", "still.jpg"}) {
    Open(name);
    ASSERT_TRUE(Decoder.Decode()) << name << ": " << Decoder.LastErrMsg();
    // Copies both the frame information and the pixel bytes before the next Decode, which may
    // reuse the buffer.
    const TFrameInfo first = Decoder.FrameInfo();
    const std::vector<uint8_t> pixels(first.Buffer, first.Buffer + first.Size);
    // A still picture does not run out. Three more Decode calls each give the same picture and
    // time, and none of them reports the end.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(Decoder.Decode()) << name << " again";
      EXPECT_EQ(Decoder.FrameInfo().PTS, first.PTS);
      EXPECT_EQ(Decoder.FrameInfo().Width, 64);
      EXPECT_EQ(0, std::memcmp(Decoder.FrameInfo().Buffer, pixels.data(), pixels.size())) << name;
      EXPECT_FALSE(Decoder.Eof());
    }
    // Seeking a still picture must fail, with the message naming the image2 format.
    EXPECT_FALSE(Decoder.Seek(0));
    EXPECT_EQ(Decoder.LastErrMsg(), "\"image2\" format cannot to be seeked.");
  }
}

TEST_F(FrameDecoderTest, DeinterlacingInterpolatesTheBottomField) {
  // In this clip, row 0 holds luma 16 and row 1 holds 235 at column 5, so the two fields differ.
  Open("interlaced-rows.mkv");
  ASSERT_TRUE(Decoder.Decode());
  // The lambda reads FrameInfo at each call, so it always sees the current picture, not the first
  // one.
  auto row = [this](int AY) { return Decoder.FrameInfo().Picture.data[0][AY * Decoder.FrameInfo().Picture.linesize[0] + 5]; };
  EXPECT_EQ(row(0), 16);
  EXPECT_EQ(row(1), 235);

  // Only the next picture is decoded with deinterlacing on. Every one of its 48 rows must then
  // hold the top field's 16.
  Decoder.SetDeinterlace(true);
  ASSERT_TRUE(Decoder.Decode());
  EXPECT_TRUE(Decoder.Deinterlace());
  for (int y = 0; y < 48; ++y) EXPECT_EQ(row(y), 16) << "row " << y;
}

TEST_F(FrameDecoderTest, DeinterlacerFormatsAndRows) {
  // Rows of one-pixel pictures, in and out.
  struct TCase {
    AVPixelFormat Format;
    std::vector<uint8_t> In;
    std::vector<uint8_t> Out;  // empty: refused
  };
  // Middle rows become the mean of their neighbours, rounded up: (10 + 30) / 2 = 20 and (10 + 31)
  // / 2 = 20.5, giving 21. A one-row picture is unchanged. RGB24, NV12, 10-bit YUV and PAL8 are
  // refused.
  const TCase cases[] = {
      {AV_PIX_FMT_GRAY8, {10, 200, 30}, {10, 20, 30}},
      {AV_PIX_FMT_GRAY8, {10, 200, 31, 90}, {10, 21, 31, 31}},  // the last row repeats the one above
      {AV_PIX_FMT_GRAY8, {7}, {7}},
      {AV_PIX_FMT_RGB24, {1, 2, 3}, {}},
      {AV_PIX_FMT_NV12, {1, 2, 3}, {}},
      {AV_PIX_FMT_YUV420P10LE, {1, 2, 3}, {}},
      {AV_PIX_FMT_PAL8, {1, 2, 3}, {}},
  };
  for (const TCase& c : cases) {
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(c.Format);
    std::vector<uint8_t> in = c.In;
    // The 0xEE fill shows any byte left unwritten, which is what a refused format must leave.
    std::vector<uint8_t> out(in.size(), 0xEE);
    TAVPicture source;
    TAVPicture dest;
    source.data[0] = in.data();
    source.linesize[0] = 1;
    dest.data[0] = out.data();
    dest.linesize[0] = 1;
    // Every case is a picture one pixel wide, one byte per row, with as many rows as input bytes.
    const bool ok = DeinterlacePicture(desc, source, dest, 1, static_cast<int32_t>(in.size()));
    EXPECT_EQ(ok, !c.Out.empty()) << ff::av_get_pix_fmt_name(c.Format);
    if (ok) {
      EXPECT_EQ(out, c.Out) << ff::av_get_pix_fmt_name(c.Format);
    } else {
      EXPECT_EQ(out, std::vector<uint8_t>(in.size(), 0xEE)) << "written although refused";
    }
  }
}

TEST_F(FrameDecoderTest, BothKindsComeInterleavedUntilTheEnd) {
  // Pictures and sound come from one Decode(dtBoth) loop. The cap of 10000 calls stops a loop that
  // never reaches drError.
  Open("av.mp4");  // 2 s: 50 pictures, 48 kHz stereo sound
  int pictures = 0;
  int64_t soundBytes = 0;
  int64_t lastPicture = -1;
  for (int i = 0; i < 10000; ++i) {
    const TDecodeResult r = Decoder.Decode(dtBoth);
    // drError ends the loop. The Eof check after the loop shows that the error was the end of the
    // file.
    if (r == drError) break;
    if (r == drVideo) {
      ++pictures;
      // Picture times must rise strictly from one picture to the next.
      EXPECT_GT(Decoder.FrameInfo().PTS, lastPicture);
      lastPicture = Decoder.FrameInfo().PTS;
    } else {
      soundBytes += Decoder.WaveInfo().Size;
      EXPECT_TRUE(Decoder.WaveInfo().Ready);
    }
  }
  EXPECT_TRUE(Decoder.Eof());
  EXPECT_EQ(pictures, 50);
  EXPECT_EQ(lastPicture, 49 * kFrame);
  // 2 s as 44.1 kHz stereo 16-bit, give or take the encoder's last packet.
  EXPECT_NEAR(static_cast<double>(soundBytes), 2.0 * 176400, 4096 * 4);
}

// --- sound ---------------------------------------------------------------------------------

// The sample data of a canonical PCM WAV file.
std::vector<uint8_t> WavData(const std::string& APath) {
  // Reads the whole file into memory. Chunks start at offset 12, after the "RIFF" tag, the size
  // and the "WAVE" tag.
  std::ifstream in(APath, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 12;
  while (pos + 8 <= file.size()) {
    // The chunk size is little-endian. The top byte is widened to uint32_t before the shift by 24.
    const uint32_t size = file[pos + 4] | file[pos + 5] << 8 | file[pos + 6] << 16 | static_cast<uint32_t>(file[pos + 7]) << 24;
    if (std::memcmp(&file[pos], "data", 4) == 0)
      return std::vector<uint8_t>(file.begin() + static_cast<long>(pos) + 8, file.begin() + static_cast<long>(pos + 8 + size));
    // Chunks are padded to an even length; for example, a chunk of size 17 advances the position
    // by 8 + 17 + 1 = 26.
    pos += 8 + size + (size & 1);
  }
  // A file with no data chunk gives an empty vector.
  return {};
}

TEST_F(FrameDecoderTest, SoundInTheDesiredFormatPassesThroughUnchanged) {
  TLogLines log;
  Open("tone-44k-stereo.wav");
  const std::vector<uint8_t> expected = WavData(Media("tone-44k-stereo.wav"));
  // The clip is one second: 44100 samples, 2 channels, 2 bytes each.
  ASSERT_EQ(expected.size(), 176400u);
  const std::vector<uint8_t> sound = ReadAllSound(1000);  // blocks that split the decoder's own
  // The output must match the file byte for byte, and no resample line may be logged.
  EXPECT_TRUE(sound == expected) << "sizes " << sound.size() << " and " << expected.size();
  EXPECT_EQ(log.Count(std::regex("need resample")), 0) << log.All();
  const TWaveInfo& wave = Decoder.WaveInfo();
  EXPECT_EQ(wave.Channels, 2);
  EXPECT_EQ(wave.SampleRate, 44100);
  EXPECT_EQ(wave.SampleFormat, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(wave.BytesPerSample, 2);
  EXPECT_EQ(wave.BytesPerSecond, 176400);
  EXPECT_TRUE(Decoder.Eof());
}

TEST_F(FrameDecoderTest, MonoSoundIsConvertedToStereoAtTheDesiredRate) {
  TLogLines log;
  Open("tone-48k-mono.wav");  // 1 s of 1 kHz at 48 kHz
  const std::vector<uint8_t> sound = ReadAllSound();
  // Exactly one resampler is set up for the whole file, from 48 kHz mono to 44.1 kHz stereo.
  EXPECT_EQ(log.Count(std::regex("^need resample 48000 Hz s16 1 channels to 44100 Hz s16 2 channels$")), 1)
      << log.All();
  // One second of 44.1 kHz stereo 16-bit: the resampler's delay comes out at the end.
  ASSERT_NEAR(static_cast<double>(sound.size()), 176400.0, 4 * 16);
  // Output comes only in whole stereo frames of 4 bytes.
  ASSERT_EQ(sound.size() % 4, 0u);
  std::vector<int16_t> samples(sound.size() / 2);
  // Reinterprets the bytes as 16-bit samples, left and right interleaved.
  std::memcpy(samples.data(), sound.data(), sound.size());
  int upCrossings = 0;
  double energy = 0;
  // Stops one frame short, so samples[2 * i + 2] stays in range.
  for (size_t i = 0; i + 1 < samples.size() / 2; ++i) {
    const int16_t left = samples[2 * i];
    // Mono is duplicated into both channels, so left and right must be equal.
    EXPECT_EQ(left, samples[2 * i + 1]) << "left and right differ at " << i;
    // An upward zero crossing of the left channel happens once per cycle, so one second of a 1 kHz
    // tone gives about 1000.
    if (left < 0 && samples[2 * i + 2] >= 0) ++upCrossings;
    energy += static_cast<double>(left) * left;
  }
  EXPECT_NEAR(upCrossings, 1000, 2) << "not a 1 kHz tone";
  // The mean square per frame must exceed 1e6, that is, an RMS above 1000, so silence fails.
  EXPECT_GT(energy / (samples.size() / 2.0), 1e6) << "no sound";
}

TEST_F(FrameDecoderTest, FormatChangeInMidStreamIsLoggedAndGetsANewResampler) {
  TLogLines log;
  Open("rate-change.aac");
  const std::vector<uint8_t> sound = ReadAllSound();
  // The \\w+ accepts any sample format name that the decoder reports for the source.
  EXPECT_EQ(log.Count(std::regex("^Audio stream #0 frame changed from 48000 Hz \\w+ 1 channels to 44100 Hz \\w+ 2 channels$")), 1)
      << log.All();
  EXPECT_EQ(log.Count(std::regex("^need resample 48000 Hz \\w+ 1 channels to 44100 Hz s16 2 channels$")), 1) << log.All();
  // The second part has the desired rate and channels but still needs its own resampler, which is
  // logged once.
  EXPECT_EQ(log.Count(std::regex("^need resample 44100 Hz \\w+ 2 channels to 44100 Hz s16 2 channels$")), 1) << log.All();
  // About a second of output in all.
  EXPECT_NEAR(static_cast<double>(sound.size()), 176400.0, 176400.0 * 0.1);
}

TEST_F(FrameDecoderTest, ReadAudioWithoutBufferTellsWhatIsReadyWithoutTakingIt) {
  Open("tone-44k-stereo.wav");
  // A null buffer returns what is ready, up to the size asked for, without consuming it. Asking
  // for 1 MiB therefore gives the whole block, and asking for 10 gives 10.
  const int32_t ready = Decoder.ReadAudio(nullptr, 1 << 20);
  ASSERT_GT(ready, 0);
  EXPECT_EQ(ready, Decoder.WaveInfo().Size);
  EXPECT_EQ(Decoder.ReadAudio(nullptr, 10), 10);
  std::vector<uint8_t> buffer(static_cast<size_t>(ready));
  // The real read then takes the same bytes, which must be the start of the file's sample data.
  EXPECT_EQ(Decoder.ReadAudio(buffer.data(), ready), ready);
  const std::vector<uint8_t> expected = WavData(Media("tone-44k-stereo.wav"));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin()));
}

TEST_F(FrameDecoderTest, ChangingTheDesiredFormatStartsAFreshBlock) {
  TLogLines log;
  Open("tone-44k-stereo.wav");
  uint8_t some[100];
  // Reads only part of the first block, so some of it is left when the format changes.
  ASSERT_EQ(Decoder.ReadAudio(some, sizeof some), 100);
  ASSERT_GT(Decoder.WaveInfo().Size, 100);

  Decoder.SetDesireAudioSampleRate(22050);
  // Changing the desired rate drops the rest of the block. Size becomes 0, Ready becomes false,
  // and BytesPerSecond becomes 22050 * 2 channels * 2 bytes.
  EXPECT_EQ(Decoder.WaveInfo().Size, 0);
  EXPECT_FALSE(Decoder.WaveInfo().Ready);
  EXPECT_EQ(Decoder.WaveInfo().SampleRate, 22050);
  EXPECT_EQ(Decoder.WaveInfo().BytesPerSecond, 22050 * 4);
  // The rest of the old block is gone: the next read decodes, in the new format.
  ASSERT_GT(Decoder.ReadAudio(nullptr, 1 << 20), 0);
  EXPECT_EQ(log.Count(std::regex("^need resample 44100 Hz s16 2 channels to 22050 Hz s16 2 channels$")), 1)
      << log.All();

  // Changing the channel count also drops the block. The line at 467 matches only the end of the
  // line, the new target format.
  Decoder.SetDesireAudioChannels(1);
  EXPECT_EQ(Decoder.WaveInfo().Size, 0);
  EXPECT_EQ(Decoder.WaveInfo().Channels, 1);
  const std::vector<uint8_t> rest = ReadAllSound();
  EXPECT_EQ(log.Count(std::regex("to 22050 Hz s16 1 channels$")), 1) << log.All();
  EXPECT_GT(rest.size(), 0u);
}

// --- access --------------------------------------------------------------------------------

TEST_F(FrameDecoderTest, HandleFromOutsideCannotBeDecoded) {
  AVFormatContext* ic = nullptr;
  ASSERT_EQ(ff::avformat_open_input(&ic, Media("av.mp4").c_str(), nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
  // A zero offset with SEEK_CUR returns the current position without moving it.
  const int64_t position = ff::avio_seek(ic->pb, 0, SEEK_CUR);
  Decoder.SetFileHandle(ic);
  // Reading the stream count still works on a handle passed in from outside.
  ASSERT_EQ(Decoder.StreamCount(), 2);

  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"Decode", [&] { Decoder.Decode(); }},
      {"Decode(dtBoth)", [&] { Decoder.Decode(dtBoth); }},
      {"Seek", [&] { Decoder.Seek(0); }},
      {"DecodeNextKeyFrame", [&] { Decoder.DecodeNextKeyFrame(); }},
      {"DecodePreviousKeyFrame", [&] { Decoder.DecodePreviousKeyFrame(); }},
      {"DecodePreviousFrame", [&] { Decoder.DecodePreviousFrame(); }},
      {"DecodeFrameAt", [&] { Decoder.DecodeFrameAt(0); }},
      {"DecodeAudio", [&] { Decoder.DecodeAudio(); }},
      {"ReadAudio", [&] { Decoder.ReadAudio(nullptr, 10); }},
  };
  for (const auto& [name, operation] : operations) {
    try {
      operation();
      // Reached only when the operation returns instead of throwing.
      ADD_FAILURE() << name << " did not raise";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "file cannot be seeked, handle is readonly.") << name;
    }
  }
  // Nothing was read or seeked on the owner's input.
  EXPECT_EQ(ff::avio_seek(ic->pb, 0, SEEK_CUR), position);
  // Detaches the handle before closing it, so the decoder no longer points at a closed context.
  Decoder.SetFileHandle(nullptr);
  ff::avformat_close_input(&ic);
}

TEST_F(FrameDecoderTest, WithoutFileEveryOperationFails) {
  // Each operation fails in its own way: false, drError, or -1.
  EXPECT_FALSE(Decoder.Decode());
  EXPECT_EQ(Decoder.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(Decoder.Decode(dtBoth), drError);
  EXPECT_FALSE(Decoder.Seek(0));
  EXPECT_EQ(Decoder.ReadAudio(nullptr, 10), -1);
  EXPECT_EQ(Decoder.Position(), -1);
  // The message is still "file not loaded." after all the other calls.
  EXPECT_EQ(Decoder.LastErrMsg(), "file not loaded.");
}

TEST_F(FrameDecoderTest, StreamSelectionMessages) {
  Open("av.mp4");  // stream 0 video, 1 audio
  struct TCase {
    std::function<bool()> Operation;
    const char* Message;
  };
  // av.mp4 has only streams 0 and 1. Index 1 is audio, 0 is video, and 2 and 7 are out of range.
  const TCase cases[] = {
      {[&] { return Decoder.Decode(1); }, "stream #1 is not video stream."},
      {[&] { return Decoder.Decode(7); }, "stream index #7 is invalid."},
      {[&] { return Decoder.DecodeAudio(0); }, "stream #0 is not audio stream."},
      {[&] { return Decoder.DecodePreviousFrame(2); }, "stream index #2 is invalid."},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(c.Operation());
    EXPECT_EQ(Decoder.LastErrMsg(), c.Message);
  }
  // Reusing the decoder for a WAV file gives no video stream, and for a PNG gives no audio stream.
  Open("tone.wav");
  EXPECT_FALSE(Decoder.Decode());
  EXPECT_EQ(Decoder.LastErrMsg(), "no video stream.");
  Open("still.png");
  EXPECT_FALSE(Decoder.DecodeAudio());
  EXPECT_EQ(Decoder.LastErrMsg(), "no audio stream.");
}

// --- frame rate ----------------------------------------------------------------------------

// H.264 and MPEG-2 count two ticks of the codec's time base per picture: 1/50 with two ticks is
// 25 pictures a second, not 50.
TEST(FrameRateRule, ChoosesBetweenAverageGuessedAndCodecRates) {
  struct TCase {
    AVRational Average, CodecTimeBase;
    int32_t Ticks;
    AVRational Guessed, Expected;
    const char* Message;  // "" when none
  };
  // A valid average rate wins outright. Otherwise the codec rate is time base den / (num * ticks):
  // 50 / (1 * 2) = 25 matches a guess of 25 silently, while one tick gives 50, which is logged and
  // the guess kept. With no guess the codec rate stays unreduced as 50/2. With nothing known the
  // rate is 25/1.
  const TCase cases[] = {
      {{25, 1}, {1, 50}, 2, {50, 1}, {25, 1}, ""},  // the average rate wins
      {{30000, 1001}, {0, 1}, 1, {0, 0}, {30000, 1001}, ""},
      {{0, 0}, {1, 50}, 2, {25, 1}, {25, 1}, ""},  // half-picture ticks agree with the guess
      {{0, 1}, {1, 25}, 1, {25, 1}, {25, 1}, ""},
      {{25, 0}, {1001, 60000}, 2, {30000, 1001}, {30000, 1001}, ""},
      {{0, 0}, {1, 50}, 1, {25, 1}, {25, 1},
       "Seems stream 3 codec frame rate differs from container frame rate: 50.00 (50/1) -> 25.00 (25/1)"},
      {{0, 0}, {0, 1}, 1, {24000, 1001}, {24000, 1001}, ""},  // no codec rate to compare
      {{0, 0}, {1, 50}, 2, {0, 0}, {50, 2}, ""},               // no guess: the codec's rate
      {{0, 0}, {0, 0}, 0, {0, 1}, {25, 1}, ""},                 // nothing known: 25 a second
  };
  for (const TCase& c : cases) {
    // Stream index 3 only appears in the message text.
    const TFrameRateChoice choice = ChooseFrameRate(3, c.Average, c.CodecTimeBase, c.Ticks, c.Guessed);
    EXPECT_EQ(choice.Rate.num, c.Expected.num) << c.Message;
    EXPECT_EQ(choice.Rate.den, c.Expected.den) << c.Message;
    // An empty Message means that no message must be produced.
    EXPECT_EQ(choice.Message, c.Message);
  }
}

TEST(FrameRateRule, FrameDurationAndNumbers) {
  // A duration is 1000000 * den / num microseconds, truncated: 1001 / 30000 is 33366.7 µs, giving
  // 33366. Invalid rates give 40000, the duration at 25 a second.
  EXPECT_EQ(FrameDurationOf({50, 1}), 20000);
  EXPECT_EQ(FrameDurationOf({25, 1}), 40000);
  EXPECT_EQ(FrameDurationOf({30000, 1001}), 33366);
  EXPECT_EQ(FrameDurationOf({0, 0}), 40000);
  EXPECT_EQ(FrameDurationOf({25, 0}), 40000);
  EXPECT_EQ(FixedText(25.0, 2), "25.00");
  EXPECT_EQ(FixedText(-0.04, 3), "-0.040");
  // 24000 / 1001 = 23.976, which prints as "23.98" with two decimals.
  EXPECT_EQ(FixedText(24000.0 / 1001, 2), "23.98");
}

}  // namespace
