// Bitmap subtitles on the pictures of a playback: shown at their place only during their time,
// scaled from their own canvas onto the picture, and gone as soon as their stream is switched
// away or off. The media is made here: the video of colors.mp4 (red for a second, then green,
// blue and white) with two DVD subtitle streams, each a solid white box from 1.0 s to 2.0 s.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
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
#include "FFPlay/Display.h"
#include "FFPlay/Player.h"
#include "FFUtils/BitmapFile.h"
#include "FFUtils/FormatConverter.h"
#include "Platform/MainThread.h"
#include "PlayerRun.h"
#ifdef TW_HAVE_X11
#include <X11/Xutil.h>

#include "WindowSession.h"
#endif

using namespace tw;
using namespace tw::test;

namespace {

constexpr int kPictureWidth = 160;  // colors.mp4
constexpr int kPictureHeight = 120;

struct TBox {
  int X, Y, W, H;
};

// One subtitle of the fixture: a white box on the stream's canvas, where it lands on the
// picture, and its time.
struct TCue {
  const char* Name;
  TBox OnCanvas;
  TBox OnPicture;
  int64_t FromUs;
  uint32_t ForMs;
  const char* Text = nullptr;  // a text subtitle instead of the box
};

struct TSubtitleTrack {
  int CanvasWidth, CanvasHeight;
  std::vector<TCue> Cues;
  const char* Encoder = "dvdsub";
  AVCodecID Codec = AV_CODEC_ID_DVD_SUBTITLE;
};

// Streams 1 to 4 of the fixture (0 is the video); no two boxes overlap. The second stream's
// canvas is twice the picture. On the third the first box would stay for ten seconds, but the
// next one, due at 1.8 s, ends it. The fourth has more subtitles than the queue holds, all read
// long before their time. The fifth is text (test_text_subtitles.cpp shows text). (The
// picture is white from 3.0 s on.)
const TSubtitleTrack kTracks[] = {
    {160, 120, {{"A", {40, 30, 32, 24}, {40, 30, 32, 24}, 1000000, 1000}}},
    {320, 240, {{"B", {200, 140, 48, 40}, {100, 70, 24, 20}, 1000000, 1000}}},
    {160, 120,
     {{"C1", {10, 80, 20, 16}, {10, 80, 20, 16}, 1000000, 10000},
      {"C2", {120, 10, 24, 16}, {120, 10, 24, 16}, 1800000, 500}}},
    {160, 120,
     {{"D1", {4, 104, 10, 8}, {4, 104, 10, 8}, 200000, 400},
      {"D2", {20, 104, 10, 8}, {20, 104, 10, 8}, 600000, 400},
      {"D3", {36, 104, 10, 8}, {36, 104, 10, 8}, 1000000, 400},
      {"D4", {52, 104, 10, 8}, {52, 104, 10, 8}, 1400000, 400},
      {"D5", {68, 104, 10, 8}, {68, 104, 10, 8}, 1800000, 400},
      {"D6", {84, 104, 10, 8}, {84, 104, 10, 8}, 2200000, 400}}},
    {0, 0, {{"T", {}, {}, 1000000, 1000, "Hello"}}, "subrip", AV_CODEC_ID_SUBRIP},
};

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

std::string TempFile(const std::string& AName) {
  const std::string path = testing::TempDir() + "tw-subtitles-" + AName;
  std::remove(path.c_str());
  return path;
}


// The encoder of ATrack, and the stream AStream set up for it. A DVD subtitle encoder gets the
// track's canvas and a palette of black and white only.
AVCodecContext* OpenEncoder(const TSubtitleTrack& ATrack, AVStream* AStream, std::string& AError) {
  const AVCodec* codec = ff::avcodec_find_encoder_by_name(ATrack.Encoder);
  if (!codec) {
    AError = std::string("no ") + ATrack.Encoder + " encoder";
    return nullptr;
  }
  AVCodecContext* encoder = ff::avcodec_alloc_context3(codec);
  if (!encoder) return nullptr;
  encoder->width = ATrack.CanvasWidth;
  encoder->height = ATrack.CanvasHeight;
  encoder->time_base = AVRational{1, 1000};
  if (ATrack.Codec != AV_CODEC_ID_DVD_SUBTITLE) {
    // Text encoders read the styles of the events from an ASS header.
    static const char kHeader[] =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n"
        "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
        "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
        "MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
        "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    encoder->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(sizeof kHeader));
    if (!encoder->subtitle_header) {
      ff::avcodec_free_context(&encoder);
      return nullptr;
    }
    std::memcpy(encoder->subtitle_header, kHeader, sizeof kHeader);
    encoder->subtitle_header_size = static_cast<int>(sizeof kHeader - 1);
  }
  AVDictionary* opts = nullptr;
  if (ATrack.Codec == AV_CODEC_ID_DVD_SUBTITLE)
    ff::av_dict_set(&opts, "palette",
                    "000000,ffffff,000000,ffffff,000000,ffffff,000000,ffffff,"
                    "000000,ffffff,000000,ffffff,000000,ffffff,000000,ffffff",
                    0);
  const int opened = ff::avcodec_open2(encoder, codec, &opts);
  ff::av_dict_free(&opts);
  if (opened < 0 || ff::avcodec_parameters_from_context(AStream->codecpar, encoder) < 0) {
    AError = std::string("cannot open the ") + ATrack.Encoder + " encoder: " + std::to_string(opened);
    ff::avcodec_free_context(&encoder);
    return nullptr;
  }
  AStream->time_base = AVRational{1, 1000};
  return encoder;
}

// ACue's box, opaque white on transparent, or its text, as one packet of AStream.
bool EncodeCue(const TCue& ACue, AVCodecContext* AEncoder, const AVStream* AStream, AVPacket* APacket,
               std::string& AError) {
  const TBox& box = ACue.OnCanvas;
  TWhiteBox white(box.X, box.Y, box.W, box.H);
  // An event line: ReadOrder, Layer, Style, Name, MarginL, MarginR, MarginV, Effect, Text.
  std::string event = std::string("0,0,Default,,0,0,0,,") + (ACue.Text ? ACue.Text : "");
  AVSubtitleRect text{};
  text.type = SUBTITLE_ASS;
  text.ass = event.data();
  const int size = EncodeSubtitlePacket(ACue.Text ? text : white.Rect, ACue.Text ? 1 : 0, ACue.FromUs, ACue.ForMs,
                                        AEncoder, AStream, APacket);
  if (size <= 0) {
    AError = std::string("cannot encode subtitle ") + ACue.Name + ": " + std::to_string(size);
    return false;
  }
  return true;
}

// Writes ATo (Matroska): the video stream of AFrom and one subtitle stream per track.
bool WriteFixture(const std::string& AFrom, const std::string& ATo, std::string& AError) {
  AVFormatContext* in = nullptr;
  if (ff::avformat_open_input(&in, AFrom.c_str(), nullptr, nullptr) < 0) {
    AError = "cannot open " + AFrom;
    return false;
  }
  const std::unique_ptr<AVFormatContext, TInputCloser> input(in);
  if (ff::avformat_find_stream_info(in, nullptr) < 0) return false;
  const int video = ff::av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) {
    AError = "no video in " + AFrom;
    return false;
  }

  AVFormatContext* out = nullptr;
  if (ff::avformat_alloc_output_context2(&out, nullptr, "matroska", ATo.c_str()) < 0 || !out) {
    AError = "no Matroska muxer";
    return false;
  }
  const std::unique_ptr<AVFormatContext, TOutputCloser> output(out);
  AVStream* outVideo = ff::avformat_new_stream(out, nullptr);
  if (!outVideo || ff::avcodec_parameters_copy(outVideo->codecpar, in->streams[video]->codecpar) < 0) return false;
  outVideo->codecpar->codec_tag = 0;
  outVideo->time_base = in->streams[video]->time_base;

  std::vector<std::unique_ptr<AVCodecContext, TCodecCloser>> encoders;
  std::vector<AVStream*> streams;
  for (const TSubtitleTrack& track : kTracks) {
    AVStream* st = ff::avformat_new_stream(out, nullptr);
    if (!st) return false;
    encoders.emplace_back(OpenEncoder(track, st, AError));
    if (!encoders.back()) return false;
    streams.push_back(st);
  }

  if (ff::avio_open(&out->pb, ATo.c_str(), AVIO_FLAG_WRITE) < 0) {
    AError = "cannot write " + ATo;
    return false;
  }
  if (ff::avformat_write_header(out, nullptr) < 0) {
    AError = "cannot write the header of " + ATo;
    return false;
  }
  // The subtitles, in time order, each written just before the video of its time.
  struct TPending {
    int64_t FromUs;
    std::unique_ptr<AVPacket, TPacketCloser> Packet;
  };
  std::vector<TPending> pending;
  for (size_t t = 0; t < std::size(kTracks); ++t)
    for (const TCue& cue : kTracks[t].Cues) {
      pending.push_back(TPending{cue.FromUs, std::unique_ptr<AVPacket, TPacketCloser>(ff::av_packet_alloc())});
      if (!pending.back().Packet ||
          !EncodeCue(cue, encoders[t].get(), streams[t], pending.back().Packet.get(), AError))
        return false;
    }
  std::stable_sort(pending.begin(), pending.end(),
                   [](const TPending& a, const TPending& b) { return a.FromUs < b.FromUs; });
  size_t next = 0;
  auto writeSubtitlesUntil = [&](int64_t AUs) {
    for (; next < pending.size() && pending[next].FromUs <= AUs; ++next)
      if (ff::av_interleaved_write_frame(out, pending[next].Packet.get()) < 0) {
        AError = "cannot write a subtitle packet";
        return false;
      }
    return true;
  };
  const std::unique_ptr<AVPacket, TPacketCloser> pkt(ff::av_packet_alloc());
  if (!pkt) return false;
  while (ff::av_read_frame(in, pkt.get()) >= 0) {
    if (pkt->stream_index != video) {
      ff::av_packet_unref(pkt.get());
      continue;
    }
    const AVRational tb = in->streams[video]->time_base;
    if (pkt->dts != AV_NOPTS_VALUE &&
        !writeSubtitlesUntil(ff::av_rescale_q(pkt->dts, tb, AVRational{1, AV_TIME_BASE}) + 200000))
      return false;
    ff::av_packet_rescale_ts(pkt.get(), tb, outVideo->time_base);
    pkt->stream_index = outVideo->index;
    pkt->pos = -1;
    if (ff::av_interleaved_write_frame(out, pkt.get()) < 0) {
      AError = "cannot write a video packet";
      return false;
    }
  }
  if (!writeSubtitlesUntil(INT64_MAX)) return false;
  if (ff::av_write_trailer(out) < 0) return false;
  return true;
}

struct TRGB {
  int R = 0, G = 0, B = 0;
};

TRGB PixelAt(const TBitmap& ABitmap, int AX, int AY) {
  const int bytes = ABitmap.BitsPixel / 8;
  const uint8_t* p = ABitmap.ScanLine(AY) + AX * bytes;
  return TRGB{p[2], p[1], p[0]};
}

bool IsWhite(const TRGB& c) { return c.R > 220 && c.G > 220 && c.B > 220; }

// A pixel of what is shown, by its place on the picture.
using TPixelOf = std::function<TRGB(int AX, int AY)>;

TPixelOf OfBitmap(const TBitmap& ABitmap) {
  return [&ABitmap](int AX, int AY) { return PixelAt(ABitmap, AX, AY); };
}

// A box that is shown is white inside (away from its edge, where the picture's chroma is shared
// with the surroundings); the ring around it is never white.
std::string CheckBox(const TPixelOf& APixel, const TBox& ABox, bool AShown) {
  int whiteInside = 0, inside = 0, whiteAround = 0;
  for (int y = ABox.Y - 4; y < ABox.Y + ABox.H + 4; ++y)
    for (int x = ABox.X - 4; x < ABox.X + ABox.W + 4; ++x) {
      const bool core = x >= ABox.X + 1 && x < ABox.X + ABox.W - 1 && y >= ABox.Y + 1 && y < ABox.Y + ABox.H - 1;
      const bool ring = x < ABox.X - 1 || x >= ABox.X + ABox.W + 1 || y < ABox.Y - 1 || y >= ABox.Y + ABox.H + 1;
      const bool white = IsWhite(APixel(x, y));
      if (core) {
        ++inside;
        whiteInside += white;
      }
      if (ring) whiteAround += white;
    }
  const int wantInside = AShown ? inside : 0;
  if (whiteInside != wantInside || whiteAround != 0)
    return std::to_string(whiteInside) + " of " + std::to_string(inside) + " pixels white inside, " +
           std::to_string(whiteAround) + " around it";
  return "";
}

// Every box of the fixture, shown when its cue is named in AShown and absent otherwise.
std::string CheckCues(const TPixelOf& APixel, const std::vector<std::string>& AShown) {
  std::string problems;
  for (const TSubtitleTrack& track : kTracks)
    for (const TCue& cue : track.Cues) {
      if (cue.Text) continue;
      const bool shown = std::find(AShown.begin(), AShown.end(), cue.Name) != AShown.end();
      const std::string problem = CheckBox(APixel, cue.OnPicture, shown);
      if (!problem.empty())
        problems += std::string(cue.Name) + (shown ? " (shown): " : " (not shown): ") + problem + "\n";
    }
  return problems;
}

std::string CheckCues(const TBitmap& ABitmap, const std::vector<std::string>& AShown) {
  if (ABitmap.Width != kPictureWidth || ABitmap.Height != kPictureHeight)
    return "a picture of " + std::to_string(ABitmap.Width) + "x" + std::to_string(ABitmap.Height);
  return CheckCues(OfBitmap(ABitmap), AShown);
}

// The fixture, made once per test program (tests may run side by side, each in a program of
// its own) and removed when it ends.
struct TFixtureFile {
  TFixtureFile() : Path(TempFile("boxes-" + std::to_string(getpid()) + ".mkv")) {
    std::string error;
    if (!FFLoader().Load(kPlayerLibraries)) {
      Error = "cannot load the media libraries: " + FFLoader().LastErrMsg();
      return;
    }
    if (!WriteFixture(Media("colors.mp4"), Path, error)) Error = "cannot write the fixture: " + error;
    FFLoader().Unload(kPlayerLibraries);
  }
  ~TFixtureFile() { std::remove(Path.c_str()); }
  std::string Path;
  std::string Error;
};

const std::string& Fixture() {
  static const TFixtureFile file;
  return file.Error.empty() ? file.Path : file.Error;
}

bool FixtureMade() { return Fixture().rfind(testing::TempDir(), 0) == 0; }

// ---------------------------------------------------------------------------------------------
// Snapshots taken by tarnwick-play

struct TSnapshotCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Commands;             // %s: the snapshot file
  std::vector<std::string> Shown;   // the cues on the snapshot
};

void PrintTo(const TSnapshotCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class SubtitleSnapshot : public ::testing::TestWithParam<TSnapshotCase> {};

std::string WithFile(std::string AText, const std::string& AFile) {
  for (size_t at; (at = AText.find("%s")) != std::string::npos;) AText.replace(at, 2, AFile);
  return AText;
}

}  // namespace

TEST(SubtitleFixture, HasAVideoAndTheSubtitleStreams) {
  ASSERT_TRUE(FixtureMade()) << Fixture();
  ASSERT_TRUE(FFLoader().Load(kPlayerLibraries));
  AVFormatContext* in = nullptr;
  ASSERT_GE(ff::avformat_open_input(&in, Fixture().c_str(), nullptr, nullptr), 0);
  EXPECT_GE(ff::avformat_find_stream_info(in, nullptr), 0);
  ASSERT_EQ(in->nb_streams, 1 + std::size(kTracks));
  EXPECT_EQ(in->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  for (unsigned i = 1; i < in->nb_streams; ++i) {
    EXPECT_EQ(in->streams[i]->codecpar->codec_id, kTracks[i - 1].Codec);
    // The canvas the decoder will report.
    EXPECT_EQ(in->streams[i]->codecpar->width, kTracks[i - 1].CanvasWidth);
    EXPECT_EQ(in->streams[i]->codecpar->height, kTracks[i - 1].CanvasHeight);
  }
  ff::avformat_close_input(&in);
  FFLoader().Unload(kPlayerLibraries);
}

TEST_P(SubtitleSnapshot, ShowsTheBoxesOfTheOpenStreamDuringTheirTime) {
  ASSERT_TRUE(FixtureMade()) << Fixture();
  const TSnapshotCase& c = GetParam();
  const std::string file = TempFile(std::string(c.Name) + "-" + std::to_string(getpid()) + ".bmp");
  std::vector<std::string> args = {"--audio-driver", "dummy"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  args.push_back("--commands");
  args.push_back(WithFile(c.Commands, file));
  args.push_back(Fixture());
  const TPlayerRun run = RunPlayer(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  TBitmap bitmap;
  std::string error;
  ASSERT_TRUE(LoadBitmapFile(file, bitmap, error)) << error << "\n" << run.Dump();
  EXPECT_EQ(CheckCues(bitmap, c.Shown), "") << run.Dump();
  // Nothing about the subtitles is worth a message.
  for (const std::string& line : run.Errors) EXPECT_EQ(line.find("ubtitle"), std::string::npos) << line;
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SubtitleSnapshot,
    ::testing::Values(
        TSnapshotCase{"Before", {"--subtitle-stream", "1"}, "0.6 snapshot %s; 0.7 stop", {}},
        TSnapshotCase{"During", {"--subtitle-stream", "1"}, "1.5 snapshot %s; 1.6 stop", {"A"}},
        TSnapshotCase{"After", {"--subtitle-stream", "1"}, "2.5 snapshot %s; 2.6 stop", {}},
        TSnapshotCase{"ScaledFromItsCanvas", {"--subtitle-stream", "2"}, "1.5 snapshot %s; 1.6 stop", {"B"}},
        TSnapshotCase{"FirstOfTwo", {"--subtitle-stream", "3"}, "1.5 snapshot %s; 1.6 stop", {"C1"}},
        TSnapshotCase{"TheNextEndsTheFirst", {"--subtitle-stream", "3"}, "2.1 snapshot %s; 2.2 stop", {"C2"}},
        TSnapshotCase{"AfterTheLast", {"--subtitle-stream", "3"}, "2.7 snapshot %s; 2.8 stop", {}},
        // The decoder waits for room in the queue until the earlier ones have had their time.
        TSnapshotCase{"SixthOfSix", {"--subtitle-stream", "4"}, "2.4 snapshot %s; 2.5 stop", {"D6"}},
        // Paused during its time, the picture keeps its subtitle.
        TSnapshotCase{"PausedDuring", {"--subtitle-stream", "1"}, "1.3 pause; 2.5 snapshot %s; 2.6 stop", {"A"}},
        // After a seek back into its time, the subtitle shows again.
        TSnapshotCase{"SeekBackIntoIt", {"--subtitle-stream", "1"}, "2.3 seek 1.2; 2.9 snapshot %s; 3 stop", {"A"}},
        // The other stream's subtitle was read before the switch and is not shown; the first
        // stream's leaves with its stream.
        TSnapshotCase{"SwitchedAway", {"--subtitle-stream", "1"}, "1.3 subtitle-stream 2; 1.6 snapshot %s; 1.7 stop",
                      {}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

namespace {

void Wait(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }

}  // namespace

// Switching the subtitles off takes the one on screen away with the next picture, although its
// time has not ended.
TEST(SubtitleStreamOff, RemovesTheSubtitleOnScreen) {
  ASSERT_TRUE(FixtureMade()) << Fixture();
  TRUDuzivu player{nullptr};
  ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
  player.SetAudioDriver(adDummy);
  player.Setwanted_subtitle_stream(1);
  ASSERT_TRUE(player.Open(Fixture())) << player.LastErrMsg();
  int64_t pts = -1;
  TBitmap frame;
  for (int waited = 0; pts < 1200000 && waited < 8000; waited += 20) {
    Wait(20);
    frame = player.CurrentFrame(pts);
  }
  ASSERT_GE(pts, 1200000) << "the playback did not get into the subtitle's time";
  EXPECT_EQ(player.SubtitleStreamIndex(), 1);
  EXPECT_EQ(CheckCues(frame, {"A"}), "") << "at " << pts << " µs";

  player.SetSubtitleStreamIndex(-1);
  Wait(300);
  frame = player.CurrentFrame(pts);
  EXPECT_EQ(player.SubtitleStreamIndex(), -1);
  EXPECT_LT(pts, 1900000) << "too late to tell";
  EXPECT_EQ(CheckCues(frame, {}), "") << "at " << pts << " µs";
  player.Stop(true);
  player.UnloadAVLib();
}

#ifdef TW_HAVE_X11
// What the window shows is what the snapshots show: the picture with its subtitle.
TEST(SubtitleWindow, ShowsTheSubtitleOnThePicture) {
  ASSERT_TRUE(FixtureMade()) << Fixture();
  TPrivateDisplay display;
  std::string error;
  if (!display.Start(error)) GTEST_SKIP() << "no X display: " << error;
  TPlayerProcess proc;
  ASSERT_TRUE(proc.Start({"--audio-driver", "dummy", "--subtitle-stream", "1", "--commands", "1.4 pause; 8 stop",
                          Fixture()},
                         display.Name(), false));
  const Window window = FindWindowOf(display.Dpy(), proc.Pid(), 8000);
  ASSERT_NE(window, 0u) << proc.Dump();
  ASSERT_TRUE(proc.WaitFor("state psPause", 8000)) << proc.Dump();
  proc.Read(300);  // the paused picture is drawn

  int width = 0, height = 0;
  WindowSize(display.Dpy(), window, width, height);
  ASSERT_GT(width, 0);
  XSync(display.Dpy(), False);
  XImage* image = XGetImage(display.Dpy(), window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  const SDL_Rect rect = FitPictureRect(0, 0, width, height, kPictureWidth, kPictureHeight, AVRational{1, 1}, 0.0f);
  // Picture pixel (x, y) is the window pixel at its centre.
  const TPixelOf pixel = [&](int AX, int AY) {
    const int wx = rect.x + (2 * AX + 1) * rect.w / (2 * kPictureWidth);
    const int wy = rect.y + (2 * AY + 1) * rect.h / (2 * kPictureHeight);
    const unsigned long p = XGetPixel(image, wx, wy);
    return TRGB{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  };
  EXPECT_EQ(CheckCues(pixel, {"A"}), "") << "window " << width << "x" << height << "\n" << proc.Dump();
  XDestroyImage(image);
}
#endif
