/*
 * Tests the player component's outside behaviour: the defaults a new player reports, how its
 * setters clamp, refuse or convert values, and how it behaves with no file open. Further tests
 * cover loading the media libraries and SDL, one SDL file per loader, window-to-picture rectangle
 * mapping, and what a player reset keeps while a file is loading. TLogCapture swaps the default
 * logger's handler for its lifetime, TTestPlayer makes protected members reachable, and
 * PlayerWithLibraries loads the libraries once per suite. Several tests load and unload the shared
 * libraries through the global FFLoader, so each one first sets the state it needs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "FFUtils/FormatConverter.h"
#include "FFUtils/Options.h"
#include "SDL/SDLLoader.h"

using namespace tw;

namespace {

// Collects what reaches the default logger while it lives.
class TLogCapture {
 public:
  // Saves the handler already installed so the destructor can put it back; the lambda captures
  // this, so it must not be called after the capture is destroyed.
  TLogCapture() {
    FPrevious = DefaultLogger()->OnLog();
    // The lock lets Has read FLines while a logging thread appends to it.
    DefaultLogger()->SetOnLog([this](TObject* Sender, int32_t, TLogLevel ALevel, const std::string& AMsg) {
      std::lock_guard<std::mutex> guard(FLock);
      FLines.push_back({Sender, ALevel, AMsg});
    });
  }
  // Restoring the previous handler is what stops the logger from calling into this object after it
  // has gone.
  ~TLogCapture() { DefaultLogger()->SetOnLog(FPrevious); }

  // One logged message, kept whole so Has can match sender, level and text.
  struct TLine {
    TObject* Sender;
    TLogLevel Level;
    std::string Msg;
  };
  // True only for an exact match on all three; a message that merely contains AText does not
  // count.
  bool Has(TObject* ASender, TLogLevel ALevel, const std::string& AText) const {
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& l : FLines)
      if (l.Sender == ASender && l.Level == ALevel && l.Msg == AText) return true;
    return false;
  }

 private:
  TLogEvent FPrevious;
  // Mutable so the const Has can still lock it.
  mutable std::mutex FLock;
  std::vector<TLine> FLines;
};

// Reaches the player's internal reset and converters.
class TTestPlayer : public TCustomPlayer {
 public:
  // No owner: each test holds the player on the stack and destroys it itself.
  TTestPlayer() : TCustomPlayer(nullptr) {}
  using TCustomPlayer::EndPlayback;
  using TCustomPlayer::HookConverter;
  using TCustomPlayer::Options;
  using TCustomPlayer::ResetPlayer;
  using TCustomPlayer::RGBConverter;
  // Writes the protected loading flag directly, so a test can pick ResetPlayer's while-loading
  // branch without opening a file.
  void SetLoading(bool AValue) { FLoading = AValue; }
};

// Tests that need the media libraries load them from the system once.
class PlayerWithLibraries : public ::testing::Test {
 protected:
  // Loaded once before the suite's tests and unloaded after them, so each TEST_F starts with the
  // libraries in place; the loader's message explains a failed load.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

// Returns null when the key is absent, so EXPECT_STREQ can also check that an option is missing;
// with no previous entry and flags 0, av_dict_get returns the first entry whose key matches,
// ignoring case.
const char* DictValue(AVDictionary* ADict, const char* AKey) {
  const AVDictionaryEntry* e = ff::av_dict_get(ADict, AKey, nullptr, 0);
  return e ? e->value : nullptr;
}

}  // namespace

TEST(PlayerShell, NewPlayerHasThePublishedAndStoredDefaults) {
  TRUDuzivu p(nullptr);
  // Every value is widened to int64_t so bools, enums, colours, indices and times can share one
  // table; floats are scaled and truncated first, so AspectRatio 0 compares as 0 and rdftspeed
  // 0.02 s compares as 20 ms.
  struct Case {
    const char* name;
    int64_t actual;
    int64_t expected;
  } cases[] = {
      // published, with their stored defaults
      {"ScreenWidth", p.ScreenWidth(), 0},
      {"ScreenHeight", p.ScreenHeight(), 0},
      {"DisableAudio", p.DisableAudio(), false},
      {"DisableVideo", p.DisableVideo(), false},
      {"DisableDisplay", p.DisableDisplay(), false},
      {"AspectRatio", static_cast<int64_t>(p.AspectRatio() * 1000), 0},
      {"AudioDriver", p.AudioDriver(), adDefault},
      {"VideoDriver", p.VideoDriver(), vdDefault},
      {"AudioHook", p.AudioHook(), false},
      {"VideoHook", p.VideoHook(), false},
      {"FrameHook", p.FrameHook(), false},
      {"AudioVolume", p.AudioVolume(), 128},
      {"Mute", p.Mute(), false},
      {"TriggerEventInMainThread", p.TriggerEventInMainThread(), true},
      // public only
      {"FrameWidth", p.FrameWidth(), 0},
      {"FrameHeight", p.FrameHeight(), 0},
      {"ScreenHandle", static_cast<int64_t>(p.ScreenHandle()), 0},
      {"HijackWndProc", p.HijackWndProc(), true},
      {"HijackCursor", p.HijackCursor(), true},
      {"DisableSubtitle", p.DisableSubtitle(), false},
      {"AudioStreamIndex", p.AudioStreamIndex(), -1},
      {"VideoStreamIndex", p.VideoStreamIndex(), -1},
      {"SubtitleStreamIndex", p.SubtitleStreamIndex(), -1},
      {"BackColor", p.BackColor(), 0},
      {"WaveColor", p.WaveColor(), 0xFFFFFF},
      {"CurrentPTS", p.CurrentPTS(), -1},
      {"CheckIOEOF", p.CheckIOEOF(), true},
      {"CheckIOERR", p.CheckIOERR(), true},
      {"NegativeOneAsEOF", p.NegativeOneAsEOF(), true},
      {"Deinterlace", p.Deinterlace(), false},
      {"Paused", p.Paused(), true},
      {"PlayState", p.PlayState(), psStop},
      {"PlayTime", p.PlayTime(), AV_NOPTS_VALUE},
      {"QueueSize", p.QueueSize(), -1},
      {"RepeatType", p.RepeatType(), rtRewind},
      {"Seeking", p.Seeking(), false},
      {"ShowMode", p.ShowMode(), smNone},
      {"StartTime", p.StartTime(), AV_NOPTS_VALUE},
      {"UseAudioPosition", p.UseAudioPosition(), false},
      {"VerticalFlip", p.VerticalFlip(), false},
      {"VideoHookBitsPixel", p.VideoHookBitsPixel(), 32},
      {"is_full_screen", p.is_full_screen(), false},
      {"wanted_video_stream", p.wanted_video_stream(), -1},
      {"wanted_audio_stream", p.wanted_audio_stream(), -1},
      {"wanted_subtitle_stream", p.wanted_subtitle_stream(), -1},
      {"seek_by_bytes", p.seek_by_bytes(), -1},
      {"start_time", p.start_time(), AV_NOPTS_VALUE},
      {"workaround_bugs", p.workaround_bugs(), 1},
      {"lowres", p.lowres(), 0},
      {"idct_algo", p.idct_algo(), 0},
      {"error_concealment", p.error_concealment(), 3},
      {"fast", p.fast(), false},
      {"genpts", p.genpts(), false},
      {"decoder_reorder_pts", p.decoder_reorder_pts(), -1},
      {"framedrop", p.framedrop(), -1},
      {"infinite_buffer", p.infinite_buffer(), -1},
      {"rdftspeed (ms)", static_cast<int64_t>(p.rdftspeed() * 1000 + 0.5), 20},
      {"av_sync_type", static_cast<int64_t>(p.av_sync_type()), static_cast<int64_t>(Tav_sync_type::AV_SYNC_AUDIO_MASTER)},
      {"ReadTimeout", p.ReadTimeout(), 30000},
  };
  // EXPECT keeps the loop going, so one run reports every wrong default, each labelled with its
  // name.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;

  // Each string property must start out empty.
  for (const std::string& text : {p.FileName(), p.ForceFormat(), p.LastErrMsg(), p.VideoFilters(),
                                  p.audio_codec_name(), p.video_codec_name(), p.subtitle_codec_name()})
    EXPECT_EQ(text, "");
  ASSERT_NE(p.Decoder(), nullptr);
  EXPECT_EQ(p.Decoder()->FileHandle(), nullptr);
}

// Only the low 24 bits of a colour are kept: writing 0xFF0000FF reads back 0x000000FF, and both
// colours follow the same rule.
TEST(PlayerShell, ColoursArePackedRedInTheLowByte) {
  TRUDuzivu p(nullptr);
  struct Case {
    uint32_t written;
    uint32_t read;
  } cases[] = {{0x00332211, 0x00332211}, {0xFF0000FF, 0x000000FF}, {0x00FFFFFF, 0x00FFFFFF}, {0, 0}};
  for (const auto& c : cases) {
    p.SetBackColor(c.written);
    EXPECT_EQ(p.BackColor(), c.read) << std::hex << c.written;
    p.SetWaveColor(c.written);
    EXPECT_EQ(p.WaveColor(), c.read) << std::hex << c.written;
  }
}

// Volume is clamped to 0..128: 129 and 1000 read back as 128 and -5 as 0, while values inside the
// range come back unchanged.
TEST(PlayerShell, AudioVolumeStaysWithinItsRange) {
  TRUDuzivu p(nullptr);
  struct Case {
    int32_t written;
    int read;
  } cases[] = {{0, 0}, {64, 64}, {128, 128}, {129, 128}, {1000, 128}, {-5, 0}};
  for (const auto& c : cases) {
    p.SetAudioVolume(c.written);
    EXPECT_EQ(p.AudioVolume(), c.read) << c.written;
  }
}

// 0 keeps the picture's own shape and -1 fills the area; other ratios are taken between 1:1000
// and 1000:1. Anything else is refused with a message and leaves the ratio as it was.
TEST(PlayerShell, AspectRatioTakesSaneRatiosOnly) {
  const float inf = std::numeric_limits<float>::infinity();
  // taken is what the setter must return; when it is false, the previous ratio must survive.
  struct Case {
    float written;
    bool taken;
  } cases[] = {
      {0.0f, true},   {-1.0f, true},  {16.0f / 9.0f, true}, {0.001f, true},  {1000.0f, true},
      {1e30f, false}, {inf, false},   {-inf, false},        {std::nanf(""), false},
      {1e-30f, false}, {0.0009f, false}, {1000.1f, false},  {-2.0f, false},  {-0.5f, false},
  };
  // A fresh player for each case, so no message or ratio left by an earlier case can make a check
  // pass.
  for (const auto& c : cases) {
    TRUDuzivu p(nullptr);
    // 1.5 is a known ratio to compare with after a refusal; 0.0009 and 1000.1 fall just outside
    // the accepted bounds, and -0.5 and -2 are refused because -1 is the only negative value that
    // is accepted.
    ASSERT_TRUE(p.SetAspectRatio(1.5f));
    EXPECT_EQ(p.SetAspectRatio(c.written), c.taken) << c.written;
    if (c.taken) {
      // Exact float equality holds because an accepted value is expected to be stored as written.
      EXPECT_EQ(p.AspectRatio(), c.written);
      EXPECT_EQ(p.LastErrMsg(), "") << c.written;
    } else {
      EXPECT_EQ(p.AspectRatio(), 1.5f) << c.written;
      EXPECT_NE(p.LastErrMsg().find("aspect ratio"), std::string::npos) << c.written << ": " << p.LastErrMsg();
    }
  }
}

// With nothing open, each control call must be a no-op: no state or position event, and no change
// to state, pause, seeking or show mode.
TEST(PlayerShell, OperationsWithoutAPlaybackChangeAndRaiseNothing) {
  TRUDuzivu p(nullptr);
  int states = 0, positions = 0;
  // The counters let the test prove that no handler was called.
  p.SetOnState([&](TObject*, TPlayState) { ++states; });
  p.SetOnPosition([&](TObject*, int64_t) { ++positions; });
  p.SetShowMode(smWaves);

  p.Pause();
  p.Pause();
  p.Resume();
  p.TogglePause();
  p.StepToNextFrame();
  // Covers the int64_t and double Seek overloads, with and without flags.
  p.Seek(int64_t{5000000}, {sfAny}, true);
  p.Seek(0, {}, false);
  p.Seek(2.5, {sfByte}, true);
  p.FlushQueue();
  p.ToggleAudioDisplay();
  p.UpdateScreenPosition();
  p.Stop(true);
  p.Stop(false);
  // The test expects true here, even with nothing playing.
  EXPECT_TRUE(p.SendVideoFilterCommand("eq", "brightness", "0.1", 0));

  EXPECT_EQ(states, 0);
  EXPECT_EQ(positions, 0);
  EXPECT_EQ(p.PlayState(), psStop);
  EXPECT_TRUE(p.Paused());
  EXPECT_FALSE(p.Seeking());
  EXPECT_EQ(p.ShowMode(), smWaves);  // cycles only while something plays
  EXPECT_EQ(p.QueueSize(), -1);
  // With no picture drawn, any window rectangle maps to an empty one.
  EXPECT_EQ(p.DisplayToActualRect({10, 10, 100, 100}), TRect{});

  // Seeded with a non-negative value, so -1 afterwards proves CurrentFrame wrote it.
  int64_t pts = 12345;
  const TBitmap& frame = p.CurrentFrame(pts);
  EXPECT_EQ(pts, -1);
  EXPECT_TRUE(frame.Empty());
  EXPECT_TRUE(frame.Pixels.empty());
}

// Start time can be set under two names; setting it again or clearing it while stopped starts no
// seek and leaves the play state at psStop.
TEST(PlayerShell, StartTimeStoresNewValuesOnly) {
  TRUDuzivu p(nullptr);
  p.SetStartTime(3000000);
  EXPECT_EQ(p.StartTime(), 3000000);
  EXPECT_EQ(p.start_time(), 3000000);  // one setting under two names
  // Writing the same value again must leave it unchanged.
  p.SetStartTime(3000000);
  EXPECT_EQ(p.StartTime(), 3000000);
  p.Setstart_time(7);
  EXPECT_EQ(p.StartTime(), 7);
  // AV_NOPTS_VALUE clears it back to its default.
  p.SetStartTime(AV_NOPTS_VALUE);
  EXPECT_EQ(p.StartTime(), AV_NOPTS_VALUE);
  EXPECT_FALSE(p.Seeking());
  EXPECT_EQ(p.PlayState(), psStop);
}

TEST(PlayerShell, VideoHookBitsPixelSetsBothConverters) {
  TTestPlayer p;
  // Order matters: 15 is stored as 16 bits with pf15bit, so the following 16 equals the current
  // value and keeps pf15bit; 16 only gives pf16bit after 24 has changed the value.
  struct Case {
    int32_t written;
    int32_t read;
    TBMPPixelFormat format;
    AVPixelFormat avFormat;
  } cases[] = {
      {8, 8, pf8bit, AV_PIX_FMT_BGR8},          {15, 16, pf15bit, AV_PIX_FMT_BGR555LE},
      {16, 16, pf15bit, AV_PIX_FMT_BGR555LE},   // 16 equals what 15 reads back: unchanged
      {24, 24, pf24bit, AV_PIX_FMT_BGR24},      {16, 16, pf16bit, AV_PIX_FMT_BGR565LE},
      {32, 32, pf32bit, AV_PIX_FMT_BGRA},
  };
  for (const auto& c : cases) {
    p.SetVideoHookBitsPixel(c.written);
    EXPECT_EQ(p.VideoHookBitsPixel(), c.read) << c.written;
    // The RGB and hook converters must always agree on bits, bitmap format and library pixel
    // format.
    for (TFormatConverter* conv : {&p.RGBConverter(), &p.HookConverter()}) {
      EXPECT_EQ(conv->BitsPixel(), c.read) << c.written;
      EXPECT_EQ(conv->BMPPixFmt(), c.format) << c.written;
      EXPECT_EQ(conv->AVPixFmt(), c.avFormat) << c.written;
    }
    // The frame bitmap's depth follows the same setting.
    EXPECT_EQ(p.CurrentFrame().BitsPixel, c.read);
  }

  // A known 24-bit starting point, so each refused value can be seen to leave both converters
  // untouched.
  p.SetVideoHookBitsPixel(24);
  for (int32_t bad : {0, 1, 12, 31, 48}) {
    // A refused width must throw std::invalid_argument with this exact text; returning normally
    // counts as a failure.
    try {
      p.SetVideoHookBitsPixel(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid BitsPixel " + std::to_string(bad));
    }
    EXPECT_EQ(p.RGBConverter().BitsPixel(), 24);
    EXPECT_EQ(p.HookConverter().BitsPixel(), 24);
  }
}

// Formats outside the table throw std::invalid_argument and leave the default pf32bit in place; a
// valid format is still accepted afterwards.
TEST(FormatConverter, RejectsBitmapFormatsOutsideTheTable) {
  TFormatConverter conv;
  for (TBMPPixelFormat bad : {pfDevice, pf1bit, pf4bit, pfCustom}) {
    try {
      conv.SetBMPPixFmt(bad);
      ADD_FAILURE() << "accepted " << int(bad);
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid PixelFormat " + std::to_string(int(bad)));
    }
  }
  EXPECT_EQ(conv.BMPPixFmt(), pf32bit);
  conv.SetBMPPixFmt(pf24bit);
  EXPECT_EQ(conv.BitsPixel(), 24);
}

// 642 pixels at 3 bytes each make 1926 bytes, rounded up to the next multiple of 4, 1928; three
// rows then take 5784 bytes, and Clear frees them all.
TEST(FormatConverter, BitmapRowsArePaddedToFourBytes) {
  TBitmap b;
  b.BitsPixel = 24;
  b.SetSize(642, 3);
  EXPECT_EQ(b.RowBytes(), 1928);
  EXPECT_EQ(b.Pixels.size(), 1928u * 3);
  b.Clear();
  EXPECT_TRUE(b.Empty());
  EXPECT_TRUE(b.Pixels.empty());
}

TEST(DisplayToPictureRect, MapsWindowRectanglesToPictureCoordinates) {
  // The picture fills this 320x240 area, so each window pixel spans 2 picture pixels: (110, 60,
  // 260, 170) minus the origin (100, 50) gives (10, 10, 160, 120), and doubling that gives (20,
  // 20, 320, 240).
  const TRect drawn{100, 50, 420, 290};  // 320x240, the picture is 640x480
  // Reversed corners come back in order, and anything outside the drawn area is clipped to its
  // border before scaling.
  struct Case {
    const char* name;
    TRect in;
    TRect display;
    int32_t frameW, frameH;
    // In the truncating case, (101, 51) is clipped to the 3x3 area's corner (3, 3), and 3 * 2 / 3
    // gives 2; with no picture size the rectangle is only shifted, and a zero drawn side maps that
    // axis to 0.
    TRect out;
  } cases[] = {
      {"ordered", {110, 60, 260, 170}, drawn, 640, 480, {20, 20, 320, 240}},
      {"right to left", {260, 60, 110, 170}, drawn, 640, 480, {20, 20, 320, 240}},
      {"bottom to top", {110, 170, 260, 60}, drawn, 640, 480, {20, 20, 320, 240}},
      {"clipped to the drawn area", {0, 0, 1000, 1000}, drawn, 640, 480, {0, 0, 640, 480}},
      {"outside collapses on the border", {0, 0, 50, 20}, drawn, 640, 480, {0, 0, 0, 0}},
      {"truncating", {101, 51, 102, 52}, {0, 0, 3, 3}, 2, 2, {2, 2, 2, 2}},
      {"no picture size: translated only", {110, 60, 260, 170}, drawn, 0, 0, {10, 10, 160, 120}},
      {"zero drawn height", {110, 60, 260, 170}, {100, 50, 420, 50}, 640, 480, {20, 0, 320, 0}},
      {"zero drawn width", {110, 60, 260, 170}, {100, 50, 100, 290}, 640, 480, {0, 20, 0, 240}},
      {"large picture", {100, 50, 420, 290}, drawn, 100000, 100000, {0, 0, 100000, 100000}},
  };
  for (const auto& c : cases) {
    // The rectangle is printed on failure, since TRect has no printer of its own.
    const TRect r = DisplayToPictureRect(c.in, c.display, c.frameW, c.frameH);
    EXPECT_EQ(r, c.out) << c.name << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

// Destroying a player must release each handler it holds without calling any of them.
TEST(PlayerShell, DestroyDropsTheHandlersWithoutCallingThem) {
  // Each lambda holds a copy of token, so use_count counts the handlers still alive: 1 held by the
  // test plus 7 set on the player makes 8.
  auto token = std::make_shared<int>(0);
  int calls = 0;
  auto* owner = new TComponent(nullptr);
  // Created with owner as its owner; the test never deletes p itself.
  auto* p = new TRUDuzivu(owner);
  p->SetOnState([token, &calls](TObject*, TPlayState) { ++calls; });
  p->SetOnPosition([token, &calls](TObject*, int64_t) { ++calls; });
  p->SetOnFileOpen([token, &calls](TObject*, int64_t, int32_t, int32_t, int32_t&, int32_t&) { ++calls; });
  p->SetOnAudioHook([token, &calls](TObject*, int64_t, uint8_t*, int32_t, int32_t, int32_t) { ++calls; });
  p->SetOnVideoHook([token, &calls](TObject*, TBitmap*, int64_t, bool&) { ++calls; });
  p->SetOnFrameHook([token, &calls](TObject*, TAVPicture*, AVPixelFormat, int32_t, int32_t, int64_t) { ++calls; });
  p->SetOnBeforeFindStreamInfo([token, &calls](TObject*, AVFormatContext*) { ++calls; });
  EXPECT_EQ(token.use_count(), 8);
  delete owner;  // frees the player it owns
  // Back to 1: all seven handlers were destroyed together with the player.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(calls, 0);
}

// Open needs the media libraries and then SDL, and it reports the first one that is missing, both
// through LastErrMsg and through the log.
TEST(PlayerShell, OpenNeedsTheMediaLibrariesThenSDL) {
  // Starts from unloaded libraries; they are shared across the process, so the ASSERT stops the
  // test when another holder keeps them loaded.
  FFLoader().Unload(kPlayerLibraries);
  ASSERT_FALSE(FFLoader().Loaded(kPlayerLibraries)) << "another component holds the libraries";
  // Created before the player, so the errors it logs with &p as sender are recorded.
  TLogCapture log;
  TRUDuzivu p(nullptr);

  EXPECT_FALSE(p.AVLibLoaded());
  EXPECT_FALSE(p.Open("anything.wav"));
  EXPECT_EQ(p.LastErrMsg(), "LibAV not loaded.");
  EXPECT_TRUE(log.Has(&p, llError, "LibAV not loaded."));

  // Without the libraries the option and format setters report and keep what they had.
  EXPECT_FALSE(p.opt_default("probesize", "100"));
  EXPECT_EQ(p.LastErrMsg(), "libav not loaded.");
  // Without the libraries no exception is thrown: the format stays empty and the message is set.
  p.SetForceFormat("wav");
  EXPECT_EQ(p.ForceFormat(), "");
  EXPECT_EQ(p.LastErrMsg(), "libav not loaded.");

  ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg();
  // A failed SDL load reports the file name and the loader's reason.
  EXPECT_FALSE(p.LoadSDLLib("/nonexistent-folder", "libSDL-none.so"));
  EXPECT_NE(p.LastErrMsg().find("Load library libSDL-none.so error: "), std::string::npos) << p.LastErrMsg();
  EXPECT_FALSE(p.SDLLibLoaded());
  // AVLibLoaded stays false until SDL is loaded as well.
  EXPECT_FALSE(p.AVLibLoaded());  // SDL is expected with the libraries

  EXPECT_FALSE(p.Open("anything.wav"));
  EXPECT_EQ(p.LastErrMsg(), "SDL not loaded.");
  EXPECT_TRUE(log.Has(&p, llError, "SDL not loaded."));

  ASSERT_TRUE(p.LoadSDLLib("", "SDL.dll")) << p.LastErrMsg();
  EXPECT_TRUE(p.AVLibLoaded());
  const std::string missing = std::string(TW_MEDIA_DIR) + "/none.wav";
  // A missing file fails with the path and the system's reason, sets no file name and leaves the
  // player stopped.
  EXPECT_FALSE(p.Open(missing));
  EXPECT_EQ(p.LastErrMsg(), missing + ": No such file or directory");
  EXPECT_EQ(p.FileName(), "");
  EXPECT_EQ(p.PlayState(), psStop);

  // SDL is unloaded before the libraries themselves.
  p.UnloadSDLLib();
  EXPECT_FALSE(p.SDLLibLoaded());
  p.UnloadAVLib();  // releases the player's option objects with the libraries
}

// The second argument of LoadAVLib decides whether SDL is loaded too; AVLibLoaded needs SDL only
// when it was asked for.
TEST(PlayerShell, LoadAVLibLoadsSDLOnlyWhenAsked) {
  FFLoader().Unload(kPlayerLibraries);
  {
    TRUDuzivu p(nullptr);
    ASSERT_TRUE(p.LoadAVLib("", false)) << p.LastErrMsg();
    EXPECT_TRUE(FFLoader().Loaded(kPlayerLibraries));
    EXPECT_FALSE(p.SDLLibLoaded());
    EXPECT_TRUE(p.AVLibLoaded());  // SDL was not asked for
    p.UnloadAVLib();
    // UnloadAVLib also releases the process-wide libraries, which is why the second block can load
    // them again from nothing.
    EXPECT_FALSE(FFLoader().Loaded(kPlayerLibraries));
  }
  {
    TRUDuzivu p(nullptr);
    ASSERT_TRUE(p.LoadAVLib("", true)) << p.LastErrMsg();
    EXPECT_TRUE(p.SDLLibLoaded());
    EXPECT_TRUE(p.AVLibLoaded());
    p.UnloadAVLib();
    // Loaded together, SDL is also unloaded together.
    EXPECT_FALSE(p.SDLLibLoaded());
    EXPECT_FALSE(p.AVLibLoaded());
  }
}

// Only one TSDLLoader at a time may hold a given SDL file, until that loader unloads it.
TEST(SDLLoader, OneFileIsHeldByOneLoader) {
  TSDLLoader a, b;
  ASSERT_TRUE(a.Load("", kDefaultSDLLibrary)) << a.LastErrMsg();
  EXPECT_EQ(a.SDLVersion().major, 2);
  // Loading the file it already holds again succeeds without doing anything.
  EXPECT_TRUE(a.Load("", kDefaultSDLLibrary));  // the same file again: nothing to do

  // While a holds the file, b is refused with exactly this message.
  EXPECT_FALSE(b.Load("", kDefaultSDLLibrary));
  EXPECT_EQ(b.LastErrMsg(), std::string(kDefaultSDLLibrary) + " alreay loaded in another instance.");
  // The file name is compared ignoring case, so a different spelling of the same name is refused
  // too.
  EXPECT_FALSE(b.Load("", "LIBsdl2-2.0.SO.0"));  // names compare without regard to case
  EXPECT_FALSE(b.Loaded());

  a.Unload();
  EXPECT_FALSE(a.Loaded());
  // Unloading resets the reported version to 0.
  EXPECT_EQ(a.SDLVersion().major, 0);
  // Once a has released it, b may load it.
  EXPECT_TRUE(b.Load("", "SDL.dll")) << b.LastErrMsg();
  EXPECT_EQ(b.LibFile(), kDefaultSDLLibrary);
}

TEST_F(PlayerWithLibraries, ForceFormatLooksTheNameUp) {
  TRUDuzivu p(nullptr);
  p.SetForceFormat("wav");
  EXPECT_EQ(p.ForceFormat(), "wav");

  // An unknown name throws std::runtime_error and keeps the earlier format.
  try {
    p.SetForceFormat("no-such-format");
    ADD_FAILURE() << "accepted an unknown format";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown input format: no-such-format");
  }
  EXPECT_EQ(p.ForceFormat(), "wav");

  // Only containment is checked, since the name read back is the demuxer's own and can list more
  // names than the one written.
  p.SetForceFormat("mp4");  // one demuxer under several names: its own name is read back
  EXPECT_NE(p.ForceFormat().find("mp4"), std::string::npos);
  // An empty name clears the forced format.
  p.SetForceFormat("");
  EXPECT_EQ(p.ForceFormat(), "");
}

TEST_F(PlayerWithLibraries, ResetPlayerKeepsPerFileSettingsWhileLoading) {
  TTestPlayer p;
  // An ASSERT inside this lambda returns only from the lambda, so the test itself goes on running.
  auto setPerFile = [&] {
    p.SetForceFormat("wav");
    p.SetStartTime(1000000);
    p.SetPlayTime(2000000);
    p.SetRepeatType(rtLoop);
    p.SetVerticalFlip(true);
    p.Setaudio_codec_name("aac");
    p.Setvideo_codec_name("h264");
    p.Setsubtitle_codec_name("ass");
    ASSERT_TRUE(p.opt_default("probesize", "32768"));
  };
  // Stream choices and seek-by-bytes are reset to -1 by every reset, whether or not a file is
  // loading.
  auto setStreams = [&] {
    p.Setwanted_video_stream(2);
    p.Setwanted_audio_stream(1);
    p.Setwanted_subtitle_stream(4);
    p.Setseek_by_bytes(1);
  };
  auto expectStreamsReset = [&] {
    EXPECT_EQ(p.wanted_video_stream(), -1);
    EXPECT_EQ(p.wanted_audio_stream(), -1);
    EXPECT_EQ(p.wanted_subtitle_stream(), -1);
    EXPECT_EQ(p.seek_by_bytes(), -1);
    EXPECT_EQ(p.PlayState(), psStop);
    EXPECT_EQ(p.CurrentPTS(), -1);
    EXPECT_FALSE(p.Seeking());
  };

  setPerFile();
  setStreams();
  // While loading, ResetPlayer must keep the per-file settings, including the library option
  // already stored in format_opts.
  p.SetLoading(true);
  p.ResetPlayer();
  expectStreamsReset();
  EXPECT_EQ(p.ForceFormat(), "wav");
  EXPECT_EQ(p.StartTime(), 1000000);
  EXPECT_EQ(p.PlayTime(), 2000000);
  EXPECT_EQ(p.RepeatType(), rtLoop);
  EXPECT_TRUE(p.VerticalFlip());
  EXPECT_EQ(p.audio_codec_name(), "aac");
  EXPECT_EQ(p.video_codec_name(), "h264");
  EXPECT_EQ(p.subtitle_codec_name(), "ass");
  EXPECT_STREQ(DictValue(p.Options().format_opts(), "probesize"), "32768");

  setStreams();
  p.SetLoading(false);
  // Not loading, and no playback to end: only the reset runs, and it clears the per-file settings
  // as well.
  p.EndPlayback();  // without a playback: the reset alone
  expectStreamsReset();
  EXPECT_EQ(p.ForceFormat(), "");
  EXPECT_EQ(p.StartTime(), AV_NOPTS_VALUE);
  EXPECT_EQ(p.PlayTime(), AV_NOPTS_VALUE);
  EXPECT_EQ(p.RepeatType(), rtRewind);
  EXPECT_FALSE(p.VerticalFlip());
  EXPECT_EQ(p.audio_codec_name(), "");
  EXPECT_EQ(p.video_codec_name(), "");
  EXPECT_EQ(p.subtitle_codec_name(), "");
  // The format options dictionary is freed and left null.
  EXPECT_EQ(p.Options().format_opts(), nullptr);
  // A fresh scaler option object with the default flags.
  ASSERT_NE(p.Options().sws_opts(), nullptr);
  int64_t flags = 0;
  // A negative return means the read failed, and flags would then not be checked.
  ASSERT_GE(ff::av_opt_get_int(p.Options().sws_opts(), "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, 4);
}
