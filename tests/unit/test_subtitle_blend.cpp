// Bitmap subtitles drawn into a picture: the palette's conversion to YUVA, and the blending of a
// palettized rectangle into a YUV 4:2:0 picture, checked against a plain per-sample rendering of
// the blending rules on rectangles of every parity, size and placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "FFPlay/SubtitleBlend.h"

using namespace tw;

namespace {

// ---------------------------------------------------------------------------------------------
// Palette conversion

struct TColourCase {
  const char* Name;
  uint32_t Argb;
  int Y, U, V;
};

void PrintTo(const TColourCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class PaletteColour : public ::testing::TestWithParam<TColourCase> {};

}  // namespace

TEST_P(PaletteColour, ConvertsToStudioRangeYuvKeepingAlpha) {
  const TColourCase& c = GetParam();
  const uint32_t yuva = RgbaToYuva(c.Argb);
  EXPECT_EQ(yuva >> 24, c.Argb >> 24);
  EXPECT_EQ(static_cast<int>((yuva >> 16) & 0xFF), c.Y);
  EXPECT_EQ(static_cast<int>((yuva >> 8) & 0xFF), c.U);
  EXPECT_EQ(static_cast<int>(yuva & 0xFF), c.V);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, PaletteColour,
    ::testing::Values(TColourCase{"Red", 0xFFFF0000u, 81, 90, 240}, TColourCase{"Blue", 0xFF0000FFu, 41, 240, 110},
                      TColourCase{"White", 0xFFFFFFFFu, 235, 128, 128},
                      TColourCase{"Black", 0xFF000000u, 16, 128, 128},
                      // The alpha byte passes through whatever it is.
                      TColourCase{"HalfTransparentRed", 0x80FF0000u, 81, 90, 240},
                      TColourCase{"TransparentWhite", 0x00FFFFFFu, 235, 128, 128},
                      // The chroma shifts round towards minus infinity.
                      TColourCase{"Green", 0xFF00FF00u, 145, 54, 34},
                      TColourCase{"Yellow", 0xFFFFFF00u, 210, 16, 146}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Every palette entry of each bitmap rectangle is converted, once, and nothing else is touched.
TEST(SubtitlePalette, ConvertsTheEntriesOfBitmapRectanglesOnly) {
  uint32_t bitmapPalette[3] = {0xFFFF0000u, 0xFF0000FFu, 0x12345678u};  // the third is beyond nb_colors
  uint32_t textPalette[1] = {0xFFFF0000u};
  uint8_t pixels[1] = {0};
  AVSubtitleRect bitmap{};
  bitmap.type = SUBTITLE_BITMAP;
  bitmap.w = bitmap.h = 1;
  bitmap.data[0] = pixels;
  bitmap.linesize[0] = 1;
  bitmap.data[1] = reinterpret_cast<uint8_t*>(bitmapPalette);
  bitmap.nb_colors = 2;
  AVSubtitleRect text = bitmap;
  text.type = SUBTITLE_TEXT;
  text.data[1] = reinterpret_cast<uint8_t*>(textPalette);
  text.nb_colors = 1;
  AVSubtitleRect* rects[] = {&bitmap, nullptr, &text};
  AVSubtitle sub{};
  sub.num_rects = 3;
  sub.rects = rects;

  ConvertSubtitlePalettes(sub);
  EXPECT_EQ(bitmapPalette[0], 0xFF515AF0u);
  EXPECT_EQ(bitmapPalette[1], 0xFF29F06Eu);
  EXPECT_EQ(bitmapPalette[2], 0x12345678u);
  EXPECT_EQ(textPalette[0], 0xFFFF0000u);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Blending

// A YUV 4:2:0 picture with padded rows, stored top row first or bottom row first, filled with
// varied values. Pixels are addressed by their place in the picture whatever the storage.
class TPicture {
 public:
  TPicture(int AWidth, int AHeight, bool ABottomUp) : W(AWidth), H(AHeight), FBottomUp(ABottomUp) {
    FPitch[0] = W + 7;
    FPitch[1] = FPitch[2] = CW() + 5;
    uint32_t seed = 12345;
    for (int p = 0; p < 3; ++p) {
      FPlane[p].resize(static_cast<size_t>(FPitch[p]) * static_cast<size_t>(p == 0 ? H : CH()));
      for (auto& b : FPlane[p]) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
      }
    }
  }
  int CW() const { return (W + 1) / 2; }
  int CH() const { return (H + 1) / 2; }
  uint8_t& At(int APlane, int AX, int AY) {
    const int rows = APlane == 0 ? H : CH();
    const int row = FBottomUp ? rows - 1 - AY : AY;
    return FPlane[APlane][static_cast<size_t>(row) * static_cast<size_t>(FPitch[APlane]) + static_cast<size_t>(AX)];
  }
  TYuvPlanes Planes() {
    TYuvPlanes planes;
    uint8_t** data[3] = {&planes.Y, &planes.U, &planes.V};
    int* pitch[3] = {&planes.YPitch, &planes.UPitch, &planes.VPitch};
    for (int p = 0; p < 3; ++p) {
      *data[p] = &At(p, 0, 0);
      *pitch[p] = FBottomUp ? -FPitch[p] : FPitch[p];
    }
    return planes;
  }
  // The first difference from AOther, "" when none.
  std::string Difference(TPicture& AOther) {
    static const char* kNames[3] = {"Y", "U", "V"};
    for (int p = 0; p < 3; ++p) {
      const int w = p == 0 ? W : CW();
      const int h = p == 0 ? H : CH();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (At(p, x, y) != AOther.At(p, x, y))
            return std::string(kNames[p]) + "(" + std::to_string(x) + "," + std::to_string(y) +
                   "): " + std::to_string(At(p, x, y)) + " vs " + std::to_string(AOther.At(p, x, y));
    }
    return "";
  }

  const int W;
  const int H;

 private:
  bool FBottomUp;
  int FPitch[3] = {};
  std::vector<uint8_t> FPlane[3];
};

// A palettized rectangle: its index plane (with padding after each line) and palette.
struct TTestRect {
  TTestRect(int AX, int AY, int AW, int AH, std::vector<uint32_t> APalette, int AColors)
      : X(AX), Y(AY), W(AW), H(AH), Pitch(std::max(AW, 0) + 3), Palette(std::move(APalette)), Colors(AColors) {
    Indices.resize(static_cast<size_t>(Pitch) * static_cast<size_t>(std::max(AH, 1)), 0);
  }
  // Index of each pixel: varied over the whole palette, beyond the colours given as well.
  void FillVaried() {
    uint32_t seed = 777;
    for (auto& i : Indices) {
      seed = seed * 1664525u + 1013904223u;
      i = static_cast<uint8_t>((seed >> 24) % Palette.size());
    }
  }
  void Fill(uint8_t AIndex) { std::fill(Indices.begin(), Indices.end(), AIndex); }
  AVSubtitleRect Rect() {
    AVSubtitleRect r{};
    r.type = SUBTITLE_BITMAP;
    r.x = X;
    r.y = Y;
    r.w = W;
    r.h = H;
    r.nb_colors = Colors;
    r.data[0] = Indices.data();
    r.linesize[0] = Pitch;
    r.data[1] = reinterpret_cast<uint8_t*>(Palette.data());
    return r;
  }
  int X, Y, W, H, Pitch;
  std::vector<uint32_t> Palette;
  int Colors;
  std::vector<uint8_t> Indices;
};

// The blending rules, one pixel and one chroma sample at a time over the whole picture.
void ReferenceMix(TPicture& P, const AVSubtitleRect& r) {
  const int dstw = std::clamp(r.w, 0, P.W);
  const int dsth = std::clamp(r.h, 0, P.H);
  const int dstx = r.x < 0 ? 0 : std::min(r.x, P.W - dstw);
  const int dsty = r.y < 0 ? 0 : std::min(r.y, P.H - dsth);
  auto covered = [&](int x, int y) { return x >= dstx && x < dstx + dstw && y >= dsty && y < dsty + dsth; };
  auto entry = [&](int x, int y) -> uint32_t {
    const int index = r.data[0][(y - dsty) * r.linesize[0] + (x - dstx)];
    if (index >= r.nb_colors) return 0;
    uint32_t e;
    std::memcpy(&e, r.data[1] + 4 * index, 4);
    return e;
  };
  for (int y = 0; y < P.H; ++y)
    for (int x = 0; x < P.W; ++x) {
      if (!covered(x, y)) continue;
      const uint32_t e = entry(x, y);
      const int a = static_cast<int>(e >> 24);
      const int luma = static_cast<int>((e >> 16) & 0xFF);
      uint8_t& target = P.At(0, x, y);
      target = static_cast<uint8_t>((target * (255 - a) + luma * a) / 255);
    }
  for (int cy = 0; cy < P.CH(); ++cy)
    for (int cx = 0; cx < P.CW(); ++cx) {
      int n = 0, alphas = 0, us = 0, vs = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = 2 * cx + dx;
          const int y = 2 * cy + dy;
          if (!covered(x, y)) continue;
          const uint32_t e = entry(x, y);
          ++n;
          alphas += static_cast<int>(e >> 24);
          us += static_cast<int>((e >> 8) & 0xFF);
          vs += static_cast<int>(e & 0xFF);
        }
      if (n == 0) continue;
      ASSERT_NE(n, 3);
      const int s = n == 4 ? 2 : n == 2 ? 1 : 0;
      const int a = alphas >> 2;
      uint8_t& u = P.At(1, cx, cy);
      uint8_t& v = P.At(2, cx, cy);
      u = static_cast<uint8_t>(((u << s) * (255 - a) + us * a) / (255 << s));
      v = static_cast<uint8_t>(((v << s) * (255 - a) + vs * a) / (255 << s));
    }
}

// Entries as the subtitle thread leaves them, (A << 24) | (Y << 16) | (U << 8) | V, with every
// kind of alpha. Indices 6 and 7 lie beyond nb_colors.
const std::vector<uint32_t> kVariedPalette = {0x00EB8080u, 0xFF515AF0u, 0x80A01090u, 0x01FFFFFFu,
                                              0x4D10F020u, 0xC8603070u, 0xFFFFFFFFu, 0xFF000000u};
constexpr int kVariedColors = 6;

struct TPlace {
  const char* Name;
  int X, Y, W, H;  // W and H below 0: the picture's size plus (-W - 1), (-H - 1)
};

void PrintTo(const TPlace& APlace, std::ostream* AOut) { *AOut << APlace.Name; }

int Size(int AValue, int APicture) { return AValue < 0 ? APicture + (-AValue - 1) : AValue; }

struct TPictureShape {
  int W, H;
  bool BottomUp;
};

class MixAgainstRules : public ::testing::TestWithParam<std::tuple<TPlace, TPictureShape>> {};

}  // namespace

TEST_P(MixAgainstRules, GivesTheSamePictureAsThePlainRules) {
  const TPlace& place = std::get<0>(GetParam());
  const TPictureShape& shape = std::get<1>(GetParam());
  TPicture actual(shape.W, shape.H, shape.BottomUp);
  TPicture expected(shape.W, shape.H, shape.BottomUp);
  TTestRect rect(place.X, place.Y, Size(place.W, shape.W), Size(place.H, shape.H), kVariedPalette, kVariedColors);
  rect.FillVaried();
  const AVSubtitleRect r = rect.Rect();
  ReferenceMix(expected, r);
  MixSubtitleRect(actual.Planes(), r, shape.W, shape.H);
  EXPECT_EQ(actual.Difference(expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, MixAgainstRules,
    ::testing::Combine(
        ::testing::Values(TPlace{"EvenCorner", 4, 2, 10, 6}, TPlace{"OddX", 5, 2, 10, 6}, TPlace{"OddY", 4, 3, 10, 6},
                          TPlace{"OddXAndY", 5, 3, 10, 6}, TPlace{"OddWidth", 4, 2, 9, 6},
                          TPlace{"OddHeight", 4, 2, 10, 7}, TPlace{"AllOdd", 7, 9, 11, 13},
                          TPlace{"OnePixelOdd", 7, 9, 1, 1}, TPlace{"OnePixelEven", 6, 8, 1, 1},
                          TPlace{"OneOddColumn", 7, 4, 1, 9}, TPlace{"OneOddRow", 3, 7, 12, 1},
                          TPlace{"WholePicture", 0, 0, -1, -1}, TPlace{"WiderThanThePicture", 5, 3, -10, 6},
                          TPlace{"TallerThanThePicture", 5, 3, 6, -6}, TPlace{"NegativeX", -3, 5, 10, 6},
                          TPlace{"NegativeY", 5, -7, 9, 6}, TPlace{"BeyondTheRightEdge", 35, 5, 10, 6},
                          TPlace{"BeyondTheBottomEdge", 5, 27, 10, 7}, TPlace{"FarOutside", 1000, 1000, 5, 5}),
        ::testing::Values(TPictureShape{40, 30, false}, TPictureShape{41, 31, false}, TPictureShape{41, 31, true})),
    [](const auto& AInfo) {
      const TPictureShape& s = std::get<1>(AInfo.param);
      return std::string(std::get<0>(AInfo.param).Name) + "_" + std::to_string(s.W) + "x" + std::to_string(s.H) +
             (s.BottomUp ? "_BottomUp" : "");
    });

namespace {

struct TOpaqueCase {
  const char* Name;
  int X, Y, W, H;              // the rectangle
  int Left, Top, Right, Bottom;  // where it lands on the 40x30 picture (right and bottom excluded)
};

void PrintTo(const TOpaqueCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class OpaqueRectangle : public ::testing::TestWithParam<TOpaqueCase> {};

constexpr uint32_t kOpaque = 0xFFC83CBEu;  // Y 200, U 60, V 190

}  // namespace

// An opaque rectangle replaces the luma under it by the palette's exactly, at the place the
// clipping gives it, and leaves every other pixel alone.
TEST_P(OpaqueRectangle, ReplacesTheLumaWhereItLands) {
  const TOpaqueCase& c = GetParam();
  TPicture picture(40, 30, false);
  TPicture before(40, 30, false);
  TTestRect rect(c.X, c.Y, c.W, c.H, {kOpaque}, 1);
  rect.Fill(0);
  MixSubtitleRect(picture.Planes(), rect.Rect(), 40, 30);
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
      const int want = inside ? 200 : before.At(0, x, y);
      if (picture.At(0, x, y) != want && ++wrong <= 5)
        ADD_FAILURE() << "Y(" << x << "," << y << ") = " << int{picture.At(0, x, y)} << ", expected " << want;
    }
  // Chroma samples whose four pixels all lie inside take the palette's U and V.
  for (int cy = (c.Top + 1) / 2; cy < c.Bottom / 2; ++cy)
    for (int cx = (c.Left + 1) / 2; cx < c.Right / 2; ++cx) {
      EXPECT_EQ(picture.At(1, cx, cy), 60) << cx << "," << cy;
      EXPECT_EQ(picture.At(2, cx, cy), 190) << cx << "," << cy;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Placements, OpaqueRectangle,
    ::testing::Values(TOpaqueCase{"Inside", 6, 4, 10, 8, 6, 4, 16, 12},
                      TOpaqueCase{"OddPlace", 7, 5, 9, 7, 7, 5, 16, 12},
                      TOpaqueCase{"WiderThanThePictureStartsAtZero", 9, 4, 55, 6, 0, 4, 40, 10},
                      TOpaqueCase{"TallerThanThePictureStartsAtZero", 3, 9, 4, 31, 3, 0, 7, 30},
                      TOpaqueCase{"NegativeXBecomesZero", -5, 4, 8, 6, 0, 4, 8, 10},
                      TOpaqueCase{"NegativeYBecomesZero", 4, -9, 8, 6, 4, 0, 12, 6},
                      TOpaqueCase{"BeyondTheRightEdgeMovesBack", 36, 4, 8, 6, 32, 4, 40, 10},
                      TOpaqueCase{"BeyondTheBottomEdgeMovesBack", 4, 27, 8, 6, 4, 24, 12, 30}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

namespace {

struct TUnchangedCase {
  const char* Name;
  std::vector<uint32_t> Palette;
  int Colors;
  uint8_t Index;  // of every pixel
  void (*Spoil)(AVSubtitleRect&);  // null: the rectangle as made
};

void PrintTo(const TUnchangedCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class UnchangedPicture : public ::testing::TestWithParam<TUnchangedCase> {};

}  // namespace

// Transparent pixels, colours the rectangle does not define and rectangles that cannot be drawn
// leave the picture exactly as it was.
TEST_P(UnchangedPicture, UnderTheRectangle) {
  const TUnchangedCase& c = GetParam();
  TPicture picture(41, 31, false);
  TPicture before(41, 31, false);
  TTestRect rect(5, 3, 21, 13, c.Palette, c.Colors);
  rect.Fill(c.Index);
  AVSubtitleRect r = rect.Rect();
  if (c.Spoil) c.Spoil(r);
  MixSubtitleRect(picture.Planes(), r, 41, 31);
  EXPECT_EQ(picture.Difference(before), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnchangedPicture,
    ::testing::Values(
        TUnchangedCase{"TransparentEntry", {0x00EB8080u, 0x00000000u}, 2, 0, nullptr},
        TUnchangedCase{"TransparentBlack", {0xFF000000u, 0x00108080u}, 2, 1, nullptr},
        // Opaque entries in the palette's memory beyond nb_colors are not colours of the rectangle.
        TUnchangedCase{"IndexBeyondTheColours", {0x00000000u, 0xFFEB8080u, 0xFFEB8080u}, 1, 2, nullptr},
        TUnchangedCase{"NoColours", {0xFFEB8080u}, 0, 0, nullptr},
        TUnchangedCase{"NegativeColourCount", {0xFFEB8080u}, -4, 0, nullptr},
        TUnchangedCase{"TextRectangle", {0xFFEB8080u}, 1, 0, [](AVSubtitleRect& r) { r.type = SUBTITLE_TEXT; }},
        TUnchangedCase{"NoIndexPlane", {0xFFEB8080u}, 1, 0, [](AVSubtitleRect& r) { r.data[0] = nullptr; }},
        TUnchangedCase{"NoPalette", {0xFFEB8080u}, 1, 0, [](AVSubtitleRect& r) { r.data[1] = nullptr; }},
        TUnchangedCase{"ZeroWidth", {0xFFEB8080u}, 1, 0, [](AVSubtitleRect& r) { r.w = 0; }},
        TUnchangedCase{"NegativeHeight", {0xFFEB8080u}, 1, 0, [](AVSubtitleRect& r) { r.h = -2; }},
        TUnchangedCase{"LineShorterThanTheWidth", {0xFFEB8080u}, 1, 0,
                       [](AVSubtitleRect& r) { r.linesize[0] = r.w - 1; }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------------------------
// Rectangles on a subtitle canvas of another size

namespace {

struct TCanvasCase {
  const char* Name;
  int CanvasW, CanvasH;
  int X, Y, W, H;                // on the canvas
  int Left, Top, Right, Bottom;  // on the 40x30 picture
};

void PrintTo(const TCanvasCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class CanvasRectangle : public ::testing::TestWithParam<TCanvasCase> {};

}  // namespace

TEST_P(CanvasRectangle, IsPlacedAndScaledOntoThePicture) {
  const TCanvasCase& c = GetParam();
  TPicture picture(40, 30, false);
  TPicture before(40, 30, false);
  TTestRect rect(c.X, c.Y, c.W, c.H, {kOpaque}, 1);
  rect.Fill(0);
  MixSubtitleRectOnCanvas(picture.Planes(), rect.Rect(), 40, 30, c.CanvasW, c.CanvasH);
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
      const int want = inside ? 200 : before.At(0, x, y);
      if (picture.At(0, x, y) != want && ++wrong <= 5)
        ADD_FAILURE() << "Y(" << x << "," << y << ") = " << int{picture.At(0, x, y)} << ", expected " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Canvases, CanvasRectangle,
    ::testing::Values(TCanvasCase{"SameSize", 40, 30, 6, 4, 10, 8, 6, 4, 16, 12},
                      TCanvasCase{"UnknownCanvas", 0, 0, 6, 4, 10, 8, 6, 4, 16, 12},
                      TCanvasCase{"TwiceThePicture", 80, 60, 20, 10, 8, 6, 10, 5, 14, 8},
                      TCanvasCase{"HalfThePicture", 20, 15, 5, 3, 4, 2, 10, 6, 18, 10},
                      TCanvasCase{"WiderCanvasOnly", 80, 30, 40, 4, 20, 8, 20, 4, 30, 12},
                      // A rectangle that shrinks below a pixel keeps one.
                      TCanvasCase{"ShrunkToOnePixel", 400, 300, 100, 100, 3, 3, 10, 10, 11, 11},
                      // Scaled, it still follows the picture's clipping rules.
                      TCanvasCase{"ScaledBeyondTheRightEdge", 80, 60, 76, 10, 8, 6, 36, 5, 40, 8}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Scaling picks the nearest source pixel: each column of a two-colour rectangle doubles.
TEST(CanvasRectangle, ScalesByNearestNeighbour) {
  TPicture picture(40, 30, false);
  TTestRect rect(2, 2, 4, 1, {0xFF108080u, 0xFFEB8080u}, 2);
  for (int i = 0; i < 4; ++i) rect.Indices[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 2);
  MixSubtitleRectOnCanvas(picture.Planes(), rect.Rect(), 40, 30, 20, 15);
  const int expected[8] = {16, 16, 235, 235, 16, 16, 235, 235};
  for (int y = 4; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(picture.At(0, 4 + x, y), expected[x]) << x << "," << y;
}
