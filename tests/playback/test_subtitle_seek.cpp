// Bitmap subtitles across a seek, backwards and forwards: what was read before the seek leaves
// with it, and the subtitle of the new position shows within moments. The media is made here:
// the 16 s of flat grey of grey-16s.mkv with a DVD subtitle stream that has one white bar each
// second, bar k from k s to k + 1 s, each at a place of its own. The subtitle thread reads far
// ahead of the picture, so before each seek its queue is full of subtitles that are still to come.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "FFLoad/FFEntries.h"
#include "LibraryOwners.h"
#include "SubtitlePackets.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/Player.h"
#include "FFUtils/BitmapFile.h"
#include "Platform/MainThread.h"

using namespace tw;
using namespace tw::test;

namespace {

constexpr int kPictureWidth = 160;  // grey-16s.mkv
constexpr int kPictureHeight = 120;
constexpr int kCues = 16;

// Bar k: 8 x 20 pixels at (8 + 9 k, 50), on a canvas of the picture's size.
constexpr int kBarWidth = 8;
constexpr int kBarHeight = 20;
constexpr int kBarTop = 50;
int BarLeft(int ACue) { return 8 + 9 * ACue; }


// Bar ACue, opaque white on transparent, as a packet of AStream.
TPacketPtr EncodeBar(int ACue, AVCodecContext* AEncoder, const AVStream* AStream) {
  TWhiteBox bar(BarLeft(ACue), kBarTop, kBarWidth, kBarHeight);
  TPacketPtr pkt(ff::av_packet_alloc());
  if (!pkt || EncodeSubtitlePacket(bar.Rect, 0, int64_t{ACue} * AV_TIME_BASE, 1000, AEncoder, AStream, pkt.get()) <= 0)
    return nullptr;
  return pkt;
}

// Writes ATo (Matroska): the video of AFrom and the bars, each written 200 ms before the video of
// its time, as a muxer interleaves them.
bool WriteFixture(const std::string& AFrom, const std::string& ATo, std::string& AError) {
  AVFormatContext* in = nullptr;
  if (ff::avformat_open_input(&in, AFrom.c_str(), nullptr, nullptr) < 0) {
    AError = "cannot open " + AFrom;
    return false;
  }
  const std::unique_ptr<AVFormatContext, TInputCloser> input(in);
  if (ff::avformat_find_stream_info(in, nullptr) < 0 || in->nb_streams != 1) {
    AError = AFrom + " is not one video stream";
    return false;
  }
  AVFormatContext* out = nullptr;
  if (ff::avformat_alloc_output_context2(&out, nullptr, "matroska", ATo.c_str()) < 0 || !out) {
    AError = "no Matroska muxer";
    return false;
  }
  const std::unique_ptr<AVFormatContext, TOutputCloser> output(out);
  AVStream* video = ff::avformat_new_stream(out, nullptr);
  if (!video || ff::avcodec_parameters_copy(video->codecpar, in->streams[0]->codecpar) < 0) return false;
  video->codecpar->codec_tag = 0;
  video->time_base = in->streams[0]->time_base;

  AVStream* subtitles = ff::avformat_new_stream(out, nullptr);
  const AVCodec* codec = ff::avcodec_find_encoder_by_name("dvdsub");
  if (!subtitles || !codec) {
    AError = "no dvdsub encoder";
    return false;
  }
  const std::unique_ptr<AVCodecContext, TCodecCloser> encoder(ff::avcodec_alloc_context3(codec));
  if (!encoder) return false;
  encoder->width = kPictureWidth;
  encoder->height = kPictureHeight;
  encoder->time_base = AVRational{1, 1000};
  AVDictionary* opts = nullptr;
  ff::av_dict_set(&opts, "palette",
                  "000000,ffffff,000000,ffffff,000000,ffffff,000000,ffffff,"
                  "000000,ffffff,000000,ffffff,000000,ffffff,000000,ffffff",
                  0);
  const int opened = ff::avcodec_open2(encoder.get(), codec, &opts);
  ff::av_dict_free(&opts);
  if (opened < 0 || ff::avcodec_parameters_from_context(subtitles->codecpar, encoder.get()) < 0) {
    AError = "cannot open the dvdsub encoder: " + std::to_string(opened);
    return false;
  }
  subtitles->time_base = AVRational{1, 1000};

  if (ff::avio_open(&out->pb, ATo.c_str(), AVIO_FLAG_WRITE) < 0 || ff::avformat_write_header(out, nullptr) < 0) {
    AError = "cannot write " + ATo;
    return false;
  }
  int next = 0;
  auto writeBarsUntil = [&](int64_t AUs) {
    for (; next < kCues && int64_t{next} * AV_TIME_BASE <= AUs; ++next) {
      TPacketPtr pkt = EncodeBar(next, encoder.get(), subtitles);
      if (!pkt || ff::av_interleaved_write_frame(out, pkt.get()) < 0) {
        AError = "cannot write bar " + std::to_string(next);
        return false;
      }
    }
    return true;
  };
  const TPacketPtr pkt(ff::av_packet_alloc());
  if (!pkt) return false;
  while (ff::av_read_frame(in, pkt.get()) >= 0) {
    const AVRational tb = in->streams[0]->time_base;
    if (pkt->dts != AV_NOPTS_VALUE &&
        !writeBarsUntil(ff::av_rescale_q(pkt->dts, tb, AVRational{1, AV_TIME_BASE}) + 200000))
      return false;
    ff::av_packet_rescale_ts(pkt.get(), tb, video->time_base);
    pkt->stream_index = video->index;
    pkt->pos = -1;
    if (ff::av_interleaved_write_frame(out, pkt.get()) < 0) {
      AError = "cannot write a video packet";
      return false;
    }
  }
  return writeBarsUntil(INT64_MAX) && ff::av_write_trailer(out) >= 0;
}

// The fixture, made once per test program and removed when it ends.
struct TFixtureFile {
  TFixtureFile() : Path(testing::TempDir() + "tw-subtitle-seek-" + std::to_string(getpid()) + ".mkv") {
    if (!FFLoader().Load(kPlayerLibraries)) {
      Error = "cannot load the media libraries: " + FFLoader().LastErrMsg();
      return;
    }
    std::string error;
    if (!WriteFixture(std::string(TW_MEDIA_DIR) + "/grey-16s.mkv", Path, error))
      Error = "cannot write the fixture: " + error;
    FFLoader().Unload(kPlayerLibraries);
  }
  ~TFixtureFile() { std::remove(Path.c_str()); }
  std::string Path;
  std::string Error;
};

const TFixtureFile& Fixture() {
  static const TFixtureFile file;
  return file;
}

// The bars on a picture, by their centre pixel.
std::vector<int> BarsShown(const TBitmap& ABitmap) {
  std::vector<int> bars;
  if (ABitmap.Width != kPictureWidth || ABitmap.Height != kPictureHeight) return {-1};
  const int bytes = ABitmap.BitsPixel / 8;
  for (int k = 0; k < kCues; ++k) {
    const uint8_t* p = ABitmap.ScanLine(kBarTop + kBarHeight / 2) + (BarLeft(k) + kBarWidth / 2) * bytes;
    if (p[0] > 220 && p[1] > 220 && p[2] > 220) bars.push_back(k);
  }
  return bars;
}

// The right bar for a picture at APtsUs: that of its second; a picture on the very start of a
// second may still carry the one before.
bool RightBars(int64_t APtsUs, const std::vector<int>& ABars) {
  const int second = static_cast<int>(APtsUs / AV_TIME_BASE);
  if (ABars == std::vector<int>{second}) return true;
  return APtsUs % AV_TIME_BASE < 50000 && ABars == std::vector<int>{second - 1};
}

std::string Text(const std::vector<int>& ABars) {
  std::string text;
  for (const int k : ABars) text += (text.empty() ? "" : ",") + std::to_string(k);
  return "{" + text + "}";
}

void Wait(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }

double SecondsSince(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

struct TSeekCase {
  const char* Name;
  int From;  // the playback is seeked here first and plays on for a while ...
  int To;    // ... then seeks here
};

void PrintTo(const TSeekCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SubtitleSeek : public ::testing::TestWithParam<TSeekCase> {};

}  // namespace

TEST_P(SubtitleSeek, ShowsTheSubtitleOfTheNewPositionAtOnce) {
  const TSeekCase& c = GetParam();
  ASSERT_EQ(Fixture().Error, "");
  TRUDuzivu player{nullptr};
  ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
  player.SetAudioDriver(adDummy);
  player.Setwanted_subtitle_stream(1);
  ASSERT_TRUE(player.Open(Fixture().Path)) << player.LastErrMsg();

  // Half a second or more into second From, its bar is on the picture and the subtitles of the
  // seconds after it are queued.
  const int64_t from = int64_t{c.From} * AV_TIME_BASE;
  const int64_t to = int64_t{c.To} * AV_TIME_BASE;
  player.Seek(from);
  int64_t pts = -1;
  TBitmap frame;
  for (int waited = 0; !(pts >= from + 500000 && pts < from + AV_TIME_BASE) && waited < 8000; waited += 10) {
    Wait(10);
    frame = player.CurrentFrame(pts);
  }
  ASSERT_GE(pts, from + 500000) << "the playback did not get to " << c.From << " s";
  EXPECT_EQ(Text(BarsShown(frame)), Text({c.From})) << "at " << pts << " µs, before the seek";

  // Each new picture after the seek, with what it shows and when.
  std::ostringstream trace;
  const auto seekAt = std::chrono::steady_clock::now();
  player.Seek(to);
  double firstRight = -1.0;
  int64_t lastPts = pts;
  int withoutBeforeRight = 0;  // pictures of the new position shown before the first with its bar
  int wrongAfterRight = 0;
  while (SecondsSince(seekAt) < 2.5) {
    Wait(10);
    frame = player.CurrentFrame(pts);
    if (pts == lastPts) continue;
    lastPts = pts;
    const std::vector<int> bars = BarsShown(frame);
    const double at = SecondsSince(seekAt);
    trace << "  " << at << " s: picture " << pts << " µs, bars " << Text(bars) << "\n";
    // Pictures from before the seek may still be on screen for a moment.
    if (pts < to || pts >= to + 3 * AV_TIME_BASE) continue;
    if (RightBars(pts, bars)) {
      if (firstRight < 0) firstRight = at;
    } else if (firstRight >= 0) {
      ++wrongAfterRight;
    } else {
      ++withoutBeforeRight;
    }
  }
  player.Stop(true);
  player.UnloadAVLib();

  ASSERT_GE(firstRight, 0.0) << "the bar of the new position never showed\n" << trace.str();
  EXPECT_LT(firstRight, 1.0) << "the bar of the new position showed " << firstRight << " s after the seek\n"
                             << trace.str();
  // The subtitle thread may be a moment behind the first picture, not more.
  EXPECT_LE(withoutBeforeRight, 1) << trace.str();
  EXPECT_EQ(wrongAfterRight, 0) << trace.str();
}

INSTANTIATE_TEST_SUITE_P(Seeks, SubtitleSeek,
                         ::testing::Values(TSeekCase{"Backward", 13, 1}, TSeekCase{"BackwardAFewSeconds", 6, 3},
                                           TSeekCase{"Forward", 1, 13}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });
