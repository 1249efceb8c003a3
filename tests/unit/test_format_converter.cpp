/*
 * Checks a converter that turns decoded pictures of a media-library pixel format into a bitmap of
 * 8, 15, 16, 24 or 32 bits per pixel and back, and the BMP file reader and writer used for those
 * bitmaps. PictureToRGB must come first: it converts the source into an RGB picture, laid over the
 * source itself when the layouts match or written into the converter's own buffer otherwise.
 * Wherever a test reads the bitmap right after PictureToRGB, the call's last argument is true.
 * RGBToBitmap and BitmapToRGB copy between that RGB picture and the bitmap, and RGBToPicture
 * converts the RGB picture into a caller's picture; without an RGB picture each of them answers
 * false. Suites that convert load the player's libraries once before their first test, and file
 * tests each get a folder of their own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFUtils/BitmapFile.h"
#include "FFUtils/FormatConverter.h"

using namespace tw;

namespace {

// A picture whose planes the test owns. Every plane gets some slack behind its last row.
// YUV rows are padded to 64 bytes, as the media libraries pad theirs.
struct TTestPicture {
  // Owns the bytes that Pic.data points into. The factories return by value, and a moved vector
  // keeps its buffer, so those pointers stay valid.
  std::vector<uint8_t> Planes[3];
  TAVPicture Pic;

  // AX counts bytes, not pixels, so callers with packed pixels multiply by the bytes per pixel.
  uint8_t* At(int APlane, int AX, int AY) { return Pic.data[APlane] + AY * Pic.linesize[APlane] + AX; }

  // One packed plane of AHeight rows, ALineSize bytes apart.
  static TTestPicture Packed(int AHeight, int ALineSize) {
    TTestPicture result;
    result.AddPlane(0, AHeight, ALineSize);
    return result;
  }
  // The chroma planes take half the width and height rounded up, so an odd size keeps its last
  // column and row: 38x32 gives 19x16 chroma samples, and each row is padded to 64 bytes.
  static TTestPicture YUV420P(int AWidth, int AHeight) {
    TTestPicture result;
    // Rounds up to a multiple of 64: 38 becomes 64, and 642 becomes (642 + 63) / 64 * 64 = 704.
    auto padded = [](int ABytes) { return (ABytes + 63) / 64 * 64; };
    result.AddPlane(0, AHeight, padded(AWidth));
    result.AddPlane(1, (AHeight + 1) / 2, padded((AWidth + 1) / 2));
    result.AddPlane(2, (AHeight + 1) / 2, padded((AWidth + 1) / 2));
    return result;
  }

 private:
  void AddPlane(int APlane, int ARows, int ALineSize) {
    // Filled with zeros, so row padding and any byte left unwritten read as 0. The size is
    // computed in size_t so that rows times stride cannot overflow int.
    Planes[APlane].assign(static_cast<size_t>(ARows) * static_cast<size_t>(ALineSize) + 64, 0);
    Pic.data[APlane] = Planes[APlane].data();
    Pic.linesize[APlane] = ALineSize;
  }
};

// Plain ints rather than bytes, so PixelColour can answer -1000 for an unexpected format, which
// then fails every tolerance check.
struct TRGB {
  int R, G, B;
};

// Colours in 8-bit RGB and BT.601 limited-range YUV.
struct TColour {
  const char* Name;
  TRGB RGB;
  uint8_t Y, U, V;
};
const TColour kRed{"red", {255, 0, 0}, 81, 90, 240};
const TColour kGreen{"green", {0, 255, 0}, 145, 54, 34};
const TColour kBlue{"blue", {0, 0, 255}, 41, 240, 110};
const TColour kWhite{"white", {255, 255, 255}, 235, 128, 128};

// A 38x32 YUV 4:2:0 picture of four blocks: red and green at the top, blue and white at the
// bottom, the left ones 16 wide. The width is no multiple of 8, where the scaler's fast paths
// have trouble with the last pixels of a row; the samples include the last column.
constexpr int kQuadWidth = 38, kQuadHeight = 32;
// Indexed as 2 for the bottom half plus 1 for the right half, as QuadrantPicture computes it.
const TColour* const kQuadrants[4] = {&kRed, &kGreen, &kBlue, &kWhite};
// Each row holds a quadrant index, then x and y. The last two rows sample column 37, the
// rightmost, in the top right and bottom right blocks.
const int kQuadrantSamples[6][3] = {{0, 8, 8}, {1, 26, 8}, {2, 8, 24}, {3, 26, 24}, {1, 37, 8}, {3, 37, 31}};

TTestPicture QuadrantPicture() {
  TTestPicture p = TTestPicture::YUV420P(kQuadWidth, kQuadHeight);
  for (int y = 0; y < kQuadHeight; ++y)
    for (int x = 0; x < kQuadWidth; ++x) {
      // Chroma is written at x/2, y/2 for every pixel, so each chroma sample ends up with the
      // colour of the last of its 2x2 pixels. The block borders lie at the even position 16, so no
      // chroma sample covers two blocks.
      const TColour& c = *kQuadrants[(y < 16 ? 0 : 2) + (x < 16 ? 0 : 1)];
      *p.At(0, x, y) = c.Y;
      *p.At(1, x / 2, y / 2) = c.U;
      *p.At(2, x / 2, y / 2) = c.V;
    }
  return p;
}

// Little-endian: the first byte holds the low bits.
uint32_t Word16(const uint8_t* AData) { return AData[0] | (AData[1] << 8); }

// The colour of a bitmap pixel, each field expanded to 0..255, reading the layout of the
// media library's format that belongs to the bitmap format.
TRGB PixelColour(const TBitmap& ABitmap, int AX, int AY) {
  // For 15-bit bitmaps BitsPixel reads 16, so the step is two bytes per pixel, as for 16-bit.
  const uint8_t* p = ABitmap.ScanLine(AY) + AX * ABitmap.BitsPixel / 8;
  switch (ABitmap.PixelFormat) {
    case pf32bit:
    // Blue is the lowest byte, as in BGR24 and BGRA; the alpha byte of the 32-bit case is not
    // read.
    case pf24bit: return {p[2], p[1], p[0]};
    case pf16bit: {
      const uint32_t w = Word16(p);
      // Red sits in the low five bits, six bits of green above it and blue on top, as in BGR565LE.
      // Each field is scaled to 0..255, so a green of 32 of 63 gives 32 * 255 / 63 = 129.
      return {int(w & 31) * 255 / 31, int((w >> 5) & 63) * 255 / 63, int(w >> 11) * 255 / 31};
    }
    case pf15bit: {
      const uint32_t w = Word16(p);
      // BGR555LE: three five-bit fields with red lowest; the top bit is ignored.
      return {int(w & 31) * 255 / 31, int((w >> 5) & 31) * 255 / 31, int((w >> 10) & 31) * 255 / 31};
    }
    // BGR8: three bits of red at the bottom, three of green, and two of blue on top, whose four
    // steps come out as 0, 85, 170 and 255.
    case pf8bit: return {(p[0] & 7) * 255 / 7, ((p[0] >> 3) & 7) * 255 / 7, (p[0] >> 6) * 85};
    default: ADD_FAILURE() << "unexpected format " << int(ABitmap.PixelFormat); return {-1000, -1000, -1000};
  }
}

// A file that cannot be opened reads as an empty vector, which then fails the size and content
// comparisons.
std::vector<uint8_t> ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t Le32(const std::vector<uint8_t>& AData, size_t AAt) {
  // BMP header fields are little-endian. The top byte is widened to uint32_t before it is shifted
  // by 24, so a byte above 127 cannot overflow int.
  return AData[AAt] | (AData[AAt + 1] << 8) | (AData[AAt + 2] << 16) | (uint32_t(AData[AAt + 3]) << 24);
}
uint32_t Le16(const std::vector<uint8_t>& AData, size_t AAt) { return AData[AAt] | (AData[AAt + 1] << 8); }

// A packed picture with a byte pattern that differs in every pixel and channel; alpha opaque.
TTestPicture PatternPicture(int AWidth, int AHeight, int ALineSize, int ABytesPixel) {
  TTestPicture p = TTestPicture::Packed(AHeight, ALineSize);
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x)
      for (int c = 0; c < ABytesPixel; ++c)
        *p.At(0, x * ABytesPixel + c, y) = c == 3 ? 255 : uint8_t(x * 7 + y * 13 + c * 31);
  return p;
}

// Loads the player's libraries once before the suite's first test and unloads them after its last;
// a failed load stops the suite with the loader's message.
class FormatConverterLib : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

// A folder of its own for each test, removed afterwards.
class FormatConverterBitmapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name make the folder unique, so parallel runs and other tests
    // never share it.
    FDir = std::filesystem::path(::testing::TempDir()) /
           ("tw-bmp-" + std::to_string(::getpid()) + "-" + info->name());
    // Clears whatever an interrupted earlier run left under the same name.
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string PathOf(const std::string& AName) const { return (FDir / AName).string(); }
  // A 4x4 24-bit bitmap of zeros.
  static TBitmap SmallBitmap() {
    TBitmap bmp;
    bmp.BitsPixel = 24;
    bmp.PixelFormat = pf24bit;
    bmp.SetSize(4, 4);
    return bmp;
  }

  std::filesystem::path FDir;
};

// Both a folder of its own and the loaded libraries, for tests that convert a picture and then
// save it.
class FormatConverterFileLib : public FormatConverterBitmapFile {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

}  // namespace

// SetBitsPixel and SetBMPPixFmt keep the depth, the bitmap's format and the media library's format
// in step; asking for 15 bits reads back as 16. A bad value throws invalid_argument with the value
// in its message and leaves the earlier setting, here 24-bit.
TEST(FormatConverter, FormatsFollowTheTableAndBadValuesChangeNothing) {
  struct Case {
    int32_t Written;
    int32_t Read;
    TBMPPixelFormat Format;
    AVPixelFormat AVFormat;
  } cases[] = {
      {8, 8, pf8bit, AV_PIX_FMT_BGR8},
      {15, 16, pf15bit, AV_PIX_FMT_BGR555LE},
      {16, 16, pf15bit, AV_PIX_FMT_BGR555LE},  // 16 is what 15 reads back: no change
      {24, 24, pf24bit, AV_PIX_FMT_BGR24},
      {16, 16, pf16bit, AV_PIX_FMT_BGR565LE},
      {32, 32, pf32bit, AV_PIX_FMT_BGRA},
  };
  // A single converter runs through every case, so each setting replaces the one before it.
  TFormatConverter conv;
  for (const auto& c : cases) {
    conv.SetBitsPixel(c.Written);
    EXPECT_EQ(conv.BitsPixel(), c.Read) << c.Written;
    EXPECT_EQ(conv.BMPPixFmt(), c.Format) << c.Written;
    EXPECT_EQ(conv.AVPixFmt(), c.AVFormat) << c.Written;
    EXPECT_EQ(conv.Bitmap().BitsPixel, c.Read) << c.Written;
    EXPECT_EQ(conv.Bitmap().PixelFormat, c.Format) << c.Written;
  }

  conv.SetBitsPixel(24);
  for (int32_t bad : {0, 1, 12, 33, -24}) {
    try {
      conv.SetBitsPixel(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid BitsPixel " + std::to_string(bad));
    }
  }
  for (TBMPPixelFormat bad : {pfDevice, pf4bit, pfCustom, TBMPPixelFormat(200)}) {
    try {
      conv.SetBMPPixFmt(bad);
      ADD_FAILURE() << "accepted " << int(bad);
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid PixelFormat " + std::to_string(int(bad)));
    }
  }
  EXPECT_EQ(conv.BMPPixFmt(), pf24bit);
  EXPECT_EQ(conv.AVPixFmt(), AV_PIX_FMT_BGR24);
  EXPECT_EQ(conv.Bitmap().BitsPixel, 24);
}

// Before any PictureToRGB there is no RGB picture. Each copy and conversion answers false with a
// message, and the bitmap's bytes stay as painted.
TEST(FormatConverter, WithoutAnRGBPictureNothingIsCopied) {
  TFormatConverter conv;
  conv.Bitmap().SetSize(4, 4);
  conv.Bitmap().Pixels.assign(conv.Bitmap().Pixels.size(), 0x5A);
  TTestPicture target = TTestPicture::YUV420P(4, 4);
  EXPECT_FALSE(conv.RGBToBitmap());
  EXPECT_FALSE(conv.BitmapToRGB());
  EXPECT_FALSE(conv.RGBToPicture(&target.Pic, AV_PIX_FMT_YUV420P, 4, 4));
  EXPECT_FALSE(conv.LastErrMsg().empty());
  EXPECT_EQ(conv.RGBPictureRef(), nullptr);
  EXPECT_EQ(conv.DIB().bmBits, nullptr);
  for (uint8_t b : conv.Bitmap().Pixels) ASSERT_EQ(b, 0x5A);
}

// Sources of the bitmap's own layout are used where they are; anything else is converted into
// the converter's buffer, with the same pixels.
TEST_F(FormatConverterLib, SourceIsUsedInPlaceOnlyWhenItHasTheBitmapsLayout) {
  // A source is used in place only with the bitmap's format, an even width and height, and a
  // stride equal to the bitmap's row rounded up to four bytes. For 642 BGR24 pixels the row takes
  // 1926 bytes, so a stride of 1928 is used in place and a stride of 1926 is converted.
  struct Case {
    const char* Name;
    TBMPPixelFormat Target;
    AVPixelFormat Source;
    int Width, Height, LineSize;
    bool InPlace;
  } cases[] = {
      {"BGRA, rows as long as the bitmap's", pf32bit, AV_PIX_FMT_BGRA, 640, 480, 2560, true},
      {"odd width", pf32bit, AV_PIX_FMT_BGRA, 641, 480, 2564, false},
      {"odd height", pf32bit, AV_PIX_FMT_BGRA, 640, 481, 2560, false},
      {"rows padded beyond the bitmap's", pf32bit, AV_PIX_FMT_BGRA, 640, 480, 2624, false},
      {"another format", pf32bit, AV_PIX_FMT_RGBA, 640, 480, 2560, false},
      {"BGR24, rows padded to four bytes", pf24bit, AV_PIX_FMT_BGR24, 642, 4, 1928, true},
      {"BGR24, rows not padded", pf24bit, AV_PIX_FMT_BGR24, 642, 4, 1926, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFormatConverter conv;
    conv.SetBMPPixFmt(c.Target);
    // The pattern gets as many bytes per pixel as the target bitmap, so the RGBA source also gets
    // four.
    const int bytesPixel = conv.BitsPixel() / 8;
    TTestPicture src = PatternPicture(c.Width, c.Height, c.LineSize, bytesPixel);
    ASSERT_TRUE(conv.PictureToRGB(&src.Pic, c.Source, c.Width, c.Height, true)) << conv.LastErrMsg();
    ASSERT_NE(conv.RGBPictureRef(), nullptr);
    const TBitmap& bmp = conv.Bitmap();
    EXPECT_EQ(bmp.Width, c.Width);
    EXPECT_EQ(bmp.Height, c.Height);
    EXPECT_EQ(conv.DIB().bmWidth, c.Width);
    EXPECT_EQ(conv.DIB().bmHeight, c.Height);
    EXPECT_EQ(conv.DIB().bmBitsPixel, conv.BitsPixel());
    if (c.InPlace) {
      // In place, no buffer is allocated, and the DIB points at the caller's plane with the
      // caller's stride.
      EXPECT_EQ(conv.RGBBuffer(), nullptr);
      EXPECT_EQ(conv.RGBBufSize(), 0);
      EXPECT_EQ(conv.RGBPictureRef()->data[0], src.Pic.data[0]);
      EXPECT_EQ(conv.DIB().bmBits, src.Pic.data[0]);
      EXPECT_EQ(conv.DIB().bmWidthBytes, c.LineSize);
    } else {
      // Converted, the DIB describes the converter's own RGB picture, whose stride may be longer
      // than the pixels of a row.
      EXPECT_EQ(conv.RGBPictureRef(), &conv.RGBPicture());
      EXPECT_EQ(conv.DIB().bmBits, conv.RGBBuffer());
      EXPECT_GE(conv.DIB().bmWidthBytes, c.Width * bytesPixel);
      EXPECT_GE(conv.RGBBufSize(), conv.DIB().bmWidthBytes * c.Height);
    }
    // Same pixels either way; RGBA has red and blue where BGRA has blue and red.
    const bool swapped = c.Source == AV_PIX_FMT_RGBA;
    // Samples the first, middle and last rows at the first, second and last columns, where
    // misplaced rows or columns show first.
    for (int y : {0, c.Height / 2, c.Height - 1})
      for (int x : {0, 1, c.Width - 1}) {
        const uint8_t* s = src.At(0, x * bytesPixel, y);
        const uint8_t* b = bmp.ScanLine(y) + x * bytesPixel;
        EXPECT_EQ(b[0], swapped ? s[2] : s[0]) << x << "," << y;
        EXPECT_EQ(b[1], s[1]) << x << "," << y;
        EXPECT_EQ(b[2], swapped ? s[0] : s[2]) << x << "," << y;
      }
  }
}

// A picture used in place is where BitmapToRGB writes: edits of the bitmap reach the source.
TEST_F(FormatConverterLib, BitmapEditsReachASourceUsedInPlace) {
  TFormatConverter conv;
  TTestPicture src = PatternPicture(4, 2, 16, 4);
  ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_BGRA, 4, 2, true)) << conv.LastErrMsg();
  ASSERT_EQ(conv.RGBBufSize(), 0);
  // Byte 2 of pixel 3 in row 1: an edit of the bitmap alone does not reach the source. BitmapToRGB
  // writes it into the RGB picture, which here is the source plane itself.
  conv.Bitmap().ScanLine(1)[3 * 4 + 2] = 0x11;
  EXPECT_NE(*src.At(0, 3 * 4 + 2, 1), 0x11);
  ASSERT_TRUE(conv.BitmapToRGB());
  EXPECT_EQ(*src.At(0, 3 * 4 + 2, 1), 0x11);
}

TEST_F(FormatConverterLib, YUVPicturesBecomeTheirColoursInEveryBitmapFormat) {
  // Tolerances: one step of the coarsest field, plus the scaler's rounding.
  struct Case {
    TBMPPixelFormat Format;
    int Tolerance;
  } cases[] = {{pf32bit, 4}, {pf24bit, 4}, {pf16bit, 12}, {pf15bit, 12}, {pf8bit, 90}};
  TTestPicture src = QuadrantPicture();
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TFormatConverter conv;
    conv.SetBMPPixFmt(c.Format);
    ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_YUV420P, kQuadWidth, kQuadHeight, true)) << conv.LastErrMsg();
    for (const auto& sample : kQuadrantSamples) {
      const TColour& want = *kQuadrants[sample[0]];
      const TRGB got = PixelColour(conv.Bitmap(), sample[1], sample[2]);
      EXPECT_NEAR(got.R, want.RGB.R, c.Tolerance) << want.Name << " at " << sample[1] << "," << sample[2];
      EXPECT_NEAR(got.G, want.RGB.G, c.Tolerance) << want.Name << " at " << sample[1] << "," << sample[2];
      EXPECT_NEAR(got.B, want.RGB.B, c.Tolerance) << want.Name << " at " << sample[1] << "," << sample[2];
    }
    // The 32-bit output from a YUV picture must have an opaque alpha byte.
    if (c.Format == pf32bit) {
      EXPECT_EQ(conv.Bitmap().ScanLine(8)[8 * 4 + 3], 255) << "opaque";
    }
  }
}

// The bitmap's rows of 642 pixels are 1928 bytes apart, the RGB picture's are not. Every row
// has its own grey, so a row placed at the wrong boundary shows.
TEST_F(FormatConverterLib, TwentyFourBitRowsLandAtTheBitmapsRowBoundaries) {
  const int w = 642, h = 480;
  TTestPicture src = TTestPicture::YUV420P(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *src.At(0, x, y) = uint8_t(16 + y % 220);
  for (int plane : {1, 2})
    std::fill(src.Planes[plane].begin(), src.Planes[plane].end(), uint8_t(128));

  TFormatConverter conv;
  conv.SetBitsPixel(24);
  ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_YUV420P, w, h, true)) << conv.LastErrMsg();
  // The stride of the RGB picture is the scaler's choice: at least 1926 bytes but never 1928 here,
  // so a copy of the whole block at once would shift every row.
  const int rgbStride = conv.DIB().bmWidthBytes;
  ASSERT_GE(rgbStride, 1926);
  ASSERT_NE(rgbStride, 1928);
  const TBitmap& bmp = conv.Bitmap();
  ASSERT_EQ(bmp.RowBytes(), 1928);
  // The bitmap holds exactly 480 rows of 1928 bytes, with no slack.
  ASSERT_EQ(bmp.Pixels.size(), size_t(1928) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bmp.ScanLine(y);
    const uint8_t* rgbRow = conv.DIB().bmBits + y * rgbStride;
    // Only the 1926 pixel bytes of each row are compared; the two padding bytes must be zero.
    ASSERT_EQ(std::memcmp(row, rgbRow, 1926), 0) << "row " << y;
    ASSERT_EQ(row[1926], 0) << "padding of row " << y;
    ASSERT_EQ(row[1927], 0) << "padding of row " << y;
    // Limited-range luma 16+k expands to k*255/219, rounded by adding half of 219. For row 100,
    // (100*255 + 109) / 219 = 116.
    const int grey = ((y % 220) * 255 + 109) / 219;
    for (int x : {0, w - 1})
      for (int ch = 0; ch < 3; ++ch)
        ASSERT_NEAR(row[x * 3 + ch], std::min(grey, 255), 3) << x << "," << y << " channel " << ch << ": "
                                                             << int(row[x * 3]) << " " << int(row[x * 3 + 1]) << " "
                                                             << int(row[x * 3 + 2]);
  }
}

TEST_F(FormatConverterLib, BufferIsReusedForSmallerPicturesAndGrownForLargerOnes) {
  TFormatConverter conv;
  // The odd width keeps the source out of place, so the converter has to allocate its buffer.
  TTestPicture big = PatternPicture(641, 480, 641 * 4, 4);
  ASSERT_TRUE(conv.PictureToRGB(&big.Pic, AV_PIX_FMT_BGRA, 641, 480, false)) << conv.LastErrMsg();
  const uint8_t* buffer = conv.RGBBuffer();
  const int size = conv.RGBBufSize();
  ASSERT_NE(buffer, nullptr);
  EXPECT_GE(size, 641 * 480 * 4);

  TTestPicture small = PatternPicture(321, 240, 321 * 4, 4);
  // A smaller picture fits into the buffer already there: it keeps the same address and size.
  ASSERT_TRUE(conv.PictureToRGB(&small.Pic, AV_PIX_FMT_BGRA, 321, 240, true)) << conv.LastErrMsg();
  EXPECT_EQ(conv.RGBBuffer(), buffer);
  EXPECT_EQ(conv.RGBBufSize(), size);
  EXPECT_EQ(conv.DIB().bmBits, buffer);
  EXPECT_EQ(conv.Bitmap().Width, 321);
  EXPECT_EQ(conv.Bitmap().Height, 240);
  for (int y : {0, 239}) EXPECT_EQ(std::memcmp(conv.Bitmap().ScanLine(y), small.At(0, 0, y), 321 * 4), 0) << y;

  // A larger picture must grow the buffer, and its last row must still arrive whole.
  TTestPicture larger = PatternPicture(1281, 720, 1281 * 4, 4);
  ASSERT_TRUE(conv.PictureToRGB(&larger.Pic, AV_PIX_FMT_BGRA, 1281, 720, true)) << conv.LastErrMsg();
  EXPECT_GE(conv.RGBBufSize(), 1281 * 720 * 4);
  EXPECT_EQ(std::memcmp(conv.Bitmap().ScanLine(719), larger.At(0, 0, 719), 1281 * 4), 0);
}

// A drawing on the bitmap comes back as YUV: bitmap -> RGB picture -> caller's picture.
TEST_F(FormatConverterLib, BitmapEditsComeBackAsYUV) {
  for (TBMPPixelFormat format : {pf32bit, pf24bit}) {
    SCOPED_TRACE(int(format));
    TTestPicture src = QuadrantPicture();
    TFormatConverter conv;
    conv.SetBMPPixFmt(format);
    ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_YUV420P, kQuadWidth, kQuadHeight, true)) << conv.LastErrMsg();
    // Paint the red block white.
    const int bytesPixel = conv.BitsPixel() / 8;
    // Sixteen rows of sixteen pixels cover exactly the red block. In 32-bit bitmaps this sets the
    // alpha bytes to 255 as well.
    for (int y = 0; y < 16; ++y) std::fill_n(conv.Bitmap().ScanLine(y), 16 * bytesPixel, uint8_t(255));
    ASSERT_TRUE(conv.BitmapToRGB());
    TTestPicture back = TTestPicture::YUV420P(kQuadWidth, kQuadHeight);
    ASSERT_TRUE(conv.RGBToPicture(&back.Pic, AV_PIX_FMT_YUV420P, kQuadWidth, kQuadHeight)) << conv.LastErrMsg();
    // Only the top left block changes; the others must come back as they went in.
    const TColour* expected[4] = {&kWhite, &kGreen, &kBlue, &kWhite};
    for (const auto& sample : kQuadrantSamples) {
      const TColour& want = *expected[sample[0]];
      const int x = sample[1], y = sample[2];
      EXPECT_NEAR(*back.At(0, x, y), want.Y, 3) << want.Name << " at " << x << "," << y;
      EXPECT_NEAR(*back.At(1, x / 2, y / 2), want.U, 3) << want.Name << " at " << x << "," << y;
      EXPECT_NEAR(*back.At(2, x / 2, y / 2), want.V, 3) << want.Name << " at " << x << "," << y;
    }
  }
}

// The application may resize the bitmap between the calls; the copies stay within both.
TEST_F(FormatConverterLib, CopiesBetweenBitmapAndPictureStayWithinBoth) {
  TFormatConverter conv;
  TTestPicture src = PatternPicture(33, 8, 33 * 4, 4);  // odd: converted into the buffer
  ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_BGRA, 33, 8, false)) << conv.LastErrMsg();
  const int stride = conv.DIB().bmWidthBytes;
  // A copy of the converted picture, used as the reference for both copy directions.
  const std::vector<uint8_t> rgb(conv.RGBBuffer(), conv.RGBBuffer() + stride * 8);

  struct Case {
    int Width, Height;
  } sizes[] = {{16, 40}, {64, 3}, {1, 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.Width) + "x" + std::to_string(s.Height));
    TBitmap& bmp = conv.Bitmap();
    bmp.SetSize(s.Width, s.Height);
    std::fill(bmp.Pixels.begin(), bmp.Pixels.end(), uint8_t(0xEE));
    ASSERT_TRUE(conv.RGBToBitmap());
    // Only the overlap is copied. For 16x40 that is 8 rows of 16*4 = 64 bytes, and every byte of
    // the bitmap outside it keeps 0xEE.
    const int rows = std::min(8, s.Height), bytes = std::min(33, s.Width) * 4;
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < bmp.RowBytes(); ++x) {
        const uint8_t want = (y < rows && x < bytes) ? rgb[size_t(y) * stride + x] : uint8_t(0xEE);
        ASSERT_EQ(bmp.ScanLine(y)[x], want) << x << "," << y;
      }

    std::fill(bmp.Pixels.begin(), bmp.Pixels.end(), uint8_t(0x33));
    ASSERT_TRUE(conv.BitmapToRGB());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 33 * 4; ++x) {
        // The reverse copy writes the same overlap into the RGB picture and leaves the rest of
        // each row and the remaining rows as they were.
        const uint8_t want = (y < rows && x < bytes) ? uint8_t(0x33) : rgb[size_t(y) * stride + x];
        ASSERT_EQ(conv.RGBBuffer()[size_t(y) * stride + x], want) << x << "," << y;
      }
    // Put the picture back for the next size.
    std::memcpy(const_cast<uint8_t*>(conv.RGBBuffer()), rgb.data(), rgb.size());
  }
}

TEST_F(FormatConverterLib, FailuresAnswerFalseAndLeaveNoRGBPicture) {
  TFormatConverter conv;
  TTestPicture src = PatternPicture(33, 8, 33 * 4, 4);
  struct Case {
    const char* Name;
    const TAVPicture* Picture;
    AVPixelFormat Format;
    int Width, Height;
    const char* Message;
  } cases[] = {
      {"no format", &src.Pic, AV_PIX_FMT_NONE, 33, 8, "Cannot initialize the toRGB conversion context"},
      {"hardware format", &src.Pic, AV_PIX_FMT_VAAPI, 33, 8, "Cannot initialize the toRGB conversion context"},
      {"unknown format", &src.Pic, AV_PIX_FMT_NB, 33, 8, "Cannot initialize the toRGB conversion context"},
      {"no picture", nullptr, AV_PIX_FMT_BGRA, 33, 8, nullptr},
      {"no width", &src.Pic, AV_PIX_FMT_BGRA, 0, 8, nullptr},
      {"negative height", &src.Pic, AV_PIX_FMT_BGRA, 33, -8, nullptr},
      {"beyond what the libraries handle", &src.Pic, AV_PIX_FMT_BGRA, 1 << 30, 8, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a good conversion, so the case shows that a failure also drops the RGB
    // picture that was already there.
    ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_BGRA, 33, 8, false)) << conv.LastErrMsg();
    EXPECT_FALSE(conv.PictureToRGB(c.Picture, c.Format, c.Width, c.Height, true));
    if (c.Message) {
      EXPECT_EQ(conv.LastErrMsg(), c.Message);
    }
    EXPECT_FALSE(conv.LastErrMsg().empty());
    EXPECT_EQ(conv.RGBPictureRef(), nullptr);
    // With the RGB picture gone, copying into the bitmap must fail as well.
    EXPECT_FALSE(conv.RGBToBitmap());
  }

  ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_BGRA, 33, 8, false)) << conv.LastErrMsg();
  TTestPicture target = TTestPicture::YUV420P(33, 8);
  // Bad target formats fail at the context for the reverse conversion; after them a valid target
  // must still convert.
  for (AVPixelFormat bad : {AV_PIX_FMT_NONE, AV_PIX_FMT_VAAPI, AV_PIX_FMT_NB}) {
    EXPECT_FALSE(conv.RGBToPicture(&target.Pic, bad, 33, 8)) << bad;
    EXPECT_EQ(conv.LastErrMsg(), "Cannot initialize the fromRGB conversion context");
  }
  EXPECT_TRUE(conv.RGBToPicture(&target.Pic, AV_PIX_FMT_YUV420P, 33, 8)) << conv.LastErrMsg();

  // A format change forgets the picture laid over the buffer but keeps the buffer.
  const int size = conv.RGBBufSize();
  conv.SetBitsPixel(24);
  EXPECT_EQ(conv.RGBPictureRef(), nullptr);
  EXPECT_FALSE(conv.BitmapToRGB());
  EXPECT_EQ(conv.RGBBufSize(), size);
}

TEST_F(FormatConverterLib, FailedAllocationAnswersFalse) {
  TFormatConverter conv;
  TTestPicture small = PatternPicture(3, 2, 12, 4);
  ASSERT_TRUE(conv.PictureToRGB(&small.Pic, AV_PIX_FMT_BGRA, 3, 2, false)) << conv.LastErrMsg();

  TTestPicture big = PatternPicture(641, 480, 641 * 4, 4);
  // av_max_alloc caps each later allocation by the media library at 4096 bytes, far below
  // 641*480*4. The cap is lifted again before any check, so a failed expectation cannot leave it
  // in place for later tests.
  ff::av_max_alloc(4096);
  const bool converted = conv.PictureToRGB(&big.Pic, AV_PIX_FMT_BGRA, 641, 480, true);
  ff::av_max_alloc(INT_MAX);
  EXPECT_FALSE(converted);
  EXPECT_EQ(conv.LastErrMsg().rfind("Cannot allocate ", 0), 0u) << conv.LastErrMsg();
  EXPECT_EQ(conv.RGBPictureRef(), nullptr);
  // After the failure the old small buffer is gone as well: no buffer and a size of zero.
  EXPECT_EQ(conv.RGBBuffer(), nullptr);
  EXPECT_EQ(conv.RGBBufSize(), 0);
  EXPECT_FALSE(conv.RGBToBitmap());

  // With the cap lifted the same conversion succeeds, which shows the failure left the converter
  // usable.
  ASSERT_TRUE(conv.PictureToRGB(&big.Pic, AV_PIX_FMT_BGRA, 641, 480, true)) << conv.LastErrMsg();
  EXPECT_GE(conv.RGBBufSize(), 641 * 480 * 4);
}

// Every depth is written with its header fields and bottom-up padded rows and reads back as
// the same pixels.
TEST_F(FormatConverterBitmapFile, EveryDepthRoundTrips) {
  struct Case {
    TBMPPixelFormat Format;
    int Bits;
    uint32_t Compression;
    uint32_t Offset;      // headers, masks and palette
    uint32_t RowBytes;    // for 5 pixels
    uint32_t ClrUsed;
  } cases[] = {
      {pf32bit, 32, 0, 54, 20, 0},  {pf24bit, 24, 0, 54, 16, 0},    {pf16bit, 16, 3, 66, 12, 0},
      {pf15bit, 16, 0, 54, 12, 0},  {pf8bit, 8, 0, 54 + 1024, 8, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TBitmap bmp;
    bmp.BitsPixel = c.Bits;
    bmp.PixelFormat = c.Format;
    bmp.SetSize(5, 3);
    // Bytes that hold pixels in each row: 5 * 24 / 8 = 15 for 24-bit.
    const int used = 5 * c.Bits / 8;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < used; ++x) bmp.ScanLine(y)[x] = uint8_t(x * 17 + y * 91 + 3);
    if (c.Format == pf15bit)  // the unused top bit reads back as 0
      for (int y = 0; y < 3; ++y)
        for (int x = 1; x < used; x += 2) bmp.ScanLine(y)[x] &= 0x7F;

    const std::string path = PathOf("depth.bmp");
    std::string error;
    ASSERT_TRUE(SaveBitmapFile(bmp, path, error)) << error;
    const std::vector<uint8_t> file = ReadFile(path);
    const uint32_t imageBytes = c.RowBytes * 3;
    ASSERT_EQ(file.size(), c.Offset + imageBytes);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // BMP header fields: the file size at 2, the data offset at 10, the info header size at 14,
    // then width, height, planes, bits, compression, image size at 34 and colours used at 46.
    EXPECT_EQ(Le32(file, 2), file.size());
    EXPECT_EQ(Le32(file, 10), c.Offset);
    EXPECT_EQ(Le32(file, 14), 40u);
    EXPECT_EQ(Le32(file, 18), 5u);
    EXPECT_EQ(Le32(file, 22), 3u);  // positive: bottom-up
    EXPECT_EQ(Le16(file, 26), 1u);
    EXPECT_EQ(Le16(file, 28), uint32_t(c.Bits));
    EXPECT_EQ(Le32(file, 30), c.Compression);
    EXPECT_EQ(Le32(file, 34), imageBytes);
    EXPECT_EQ(Le32(file, 46), c.ClrUsed);
    if (c.Compression == 3) {
      EXPECT_EQ(Le32(file, 54), 0xF800u);
      EXPECT_EQ(Le32(file, 58), 0x07E0u);
      EXPECT_EQ(Le32(file, 62), 0x001Fu);
    }
    // The file's first row is the bitmap's last; padding is zero.
    for (int fileRow = 0; fileRow < 3; ++fileRow) {
      const size_t at = c.Offset + fileRow * c.RowBytes;
      // The 16-bit bytes are not compared here, because the file orders the colour fields
      // differently from the bitmap, as the next test shows.
      if (c.Bits != 16) {
        EXPECT_EQ(std::memcmp(&file[at], bmp.ScanLine(2 - fileRow), used), 0) << fileRow;
      }
      for (uint32_t x = used; x < c.RowBytes; ++x) EXPECT_EQ(file[at + x], 0) << fileRow << "," << x;
    }

    TBitmap loaded;
    ASSERT_TRUE(LoadBitmapFile(path, loaded, error)) << error;
    EXPECT_EQ(loaded.Width, 5);
    EXPECT_EQ(loaded.Height, 3);
    EXPECT_EQ(loaded.BitsPixel, c.Bits);
    EXPECT_EQ(loaded.PixelFormat, c.Format);
    EXPECT_EQ(loaded.Pixels, bmp.Pixels);
  }
}

// The 16-bit files keep the usual BMP field order (blue lowest); the bitmaps hold red lowest.
TEST_F(FormatConverterBitmapFile, SixteenBitFilesHoldTheColoursInBMPOrder) {
  struct Case {
    TBMPPixelFormat Format;
    uint16_t Red, Green, Blue;          // in the bitmap
    uint16_t FileRed, FileGreen, FileBlue;  // in the file
  } cases[] = {
      {pf16bit, 0x001F, 0x07E0, 0xF800, 0xF800, 0x07E0, 0x001F},
      {pf15bit, 0x001F, 0x03E0, 0x7C00, 0x7C00, 0x03E0, 0x001F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TBitmap bmp;
    bmp.BitsPixel = 16;
    bmp.PixelFormat = c.Format;
    bmp.SetSize(3, 1);
    // Each pixel holds one colour field at its largest value. In the file the red and blue fields
    // swap places: the 565 red 0x001F is stored as 0xF800.
    const uint16_t pixels[3] = {c.Red, c.Green, c.Blue};
    for (int x = 0; x < 3; ++x) {
      bmp.ScanLine(0)[2 * x] = uint8_t(pixels[x]);
      bmp.ScanLine(0)[2 * x + 1] = uint8_t(pixels[x] >> 8);
    }
    std::string error;
    const std::string path = PathOf("sixteen.bmp");
    ASSERT_TRUE(SaveBitmapFile(bmp, path, error)) << error;
    const std::vector<uint8_t> file = ReadFile(path);
    const size_t offset = Le32(file, 10);
    EXPECT_EQ(Le16(file, offset), c.FileRed);
    EXPECT_EQ(Le16(file, offset + 2), c.FileGreen);
    EXPECT_EQ(Le16(file, offset + 4), c.FileBlue);
  }
}

// The palette of the 8-bit files gives each index the colour the converter meant by it.
TEST_F(FormatConverterFileLib, EightBitPaletteMatchesTheConvertersPictures) {
  TTestPicture src = QuadrantPicture();
  TFormatConverter conv;
  conv.SetBitsPixel(8);
  ASSERT_TRUE(conv.PictureToRGB(&src.Pic, AV_PIX_FMT_YUV420P, kQuadWidth, kQuadHeight, true)) << conv.LastErrMsg();
  std::string error;
  const std::string path = PathOf("palette.bmp");
  ASSERT_TRUE(SaveBitmapFile(conv.Bitmap(), path, error)) << error;
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_EQ(file.size(), 54u + 1024 + 40 * kQuadHeight);  // rows of 38 bytes padded to 40
  // The 8-bit output is dithered: compare the mean palette colour of a 4x4 area of each block.
  for (const auto& sample : kQuadrantSamples) {
    const TColour& want = *kQuadrants[sample[0]];
    const int x0 = std::min(sample[1], kQuadWidth - 4), y0 = std::min(sample[2], kQuadHeight - 4);
    int sum[3] = {};
    for (int y = y0; y < y0 + 4; ++y)
      for (int x = x0; x < x0 + 4; ++x) {
        // The palette starts right after the 54 header bytes; each entry has 4 bytes and is
        // indexed by the bitmap's byte.
        const size_t entry = 54 + size_t(conv.Bitmap().ScanLine(y)[x]) * 4;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += file[entry + ch];  // blue, green, red
      }
    EXPECT_NEAR(sum[2] / 16, want.RGB.R, 24) << want.Name << " at " << sample[1] << "," << sample[2];
    EXPECT_NEAR(sum[1] / 16, want.RGB.G, 24) << want.Name << " at " << sample[1] << "," << sample[2];
    // Blue has only four levels, so the mean may stray from it twice as far as from red or green.
    EXPECT_NEAR(sum[0] / 16, want.RGB.B, 48) << want.Name << " at " << sample[1] << "," << sample[2];
  }
  // The steps between: red field 1 of 7, green 6 of 7, blue 2 of 3.
  const size_t entry = 54 + size_t(0b10110001) * 4;
  EXPECT_EQ(file[entry + 2], 36);
  EXPECT_EQ(file[entry + 1], 219);
  EXPECT_EQ(file[entry + 0], 170);
}

TEST_F(FormatConverterBitmapFile, FailedSavesLeaveNoFileBehind) {
  TBitmap bmp = SmallBitmap();
  std::string error;

  // The final name is taken by a folder: the rename fails after the data was written.
  std::filesystem::create_directory(PathOf("taken.bmp"));
  EXPECT_FALSE(SaveBitmapFile(bmp, PathOf("taken.bmp"), error));
  EXPECT_NE(error.find("taken.bmp"), std::string::npos) << error;
  // A missing folder makes the save fail before anything is written, and the error must name the
  // part that is missing.
  EXPECT_FALSE(SaveBitmapFile(bmp, PathOf("missing/folder.bmp"), error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  std::vector<std::string> names;
  // Only the folder that blocked the name may remain: no temporary file and no part of a file.
  for (const auto& entry : std::filesystem::directory_iterator(FDir)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"taken.bmp"});

  // Bitmaps that cannot be written leave an existing file as it was.
  const std::string path = PathOf("kept.bmp");
  ASSERT_TRUE(SaveBitmapFile(bmp, path, error)) << error;
  const std::vector<uint8_t> before = ReadFile(path);
  TBitmap empty;
  TBitmap mismatched = bmp;
  mismatched.BitsPixel = 32;
  TBitmap unsupported = bmp;
  unsupported.PixelFormat = pf4bit;
  unsupported.BitsPixel = 4;
  // An empty bitmap, a depth that disagrees with the format, and a 4-bit format must all fail
  // before the existing file is touched.
  for (const TBitmap* bad : {&empty, &mismatched, &unsupported}) {
    error.clear();
    EXPECT_FALSE(SaveBitmapFile(*bad, path, error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(ReadFile(path), before);
}

// The system ends a name at a zero byte: such a name would write or read the file named by what
// comes before it.
TEST_F(FormatConverterBitmapFile, NamesWithAZeroByteAreRefused) {
  TBitmap bmp = SmallBitmap();
  std::string error;
  const std::string kept = PathOf("kept.bmp");
  ASSERT_TRUE(SaveBitmapFile(bmp, kept, error)) << error;
  const std::vector<uint8_t> before = ReadFile(kept);
  TBitmap other = bmp;
  other.Pixels.assign(other.Pixels.size(), 0xA5);
  // A name that holds a zero byte right after the name of an existing file; the error shows the
  // byte as the two characters \0.
  const std::string zeroed = kept + std::string(1, '\0') + ".txt";

  EXPECT_FALSE(SaveBitmapFile(other, zeroed, error));
  EXPECT_EQ(error, kept + "\\0.txt: a file name cannot hold a zero byte");
  EXPECT_EQ(ReadFile(kept), before);
  EXPECT_FALSE(SaveBitmapFile(other, PathOf("new.bmp") + std::string(1, '\0'), error));
  // Nothing may be created under the part of the name before the zero byte.
  EXPECT_FALSE(std::filesystem::exists(PathOf("new.bmp")));

  TBitmap loaded;
  error.clear();
  EXPECT_FALSE(LoadBitmapFile(zeroed, loaded, error));
  EXPECT_EQ(error, kept + "\\0.txt: a file name cannot hold a zero byte");
  // A refused load leaves the target bitmap empty.
  EXPECT_TRUE(loaded.Empty());
}

TEST_F(FormatConverterBitmapFile, LoadReadsTopDownFilesAndRefusesDamagedOnes) {
  TBitmap bmp;
  bmp.BitsPixel = 24;
  bmp.PixelFormat = pf24bit;
  bmp.SetSize(3, 2);
  for (size_t i = 0; i < bmp.Pixels.size(); ++i) bmp.Pixels[i] = uint8_t(i * 11 + 1);
  for (int y = 0; y < 2; ++y) bmp.ScanLine(y)[9] = bmp.ScanLine(y)[10] = bmp.ScanLine(y)[11] = 0;  // padding
  const std::string path = PathOf("source.bmp");
  std::string error;
  ASSERT_TRUE(SaveBitmapFile(bmp, path, error)) << error;
  const std::vector<uint8_t> file = ReadFile(path);

  auto write = [&](const std::string& AName, const std::vector<uint8_t>& AData) {
    std::ofstream(PathOf(AName), std::ios::binary).write(reinterpret_cast<const char*>(AData.data()), AData.size());
    return PathOf(AName);
  };

  // Negative height: the first row in the file is the top row.
  std::vector<uint8_t> topDown = file;
  const int32_t minusTwo = -2;
  // A height of -2 at offset 22 marks a top-down file. Each row holds 3 pixels of 3 bytes padded
  // to 12, and the two rows are swapped, so loading must give the same pixels.
  std::memcpy(&topDown[22], &minusTwo, 4);
  std::memcpy(&topDown[54], &file[54 + 12], 12);
  std::memcpy(&topDown[54 + 12], &file[54], 12);
  TBitmap loaded;
  ASSERT_TRUE(LoadBitmapFile(write("topdown.bmp", topDown), loaded, error)) << error;
  EXPECT_EQ(loaded.Pixels, bmp.Pixels);

  std::vector<uint8_t> truncated(file.begin(), file.end() - 1);
  std::vector<uint8_t> notBMP = file;
  notBMP[0] = 'P';
  std::vector<uint8_t> compressed = file;
  compressed[30] = 1;  // run-length encoded
  std::vector<uint8_t> hugeHeight = file;
  // Byte 25 is the top byte of the height, so 0x7F there asks for over two thousand million rows,
  // far more than the file holds.
  hugeHeight[25] = 0x7F;
  for (const auto& [name, data] : {std::pair{"truncated", truncated}, std::pair{"not-bmp", notBMP},
                                   std::pair{"compressed", compressed}, std::pair{"huge", hugeHeight}}) {
    SCOPED_TRACE(name);
    // A failed load must leave the bitmap it was given exactly as it was.
    TBitmap untouched = loaded;
    error.clear();
    EXPECT_FALSE(LoadBitmapFile(write(std::string(name) + ".bmp", data), untouched, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(untouched.Pixels, loaded.Pixels);
  }
  EXPECT_FALSE(LoadBitmapFile(PathOf("absent.bmp"), loaded, error));
  // When the file cannot be opened, the error must name it.
  EXPECT_NE(error.find("absent.bmp"), std::string::npos) << error;
}
