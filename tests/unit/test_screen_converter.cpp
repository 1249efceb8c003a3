// The conversion of decoded pictures into a window's pixels: YUV pictures of four flat
// quadrants, scaled to the shown size and turned into packed RGB, checked at the quadrants'
// centres and the picture's corners against the colours the BT.601 and BT.709 matrices give in
// limited and full range, and nothing written outside the destination rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/ScreenConverter.h"

using namespace tw;

namespace {

// The scaler's table-driven conversion is a few levels off the exact values.
constexpr int kTolerance = 4;

struct TYUV {
  int Y, U, V;
};
struct TRGB {
  int R, G, B;
};

// Top left, top right, bottom left, bottom right. Chosen so that every channel stays clear of
// 0 and 255 under both matrices and ranges (clipping would hide a wrong matrix), and so that
// the matrices and the ranges give colours further apart than the tolerance (checked below).
constexpr TYUV kQuadrants[4] = {{170, 160, 40}, {130, 180, 190}, {190, 40, 120}, {90, 200, 150}};

// The colour of a YUV sample by the standard equations: BT.709 for AVCOL_SPC_BT709, BT.601 for
// the others the tests use (BT470BG, SMPTE170M and unspecified).
TRGB Expected(const TYUV& AColour, AVColorSpace ASpace, bool AFull) {
  const bool bt709 = ASpace == AVCOL_SPC_BT709;
  const double kr = bt709 ? 0.2126 : 0.299;
  const double kb = bt709 ? 0.0722 : 0.114;
  const double kg = 1.0 - kr - kb;
  const double y = AFull ? AColour.Y / 255.0 : (AColour.Y - 16) / 219.0;
  const double pb = (AColour.U - 128) / (AFull ? 255.0 : 224.0);
  const double pr = (AColour.V - 128) / (AFull ? 255.0 : 224.0);
  const double r = y + 2.0 * (1.0 - kr) * pr;
  const double b = y + 2.0 * (1.0 - kb) * pb;
  const double g = (y - kr * r - kb * b) / kg;
  auto level = [](double AValue) { return static_cast<int>(std::lround(std::clamp(AValue, 0.0, 1.0) * 255.0)); };
  return {level(r), level(g), level(b)};
}

int Distance(const TRGB& A, const TRGB& B) {
  return std::max({std::abs(A.R - B.R), std::abs(A.G - B.G), std::abs(A.B - B.B)});
}

std::string Text(const TRGB& A) {
  std::ostringstream s;
  s << "(" << A.R << "," << A.G << "," << A.B << ")";
  return s.str();
}

struct TFrameFree {
  void operator()(AVFrame* AFrame) const { ff::av_frame_free(&AFrame); }
};
using TFrame = std::unique_ptr<AVFrame, TFrameFree>;

// What a picture of the tests looks like.
struct TPictureSpec {
  AVPixelFormat Format = AV_PIX_FMT_YUV420P;
  int Width = 64;
  int Height = 48;
  AVColorSpace Space = AVCOL_SPC_UNSPECIFIED;
  AVColorRange Range = AVCOL_RANGE_MPEG;
  // The rows are stored bottom up: the data pointers at the last row, negative line sizes.
  bool Flipped = false;
};

// Where the quadrants meet, in luma samples: on even positions, so that no chroma sample of
// 4:2:0 straddles two quadrants.
int SplitOf(int ASize) { return (ASize / 2) & ~1; }

// The quadrant (index into kQuadrants) of the stored sample at AX, AY.
int QuadrantAt(const TPictureSpec& ASpec, int AX, int AY) {
  return (AY < SplitOf(ASpec.Height) ? 0 : 2) + (AX < SplitOf(ASpec.Width) ? 0 : 1);
}

// A picture of the four quadrants. A flipped one has the same rows in memory, read from the
// last up, so it shows the bottom quadrants at the top.
TFrame QuadrantPicture(const TPictureSpec& ASpec) {
  TFrame frame(ff::av_frame_alloc());
  if (!frame) return frame;
  frame->format = ASpec.Format;
  frame->width = ASpec.Width;
  frame->height = ASpec.Height;
  frame->colorspace = ASpec.Space;
  frame->color_range = ASpec.Range;
  if (ff::av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(ASpec.Format);
  for (int plane = 0; plane < 3; ++plane) {
    const int sx = plane == 0 ? 0 : desc->log2_chroma_w;
    const int sy = plane == 0 ? 0 : desc->log2_chroma_h;
    const int w = (ASpec.Width + (1 << sx) - 1) >> sx;
    const int h = (ASpec.Height + (1 << sy) - 1) >> sy;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TYUV& c = kQuadrants[QuadrantAt(ASpec, x << sx, y << sy)];
        frame->data[plane][y * frame->linesize[plane] + x] =
            static_cast<uint8_t>(plane == 0 ? c.Y : plane == 1 ? c.U : c.V);
      }
    if (ASpec.Flipped) {
      frame->data[plane] += static_cast<ptrdiff_t>(h - 1) * frame->linesize[plane];
      frame->linesize[plane] = -frame->linesize[plane];
    }
  }
  return frame;
}

// A packed RGB destination layout: bytes a pixel and where each channel is.
struct TLayout {
  AVPixelFormat Format;
  int Bytes, R, G, B;
};
TLayout LayoutOf(AVPixelFormat AFormat) {
  switch (AFormat) {
    // The 32-bit layouts are words in the machine's order (little-endian here).
    case AV_PIX_FMT_0RGB32: return {AFormat, 4, 2, 1, 0};
    case AV_PIX_FMT_0BGR32: return {AFormat, 4, 0, 1, 2};
    case AV_PIX_FMT_RGB24: return {AFormat, 3, 0, 1, 2};
    case AV_PIX_FMT_BGR24: return {AFormat, 3, 2, 1, 0};
    default: ADD_FAILURE() << "no layout for format " << int(AFormat); return {AFormat, 4, 0, 0, 0};
  }
}

constexpr uint8_t kGuard = 0xA5;
constexpr int kGuardBytes = 64;
// Room behind the last row for a converter that writes too far, so that the test sees it
// instead of the heap breaking.
constexpr int kGuardAfter = 4096;

// A destination of AHeight rows APitch bytes apart, with guard bytes before and after it;
// everything starts as kGuard.
struct TDestination {
  TDestination(int AWidth, int AHeight, const TLayout& ALayout, int APitchPad)
      : Width(AWidth), Height(AHeight), Pitch(AWidth * ALayout.Bytes + APitchPad), Layout(ALayout) {
    Memory.assign(static_cast<size_t>(kGuardBytes + Pitch * AHeight + kGuardAfter), kGuard);
  }
  uint8_t* Pixels() { return Memory.data() + kGuardBytes; }
  TRGB At(int AX, int AY) const {
    const uint8_t* p = Memory.data() + kGuardBytes + AY * Pitch + AX * Layout.Bytes;
    return {p[Layout.R], p[Layout.G], p[Layout.B]};
  }
  // The bytes that are not the picture's own: before it, behind each row, and after the last.
  int TouchedOutside() const {
    int touched = 0;
    for (size_t i = 0; i < Memory.size(); ++i) {
      const long offset = static_cast<long>(i) - kGuardBytes;
      const bool inside = offset >= 0 && offset / Pitch < Height && offset % Pitch < Width * Layout.Bytes;
      if (!inside && Memory[i] != kGuard) ++touched;
    }
    return touched;
  }
  bool Untouched() const {
    return std::all_of(Memory.begin(), Memory.end(), [](uint8_t AByte) { return AByte == kGuard; });
  }

  int Width, Height, Pitch;
  TLayout Layout;
  std::vector<uint8_t> Memory;
};

// Checks ADst, the picture ASpec converted to ADst's size, at the centre of each quadrant as
// shown (a flipped picture shows the bottom quadrants at the top) and at its four corners.
void ExpectQuadrants(const TDestination& ADst, const TPictureSpec& ASpec, const std::string& AWhat) {
  const bool full = ASpec.Range == AVCOL_RANGE_JPEG || ASpec.Format == AV_PIX_FMT_YUVJ420P;
  // Shown row AY of the picture is stored row AY, or the last but AY for a flipped picture.
  auto storedRow = [&](int AY) { return ASpec.Flipped ? ASpec.Height - 1 - AY : AY; };
  auto check = [&](int ATargetX, int ATargetY, int AQuadrant, const char* APoint) {
    const TRGB want = Expected(kQuadrants[AQuadrant], ASpec.Space, full);
    const TRGB got = ADst.At(ATargetX, ATargetY);
    EXPECT_LE(Distance(got, want), kTolerance)
        << AWhat << ": " << APoint << " (" << ATargetX << "," << ATargetY << ") of quadrant " << AQuadrant << " is "
        << Text(got) << ", expected " << Text(want);
  };
  const int splitX = SplitOf(ASpec.Width);
  const int splitY = SplitOf(ASpec.Height);
  for (int q = 0; q < 4; ++q) {
    // The quadrant's centre in the stored picture, then as shown, then in the destination.
    const double storedX = q % 2 == 0 ? (splitX - 1) / 2.0 : (splitX + ASpec.Width - 1) / 2.0;
    const double storedY = q < 2 ? (splitY - 1) / 2.0 : (splitY + ASpec.Height - 1) / 2.0;
    const double shownY = ASpec.Flipped ? ASpec.Height - 1 - storedY : storedY;
    const int tx = static_cast<int>((storedX + 0.5) * ADst.Width / ASpec.Width);
    const int ty = static_cast<int>((shownY + 0.5) * ADst.Height / ASpec.Height);
    check(tx, ty, q, "centre");
  }
  const int lastX = ADst.Width - 1, lastY = ADst.Height - 1;
  check(0, 0, QuadrantAt(ASpec, 0, storedRow(0)), "top left corner");
  check(lastX, 0, QuadrantAt(ASpec, ASpec.Width - 1, storedRow(0)), "top right corner");
  check(0, lastY, QuadrantAt(ASpec, 0, storedRow(ASpec.Height - 1)), "bottom left corner");
  check(lastX, lastY, QuadrantAt(ASpec, ASpec.Width - 1, storedRow(ASpec.Height - 1)), "bottom right corner");
}

struct TConvertCase {
  const char* Name;
  TPictureSpec Picture;
  int Width, Height;  // the shown size
  AVPixelFormat Dst = AV_PIX_FMT_0RGB32;
  int PitchPad = 0;  // bytes behind each destination row
};

void PrintTo(const TConvertCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class ScreenConverterLib : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }

  // Converts ASpec's picture to AWidth x AHeight with AConverter and checks the colours and
  // that nothing outside the rectangle was written.
  static void ConvertAndCheck(TScreenConverter& AConverter, const TPictureSpec& ASpec, int AWidth, int AHeight,
                              AVPixelFormat ADst, int APitchPad, const std::string& AWhat) {
    TFrame picture = QuadrantPicture(ASpec);
    ASSERT_TRUE(picture) << AWhat;
    TDestination dst(AWidth, AHeight, LayoutOf(ADst), APitchPad);
    ASSERT_TRUE(AConverter.Convert(picture.get(), ADst, dst.Pixels(), dst.Pitch, AWidth, AHeight)) << AWhat;
    ExpectQuadrants(dst, ASpec, AWhat);
    EXPECT_EQ(dst.TouchedOutside(), 0) << AWhat << ": bytes outside the destination rectangle were written";
  }
};

class ScreenConverterCase : public ScreenConverterLib, public ::testing::WithParamInterface<TConvertCase> {};

}  // namespace

// The fixture tells the matrices and the ranges apart: in every quadrant the other matrix, or
// the other range, is further off than the tolerance.
TEST(ScreenConverterFixture, MatricesAndRangesGiveDifferentColoursInEveryQuadrant) {
  for (const TYUV& c : kQuadrants)
    for (const bool full : {false, true}) {
      EXPECT_GT(Distance(Expected(c, AVCOL_SPC_BT709, full), Expected(c, AVCOL_SPC_BT470BG, full)), 2 * kTolerance)
          << c.Y << "," << c.U << "," << c.V << (full ? " full" : " limited");
      for (const AVColorSpace space : {AVCOL_SPC_BT709, AVCOL_SPC_BT470BG})
        EXPECT_GT(Distance(Expected(c, space, true), Expected(c, space, false)), 2 * kTolerance)
            << c.Y << "," << c.U << "," << c.V << " space " << int(space);
    }
}

TEST_P(ScreenConverterCase, QuadrantsComeOutInTheirColoursAndPlaces) {
  const TConvertCase& c = GetParam();
  TScreenConverter converter;
  ConvertAndCheck(converter, c.Picture, c.Width, c.Height, c.Dst, c.PitchPad, c.Name);
}

namespace {

TPictureSpec Yuv420(int AWidth, int AHeight, AVColorSpace ASpace, AVColorRange ARange, bool AFlipped = false) {
  return TPictureSpec{AV_PIX_FMT_YUV420P, AWidth, AHeight, ASpace, ARange, AFlipped};
}

constexpr AVColorSpace k601 = AVCOL_SPC_UNSPECIFIED;
constexpr AVColorSpace k709 = AVCOL_SPC_BT709;
constexpr AVColorRange kLimited = AVCOL_RANGE_MPEG;
constexpr AVColorRange kFull = AVCOL_RANGE_JPEG;

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Pictures, ScreenConverterCase,
    ::testing::Values(
        // The same size: one conversion.
        TConvertCase{"Same601Limited", Yuv420(64, 48, k601, kLimited), 64, 48},
        TConvertCase{"Same601FullBT470BG", Yuv420(64, 48, AVCOL_SPC_BT470BG, kFull), 64, 48},
        TConvertCase{"Same709Limited", Yuv420(64, 48, k709, kLimited), 64, 48},
        TConvertCase{"Same709Full", Yuv420(64, 48, k709, kFull), 64, 48},
        // Scaled: planar first, then converted.
        TConvertCase{"Half709Limited", Yuv420(64, 48, k709, kLimited), 32, 24},
        TConvertCase{"HalfSMPTE170MFull", Yuv420(64, 48, AVCOL_SPC_SMPTE170M, kFull), 32, 24},
        TConvertCase{"Up709Full", Yuv420(64, 48, k709, kFull), 160, 120},
        TConvertCase{"UpUneven601Limited", Yuv420(64, 48, k601, kLimited), 100, 76},
        TConvertCase{"Odd709Limited", Yuv420(33, 17, k709, kLimited), 21, 13},
        TConvertCase{"OddUp601Full", Yuv420(33, 17, k601, kFull), 67, 35},
        TConvertCase{"OddSameSize709Full", Yuv420(33, 17, k709, kFull), 33, 17},
        // Half the size or less: halved first (twice for a quarter), the rest scaled.
        TConvertCase{"Quarter709Limited", Yuv420(256, 192, k709, kLimited), 64, 48},
        TConvertCase{"Eighth601Full", Yuv420(512, 256, k601, kFull), 64, 32},
        TConvertCase{"HalvedThenScaled709Full", Yuv420(200, 150, k709, kFull), 70, 52},
        TConvertCase{"HalvedOdd601Limited", Yuv420(67, 35, k601, kLimited), 33, 17},
        TConvertCase{"HalvedOnlyAcross709", Yuv420(128, 40, k709, kLimited), 48, 30},
        TConvertCase{"FlippedQuarter709Full", Yuv420(128, 96, k709, kFull, true), 32, 24},
        // Stored bottom up: shown upside down.
        TConvertCase{"FlippedSame601", Yuv420(64, 48, k601, kLimited, true), 64, 48},
        TConvertCase{"FlippedHalf709", Yuv420(64, 48, k709, kLimited, true), 32, 24},
        TConvertCase{"FlippedOdd709Full", Yuv420(33, 17, k709, kFull, true), 21, 13},
        // Rows exactly as long as the picture, as in a window the picture fills from side to
        // side: nothing goes past the last row (a width that is no multiple of 16 pixels).
        TConvertCase{"ExactPitchScaled709Width40", Yuv420(64, 48, k709, kLimited), 40, 30},
        TConvertCase{"ExactPitchSame601Width40", Yuv420(40, 30, k601, kLimited), 40, 30},
        TConvertCase{"ExactPitchScaled601FullWidth266", Yuv420(64, 48, k601, kFull), 266, 200},
        // Rows of the destination longer than the picture: the rest of each row is not the
        // converter's.
        TConvertCase{"PitchPadSame709", Yuv420(64, 48, k709, kLimited), 64, 48, AV_PIX_FMT_0RGB32, 12},
        TConvertCase{"PitchPadScaled601", Yuv420(64, 48, k601, kLimited), 40, 30, AV_PIX_FMT_0RGB32, 36},
        TConvertCase{"PitchPadOddRGB24", Yuv420(33, 17, k709, kLimited), 21, 13, AV_PIX_FMT_RGB24, 5},
        // The other layouts a window surface can have.
        TConvertCase{"XBGRHalf709", Yuv420(64, 48, k709, kLimited), 32, 24, AV_PIX_FMT_0BGR32},
        TConvertCase{"BGR24Same601Full", Yuv420(64, 48, k601, kFull), 64, 48, AV_PIX_FMT_BGR24},
        // Other YUV layouts are scaled and converted in one go.
        TConvertCase{"Yuv444Half709", TPictureSpec{AV_PIX_FMT_YUV444P, 64, 48, k709, kLimited}, 32, 24},
        TConvertCase{"Yuv422Up601Full", TPictureSpec{AV_PIX_FMT_YUV422P, 64, 48, k601, kFull}, 96, 72},
        TConvertCase{"YuvJ420HalfFullByFormat", TPictureSpec{AV_PIX_FMT_YUVJ420P, 64, 48, k601, AVCOL_RANGE_UNSPECIFIED}, 32, 24}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// One converter for a run of pictures whose sizes, matrices and ranges change: every new
// scaler must get the picture's colours again, and a changed colour setting must reach the
// scaler it already has.
TEST_F(ScreenConverterLib, ColoursFollowEveryPictureAcrossSizeAndColourChanges) {
  struct TStep {
    TPictureSpec Picture;
    int Width, Height;
  };
  const TStep steps[] = {
      {Yuv420(64, 48, k709, kLimited), 32, 24},
      {Yuv420(64, 48, k709, kLimited), 48, 36},  // a new shown size: new scalers
      {Yuv420(64, 48, k709, kLimited), 64, 48},  // no scaling: the converting scaler is new again
      {Yuv420(32, 24, k709, kLimited), 32, 24},  // a smaller picture
      {Yuv420(32, 24, k709, kLimited), 64, 48},
      {Yuv420(64, 48, k601, kLimited), 64, 48},  // the same size, another matrix
      {Yuv420(64, 48, k709, kFull), 64, 48},     // and another range
      {Yuv420(64, 48, k709, kFull), 32, 24},
      {Yuv420(33, 17, k601, kLimited), 21, 13},
      {Yuv420(64, 48, k709, kLimited), 32, 24},
      {TPictureSpec{AV_PIX_FMT_YUV444P, 64, 48, k709, kFull}, 32, 24},  // the one-pass path
      {Yuv420(64, 48, k709, kLimited), 40, 30},
  };
  TScreenConverter converter;
  int n = 0;
  for (const TStep& s : steps) {
    const std::string what = "step " + std::to_string(n++);
    ConvertAndCheck(converter, s.Picture, s.Width, s.Height, AV_PIX_FMT_0RGB32, 0, what);
  }
  // After Reset the converter starts afresh.
  converter.Reset();
  ConvertAndCheck(converter, steps[0].Picture, 48, 36, AV_PIX_FMT_0RGB32, 0, "after Reset");
}

// What cannot be converted answers false and writes nothing; the converter still works after.
TEST_F(ScreenConverterLib, NothingToConvertAnswersFalseAndWritesNothing) {
  TScreenConverter converter;
  TFrame picture = QuadrantPicture(Yuv420(64, 48, k709, kLimited));
  ASSERT_TRUE(picture);
  TFrame empty(ff::av_frame_alloc());  // no size, no data
  ASSERT_TRUE(empty);
  TFrame noData(ff::av_frame_alloc());  // a size but no data
  ASSERT_TRUE(noData);
  noData->format = AV_PIX_FMT_YUV420P;
  noData->width = 64;
  noData->height = 48;

  struct TFailure {
    const char* Name;
    const AVFrame* Picture;
    AVPixelFormat Dst;
    int Width, Height;
    bool NullDst;
  };
  const TFailure failures[] = {
      {"null picture", nullptr, AV_PIX_FMT_0RGB32, 32, 24, false},
      {"empty picture", empty.get(), AV_PIX_FMT_0RGB32, 32, 24, false},
      {"picture without data", noData.get(), AV_PIX_FMT_0RGB32, 32, 24, false},
      {"zero width", picture.get(), AV_PIX_FMT_0RGB32, 0, 24, false},
      {"zero height", picture.get(), AV_PIX_FMT_0RGB32, 32, 0, false},
      {"negative size", picture.get(), AV_PIX_FMT_0RGB32, -32, -24, false},
      {"no destination", picture.get(), AV_PIX_FMT_0RGB32, 32, 24, true},
      {"a layout the scaler cannot write", picture.get(), AV_PIX_FMT_VAAPI, 32, 24, false},
  };
  // First with a fresh converter, then with one that holds scalers from a good conversion.
  for (const bool warm : {false, true}) {
    if (warm) ConvertAndCheck(converter, Yuv420(64, 48, k709, kLimited), 32, 24, AV_PIX_FMT_0RGB32, 0, "warm up");
    for (const TFailure& f : failures) {
      TDestination dst(32, 24, LayoutOf(AV_PIX_FMT_0RGB32), 0);
      EXPECT_FALSE(converter.Convert(f.Picture, f.Dst, f.NullDst ? nullptr : dst.Pixels(), dst.Pitch, f.Width,
                                     f.Height))
          << f.Name << (warm ? " (warm)" : "");
      EXPECT_TRUE(dst.Untouched()) << f.Name << (warm ? " (warm)" : "");
    }
  }
  ConvertAndCheck(converter, Yuv420(64, 48, k709, kLimited), 32, 24, AV_PIX_FMT_0RGB32, 0, "after the failures");
}
