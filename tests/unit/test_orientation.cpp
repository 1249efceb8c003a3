// Pictures stored turned or mirrored: reading how they should stand from a display matrix or a
// "rotate" tag, turning packed pictures, and the frame decoder's upright bitmaps of the turned
// test clips (1 s 160x90, a red box in the stored picture's top left corner on blue).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFUtils/FormatConverter.h"
#include "FFUtils/Orientation.h"

namespace tw {
// How failures show an orientation (found by argument lookup, hence in its namespace).
std::ostream& operator<<(std::ostream& AOut, const TOrientation& AValue) {
  return AOut << "rotation " << AValue.Rotation << (AValue.Mirror ? " mirrored" : "");
}
}  // namespace tw

using namespace tw;

namespace {

std::string Media(const std::string& AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

class Orientation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kDecoderLibraries); }
};

// A matrix of whole numbers a b / c d, 16.16 fixed point as files carry them.
std::vector<int32_t> Matrix(int a, int b, int c, int d) {
  return {a * 65536, b * 65536, 0, c * 65536, d * 65536, 0, 0, 0, 1 << 30};
}

// Whether the pixel at AP of a bitmap of ABits per pixel (the converter's layouts) is red.
bool IsRed(const uint8_t* AP, int ABits) {
  const unsigned word = static_cast<unsigned>(AP[0]) | (ABits >= 15 ? static_cast<unsigned>(AP[1]) << 8 : 0u);
  switch (ABits) {
    case 8:
      return (AP[0] & 7) >= 4 && (AP[0] >> 6) < 2;
    case 15:
      return (word & 31) >= 16 && ((word >> 10) & 31) < 12;
    case 16:
      return (word & 31) >= 16 && (word >> 11) < 12;
    default:
      return AP[2] > 160 && AP[0] < 96;
  }
}

// The corners whose pixel, a tenth of the way in, is red.
std::string RedCorners(const uint8_t* ATop, ptrdiff_t AStride, int AWidth, int AHeight, int ABits) {
  static const char* const kNames[] = {"top left", "top right", "bottom left", "bottom right"};
  const int xs[2] = {AWidth / 10, AWidth - 1 - AWidth / 10};
  const int ys[2] = {AHeight / 10, AHeight - 1 - AHeight / 10};
  const int bytes = (ABits + 7) / 8;
  std::string corners;
  for (int i = 0; i < 4; ++i)
    if (IsRed(ATop + ys[i / 2] * AStride + xs[i % 2] * bytes, ABits))
      corners += std::string(corners.empty() ? "" : ", ") + kNames[i];
  return corners;
}

std::string RedCorners(const TBitmap& ABitmap) {
  return RedCorners(ABitmap.ScanLine(0), ABitmap.RowBytes(), ABitmap.Width, ABitmap.Height, ABitmap.BitsPixel);
}

}  // namespace

// Matrices as cameras and editing programs write them, and what the picture needs to stand.
TEST_F(Orientation, DisplayMatrices) {
  struct TCase {
    const char* What;
    std::vector<int32_t> Matrix;
    TOrientation Expected;
  } cases[] = {
      {"identity", Matrix(1, 0, 0, 1), {0, false}},
      {"stored turned left, shown a quarter turn clockwise", Matrix(0, 1, -1, 0), {90, false}},
      {"upside down", Matrix(-1, 0, 0, -1), {180, false}},
      {"a quarter turn counter-clockwise", Matrix(0, -1, 1, 0), {270, false}},
      {"mirrored left to right", Matrix(-1, 0, 0, 1), {0, true}},
      {"mirrored top to bottom: a mirror and a half turn", Matrix(1, 0, 0, -1), {180, true}},
      {"mirror and a quarter turn", Matrix(0, -1, -1, 0), {90, true}},
      {"mirror and three quarters: the rows become the columns", Matrix(0, 1, 1, 0), {270, true}},
      {"scaled", Matrix(0, 2, -2, 0), {90, false}},
      {"degenerate", Matrix(0, 0, 0, 0), {0, false}},
  };
  for (const TCase& c : cases) EXPECT_EQ(OrientationOfMatrix(c.Matrix.data()), c.Expected) << c.What;

  // Angles off a quarter turn go to the nearest one.
  struct TAngle {
    double Clockwise;
    int Rotation;
  } angles[] = {{89.4, 90}, {-90, 270}, {181, 180}, {-134, 270}, {44, 0}, {316, 0}};
  for (const TAngle& a : angles) {
    const double theta = -a.Clockwise * M_PI / 180.0;  // counter-clockwise, as the matrix turns
    const auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    const int32_t matrix[9] = {fixed(std::cos(theta)), fixed(-std::sin(theta)), 0, fixed(std::sin(theta)),
                               fixed(std::cos(theta)), 0, 0, 0, 1 << 30};
    EXPECT_EQ(OrientationOfMatrix(matrix), (TOrientation{a.Rotation, false})) << a.Clockwise;
  }
}

TEST(OrientationTag, RotateTagText) {
  struct TCase {
    const char* Text;
    int Rotation;
  } cases[] = {{"90", 90}, {"180", 180}, {"270", 270}, {"0", 0},   {"-90", 270},  {"450", 90},
               {"91", 90}, {" 90", 90},  {"90 ", 90},  {"", 0},    {"ninety", 0}, {"90deg", 0}};
  for (const TCase& c : cases)
    EXPECT_EQ(OrientationOfRotateTag(c.Text), (TOrientation{c.Rotation, false})) << "\"" << c.Text << "\"";
  EXPECT_EQ(OrientationOfRotateTag(nullptr), TOrientation{});
}

// A 3x2 picture of numbered one-byte pixels, turned every way.
TEST(OrientationTurn, EveryTurnOfASmallPicture) {
  // 1 2 3
  // 4 5 6
  const uint8_t source[] = {1, 2, 3, 0, 4, 5, 6, 0};  // rows of four bytes
  struct TCase {
    TOrientation Turn;
    int Width;  // of the result
    std::vector<uint8_t> Expected;
  } cases[] = {
      {{0, false}, 3, {1, 2, 3, 4, 5, 6}},  {{90, false}, 2, {4, 1, 5, 2, 6, 3}},
      {{180, false}, 3, {6, 5, 4, 3, 2, 1}}, {{270, false}, 2, {3, 6, 2, 5, 1, 4}},
      {{0, true}, 3, {3, 2, 1, 6, 5, 4}},    {{90, true}, 2, {6, 3, 5, 2, 4, 1}},
      {{180, true}, 3, {4, 5, 6, 1, 2, 3}},  {{270, true}, 2, {1, 4, 2, 5, 3, 6}},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> out(6, 0);
    TurnPixels(source, 4, 3, 2, 1, c.Turn, out.data(), c.Width);
    EXPECT_EQ(out, c.Expected) << c.Turn;
  }
}

// The filters stand the picture as the pixel turn does; nothing for a plain stream.
TEST(OrientationTurn, FilterChains) {
  using TChain = std::vector<std::pair<std::string, std::string>>;
  EXPECT_TRUE(OrientationFilters(TOrientation{}).empty());
  EXPECT_EQ(OrientationFilters({90, false}), (TChain{{"transpose", "clock"}}));
  EXPECT_EQ(OrientationFilters({180, false}), (TChain{{"hflip", ""}, {"vflip", ""}}));
  EXPECT_EQ(OrientationFilters({270, false}), (TChain{{"transpose", "cclock"}}));
  EXPECT_EQ(OrientationFilters({0, true}), (TChain{{"hflip", ""}}));
  EXPECT_EQ(OrientationFilters({180, true}), (TChain{{"vflip", ""}}));
  EXPECT_EQ(OrientationFilters({90, true}), (TChain{{"hflip", ""}, {"transpose", "clock"}}));
}

// --- the frame decoder -------------------------------------------------------------------------

struct TClipCase {
  const char* File;
  int Width;  // upright
  int Height;
  const char* Box;  // the corner with the red box
};

void PrintTo(const TClipCase& ACase, std::ostream* AOut) { *AOut << ACase.File; }

class UprightClip : public Orientation, public ::testing::WithParamInterface<TClipCase> {};

// Every depth the converter offers, through both ways out of the decoder.
TEST_P(UprightClip, FrameDecoderBitmapsStandUpright) {
  const TClipCase& c = GetParam();
  for (int bits : {32, 24, 16, 15, 8}) {
    TFFDecoder decoder(nullptr);
    ASSERT_TRUE(decoder.LoadFile(Media(c.File))) << decoder.LastErrMsg();
    decoder.SetBitmapBitsPixel(bits);
    ASSERT_TRUE(decoder.Decode()) << decoder.LastErrMsg();
    // The decoded picture itself is as stored.
    EXPECT_EQ(decoder.FrameInfo().Width, 160);
    EXPECT_EQ(decoder.FrameInfo().Height, 90);

    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(bitmap)) << decoder.LastErrMsg();
    EXPECT_EQ(bitmap.Width, c.Width) << bits;
    EXPECT_EQ(bitmap.Height, c.Height) << bits;
    EXPECT_EQ(RedCorners(bitmap), c.Box) << bits << " bits";

    const TBitmapRecord* dib = decoder.GetBitmapPtr();
    ASSERT_NE(dib, nullptr) << decoder.LastErrMsg();
    EXPECT_EQ(dib->bmWidth, c.Width) << bits;
    EXPECT_EQ(dib->bmHeight, c.Height) << bits;
    ASSERT_GE(dib->bmWidthBytes, dib->bmWidth * ((bits + 7) / 8));
    EXPECT_EQ(RedCorners(dib->bmBits, dib->bmWidthBytes, dib->bmWidth, dib->bmHeight, bits), c.Box) << bits << " bits";
    // Both hold the same pixels.
    for (int y = 0; y < c.Height && dib->bmWidth == bitmap.Width && dib->bmHeight == bitmap.Height; ++y)
      ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), dib->bmBits + y * dib->bmWidthBytes,
                            static_cast<size_t>(c.Width * ((bits + 7) / 8))),
                0)
          << bits << " bits, row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, UprightClip,
                         ::testing::Values(TClipCase{"turned-0.mp4", 160, 90, "top left"},
                                           TClipCase{"turned-90.mp4", 90, 160, "top right"},
                                           TClipCase{"turned-180.mp4", 160, 90, "bottom right"},
                                           TClipCase{"turned-270.mp4", 90, 160, "bottom left"},
                                           TClipCase{"turned-mirror.mp4", 160, 90, "top right"},
                                           TClipCase{"turned-tag-90.mkv", 90, 160, "top right"}),
                         [](const auto& AInfo) {
                           std::string name = AInfo.param.File;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });
