// The three demonstration hooks on pictures and sound made here: the brightened rectangle of the
// frame hook, the time stamp and icon of the video hook, and the silenced channels of the audio
// hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QImage>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "player/DemoHooks.h"

namespace tw::app {
namespace {

// ---- Frame hook --------------------------------------------------------------------------------

// The hook reads the layout of each pixel format from the utility library.
class FrameHook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

constexpr int kPlaneWidth = 16;
constexpr int kPlaneHeight = 8;
constexpr int kStride = 20;  // 4 bytes of padding after each row, which must stay as they are

std::vector<uint8_t> MakePlane() {
  std::vector<uint8_t> plane(kStride * kPlaneHeight);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * 37 % 256);
  plane[2 * kStride + 3] = 250;  // limited at 255
  plane[2 * kStride + 4] = 205;  // exactly 255
  plane[2 * kStride + 5] = 204;  // 254
  return plane;
}

TEST_F(FrameHook, BrightensTheClippedRectangleOnly) {
  const struct {
    const char* name;
    TRect rect;
    TRect changed;  // in the picture; empty: nothing changes
  } cases[] = {
      {"inside", {2, 1, 6, 4}, {2, 1, 6, 4}},
      {"whole", {0, 0, kPlaneWidth, kPlaneHeight}, {0, 0, kPlaneWidth, kPlaneHeight}},
      {"over the top left", {-3, -2, 4, 3}, {0, 0, 4, 3}},
      {"over the bottom right", {12, 5, 30, 20}, {12, 5, kPlaneWidth, kPlaneHeight}},
      {"right of the picture", {kPlaneWidth, 0, 30, 5}, {}},
      {"no width", {5, 2, 5, 7}, {}},
      {"corners not ordered", {6, 4, 2, 1}, {}},  // the player orders them before the hook
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> plane = MakePlane();
    const std::vector<uint8_t> original = plane;
    TAVPicture picture;
    picture.data[0] = plane.data();
    picture.linesize[0] = kStride;
    BrightenRect(picture, AV_PIX_FMT_YUV420P, kPlaneWidth, kPlaneHeight, c.rect);
    for (int y = 0; y < kPlaneHeight; ++y)
      for (int x = 0; x < kStride; ++x) {
        const size_t at = static_cast<size_t>(y * kStride + x);
        const bool inside = x >= c.changed.left && x < c.changed.right && y >= c.changed.top && y < c.changed.bottom;
        const int expected = inside ? std::min(original[at] + 50, 255) : original[at];
        ASSERT_EQ(plane[at], expected) << c.name << " at " << x << "," << y;
      }
  }
}

// The hook leaves a picture without planes alone.
TEST_F(FrameHook, NoPlaneNoChange) {
  TAVPicture picture;
  BrightenRect(picture, AV_PIX_FMT_YUV420P, kPlaneWidth, kPlaneHeight, TRect{0, 0, 4, 4});
  EXPECT_EQ(picture.data[0], nullptr);
}

// Each plane of a picture: the bytes of one pixel in it, and which of them the hook brightens.
struct TPlaneLayout {
  int bytes;
  std::vector<int> brightened;
};

// In every pixel format the rectangle covers the same pixels: the colours of packed RGB (not
// alpha, not the unused byte), the luma of YUV and grey pictures, all three colour planes of
// planar RGB. Formats whose samples are not whole bytes of 8 bits are left alone.
TEST_F(FrameHook, BrightensTheColoursOfTheRectangleInEachPixelFormat) {
  const TRect rect{2, 1, 6, 4};
  const struct {
    AVPixelFormat format;
    std::vector<TPlaneLayout> planes;
  } cases[] = {
      {AV_PIX_FMT_RGB24, {{3, {0, 1, 2}}}},
      {AV_PIX_FMT_BGR24, {{3, {0, 1, 2}}}},
      {AV_PIX_FMT_RGBA, {{4, {0, 1, 2}}}},
      {AV_PIX_FMT_BGRA, {{4, {0, 1, 2}}}},
      {AV_PIX_FMT_ARGB, {{4, {1, 2, 3}}}},
      {AV_PIX_FMT_ABGR, {{4, {1, 2, 3}}}},
      {AV_PIX_FMT_RGB0, {{4, {0, 1, 2}}}},
      {AV_PIX_FMT_BGR0, {{4, {0, 1, 2}}}},
      {AV_PIX_FMT_0RGB, {{4, {1, 2, 3}}}},
      {AV_PIX_FMT_0BGR, {{4, {1, 2, 3}}}},
      {AV_PIX_FMT_YUV420P, {{1, {0}}, {1, {}}, {1, {}}}},
      {AV_PIX_FMT_YUVJ444P, {{1, {0}}, {1, {}}, {1, {}}}},
      {AV_PIX_FMT_YUVA420P, {{1, {0}}, {1, {}}, {1, {}}, {1, {}}}},
      {AV_PIX_FMT_NV12, {{1, {0}}, {2, {}}}},
      {AV_PIX_FMT_GRAY8, {{1, {0}}}},
      {AV_PIX_FMT_YA8, {{2, {0}}}},
      {AV_PIX_FMT_YUYV422, {{2, {0}}}},
      {AV_PIX_FMT_UYVY422, {{2, {1}}}},
      {AV_PIX_FMT_GBRP, {{1, {0}}, {1, {0}}, {1, {0}}}},
      {AV_PIX_FMT_GBRAP, {{1, {0}}, {1, {0}}, {1, {0}}, {1, {}}}},
      {AV_PIX_FMT_PAL8, {{1, {}}}},                            // indexes into a palette
      {AV_PIX_FMT_YUV420P10LE, {{2, {}}, {2, {}}, {2, {}}}},  // 10-bit samples
      {AV_PIX_FMT_RGB565LE, {{2, {}}}},
      {AV_PIX_FMT_RGB48LE, {{6, {}}}},
      {AV_PIX_FMT_MONOBLACK, {{1, {}}}},
  };
  for (const auto& c : cases) {
    const char* name = ff::av_get_pix_fmt_name(c.format);
    std::vector<std::vector<uint8_t>> planes;
    TAVPicture picture;
    for (size_t p = 0; p < c.planes.size(); ++p) {
      const int stride = kPlaneWidth * c.planes[p].bytes + 4;  // padding, which must stay as it is
      planes.emplace_back(static_cast<size_t>(stride * kPlaneHeight));
      for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = static_cast<uint8_t>((i * 37 + p * 11) % 256);
      picture.data[p] = planes[p].data();
      picture.linesize[p] = stride;
    }
    const std::vector<std::vector<uint8_t>> original = planes;
    BrightenRect(picture, c.format, kPlaneWidth, kPlaneHeight, rect);
    for (size_t p = 0; p < c.planes.size(); ++p) {
      const TPlaneLayout& layout = c.planes[p];
      const int stride = picture.linesize[p];
      int wrong = 0;
      for (int y = 0; y < kPlaneHeight; ++y)
        for (int at = 0; at < stride; ++at) {
          const int x = at / layout.bytes;
          const bool inside = at < kPlaneWidth * layout.bytes && x >= rect.left && x < rect.right && y >= rect.top &&
                              y < rect.bottom;
          const bool brightened = inside && std::find(layout.brightened.begin(), layout.brightened.end(),
                                                      at % layout.bytes) != layout.brightened.end();
          const uint8_t was = original[p][static_cast<size_t>(y * stride + at)];
          const int expected = brightened ? std::min(was + 50, 255) : was;
          if (planes[p][static_cast<size_t>(y * stride + at)] != expected && ++wrong <= 3)
            ADD_FAILURE() << name << " plane " << p << " byte " << at << " of row " << y << ": "
                          << int{planes[p][static_cast<size_t>(y * stride + at)]} << ", expected " << expected;
        }
      EXPECT_EQ(wrong, 0) << name << " plane " << p;
    }
  }
}

// ---- Video hook --------------------------------------------------------------------------------

struct TRGB {
  int r, g, b;
};

// A pixel of the bitmap, in its own layout, as 8-bit red, green and blue.
TRGB PixelOf(const TBitmap& ABitmap, int AX, int AY) {
  const uint8_t* p = ABitmap.ScanLine(AY);
  switch (ABitmap.PixelFormat) {
    case pf32bit: return {p[AX * 4 + 2], p[AX * 4 + 1], p[AX * 4]};
    case pf24bit: return {p[AX * 3 + 2], p[AX * 3 + 1], p[AX * 3]};
    case pf16bit: {
      const int w = p[AX * 2] | p[AX * 2 + 1] << 8;
      return {(w & 0x1f) << 3, (w >> 5 & 0x3f) << 2, (w >> 11 & 0x1f) << 3};
    }
    case pf15bit: {
      const int w = p[AX * 2] | p[AX * 2 + 1] << 8;
      return {(w & 0x1f) << 3, (w >> 5 & 0x1f) << 3, (w >> 10 & 0x1f) << 3};
    }
    default: return {-1, -1, -1};
  }
}

bool White(const TRGB& APixel) { return APixel.r >= 240 && APixel.g >= 240 && APixel.b >= 240; }
bool Black(const TRGB& APixel) { return APixel.r == 0 && APixel.g == 0 && APixel.b == 0; }
bool Red(const TRGB& APixel) { return APixel.r >= 240 && APixel.g == 0 && APixel.b == 0; }

TBitmap MakeBitmap(TBMPPixelFormat AFormat, int ABits) {
  TBitmap bitmap;
  bitmap.PixelFormat = AFormat;
  bitmap.BitsPixel = ABits;
  bitmap.SetSize(201, 100);  // odd: rows are padded to four bytes
  return bitmap;
}

QImage RedIcon() {
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(QColor(255, 0, 0));
  return icon;
}

TEST(VideoHook, DrawsTheTimeStampAndTheIconInEachLayout) {
  const struct {
    const char* name;
    TBMPPixelFormat format;
    int bits;
  } cases[] = {{"32 bits", pf32bit, 32}, {"24 bits", pf24bit, 24}, {"16 bits", pf16bit, 16}, {"15 bits", pf15bit, 16}};
  for (const auto& c : cases) {
    TBitmap bitmap = MakeBitmap(c.format, c.bits);
    DrawTimeStamp(bitmap, 1234567, RedIcon());
    const int w = bitmap.Width, h = bitmap.Height;

    // The text: white pixels right of and below (10, 10), nothing drawn above or left of it.
    int white = 0, strayAboveOrLeft = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < w; ++x) {
        const TRGB p = PixelOf(bitmap, x, y);
        if (x < 10 || y < 10) strayAboveOrLeft += Black(p) ? 0 : 1;
        else white += White(p) ? 1 : 0;
      }
    EXPECT_GT(white, 100) << c.name;
    EXPECT_EQ(strayAboveOrLeft, 0) << c.name;
    bool whiteNearTop = false;  // the top of the capitals touches the rectangle's top
    for (int x = 10; x < 40 && !whiteNearTop; ++x)
      for (int y = 10; y < 16 && !whiteNearTop; ++y) whiteNearTop = White(PixelOf(bitmap, x, y));
    EXPECT_TRUE(whiteNearTop) << c.name;

    // The icon: 16 x 16, 10 pixels from the right and bottom edges, in its own colours.
    const int left = w - 16 - 10, top = h - 16 - 10;
    const std::pair<int, int> corners[] = {{left, top}, {left + 15, top}, {left, top + 15}, {left + 15, top + 15}};
    for (const auto& [x, y] : corners) {
      const TRGB p = PixelOf(bitmap, x, y);
      EXPECT_TRUE(Red(p)) << c.name << " icon at " << x << "," << y << ": " << p.r << "," << p.g << "," << p.b;
    }
    const std::pair<int, int> beside[] = {{left - 1, top}, {left + 16, top + 15}, {left, top - 1}, {left + 15, top + 16}};
    for (const auto& [x, y] : beside)
      EXPECT_TRUE(Black(PixelOf(bitmap, x, y))) << c.name << " beside the icon at " << x << "," << y;
  }
}

// An 8-bit bitmap has no QImage counterpart: it stays as it came.
TEST(VideoHook, LeavesAnEightBitBitmapAlone) {
  TBitmap bitmap = MakeBitmap(pf8bit, 8);
  std::fill(bitmap.Pixels.begin(), bitmap.Pixels.end(), uint8_t{0x49});
  const std::vector<uint8_t> original = bitmap.Pixels;
  DrawTimeStamp(bitmap, 0, RedIcon());
  EXPECT_EQ(bitmap.Pixels, original);
}

// ---- Audio hook --------------------------------------------------------------------------------

TEST(AudioHook, SilencesEvenOrOddChannelsByFiveSecondPeriod) {
  const struct {
    const char* name;
    int64_t pts;
    int32_t channels;
    int32_t bytes;
    std::vector<int> silenced;  // sample positions
  } cases[] = {
      {"stereo at 0 s: left", 0, 2, 16, {0, 2, 4, 6}},
      {"stereo just before 5 s: left", 4999999, 2, 16, {0, 2, 4, 6}},
      {"stereo at 5 s: right", 5000000, 2, 16, {1, 3, 5, 7}},
      {"stereo at 10 s: left", 10000000, 2, 16, {0, 2, 4, 6}},
      {"six channels at 0 s", 0, 6, 24, {0, 2, 4, 6, 8, 10}},
      {"six channels at 7 s", 7000000, 6, 24, {1, 3, 5, 7, 9, 11}},
      {"incomplete last frame", 0, 3, 16, {0, 2, 3, 5, 6}},
      {"incomplete last frame, odd period", 5000000, 3, 16, {1, 4, 7}},
      {"a stray byte is no sample", 0, 2, 9, {0, 2}},
      {"mono, even period: all", 0, 1, 8, {0, 1, 2, 3}},
      {"mono, odd period: none", 5000000, 1, 8, {}},
      // Truncating division: the 5 s before 0 are even like the 5 s after it.
      {"just after -5 s", -4999999, 2, 8, {0, 2}},
      {"at -5 s", -5000000, 2, 8, {1, 3}},
      {"no channels", 0, 0, 8, {}},
      {"negative channels", 0, -2, 8, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> block(static_cast<size_t>(c.bytes));
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x11 + i);
    const std::vector<uint8_t> original = block;
    SilenceAlternateChannels(c.pts, block.data(), c.bytes, c.channels);
    for (size_t i = 0; i < block.size(); ++i) {
      const bool silenced = i / 2 * 2 + 1 < block.size() &&
                            std::find(c.silenced.begin(), c.silenced.end(), static_cast<int>(i / 2)) != c.silenced.end();
      EXPECT_EQ(block[i], silenced ? 0 : original[i]) << c.name << " byte " << i;
    }
  }
}

}  // namespace
}  // namespace tw::app
