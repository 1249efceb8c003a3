// Where a picture goes in the output area, for ordinary shapes and for aspect ratios no picture
// should have: whatever the ratio, the rectangle stays inside the area.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "FFPlay/Display.h"

using namespace tw;

namespace {

struct TFitCase {
  const char* Name;
  int AreaWidth;
  int AreaHeight;
  int PictureWidth;
  int PictureHeight;
  AVRational Sar;
  float Aspect;
  SDL_Rect Expected;  // relative to the area's corner
};

void PrintTo(const TFitCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class FitPicture : public ::testing::TestWithParam<TFitCase> {};

}  // namespace

TEST_P(FitPicture, StaysInsideTheArea) {
  const TFitCase& c = GetParam();
  const int left = 10;
  const int top = 20;
  const SDL_Rect r = FitPictureRect(left, top, c.AreaWidth, c.AreaHeight, c.PictureWidth, c.PictureHeight, c.Sar,
                                    c.Aspect);
  EXPECT_EQ(r.x - left, c.Expected.x);
  EXPECT_EQ(r.y - top, c.Expected.y);
  EXPECT_EQ(r.w, c.Expected.w);
  EXPECT_EQ(r.h, c.Expected.h);
  // Inside the area, which counts as one pixel at least: the rectangle is never empty.
  EXPECT_GE(r.x, left);
  EXPECT_GE(r.y, top);
  EXPECT_LE(static_cast<int64_t>(r.x) - left + r.w, std::max(c.AreaWidth, 1));
  EXPECT_LE(static_cast<int64_t>(r.y) - top + r.h, std::max(c.AreaHeight, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FitPicture,
    ::testing::Values(
        // The picture's own shape (aspect 0), and a display aspect that leaves bands.
        TFitCase{"OwnShape", 320, 240, 160, 120, {1, 1}, 0.0f, {0, 0, 320, 240}},
        TFitCase{"OwnShapeWithSar", 320, 240, 160, 120, {3, 2}, 0.0f, {0, 40, 320, 160}},
        TFitCase{"SquareInAWideArea", 320, 240, 160, 120, {1, 1}, 1.0f, {40, 0, 240, 240}},
        TFitCase{"WideInATallArea", 100, 300, 16, 9, {0, 1}, 2.0f, {0, 125, 100, 50}},
        // Ratios far outside what the player takes: a line along one side, never beyond the area.
        TFitCase{"HugeAspect", 320, 240, 160, 120, {1, 1}, 1e30f, {0, 120, 320, 1}},
        TFitCase{"LargestFloat", 320, 240, 160, 120, {1, 1}, std::numeric_limits<float>::max(), {0, 120, 320, 1}},
        TFitCase{"TinyAspect", 320, 240, 160, 120, {1, 1}, 1e-30f, {160, 0, 1, 240}},
        TFitCase{"SmallestFloat", 320, 240, 160, 120, {1, 1}, std::numeric_limits<float>::denorm_min(),
                 {160, 0, 1, 240}},
        // Not a ratio at all: the picture's own shape.
        TFitCase{"InfiniteAspect", 320, 240, 160, 120, {1, 1}, kInf, {0, 0, 320, 240}},
        TFitCase{"NaNAspect", 320, 240, 160, 120, {1, 1}, kNaN, {0, 0, 320, 240}},
        TFitCase{"NegativeInfiniteAspect", 320, 240, 160, 120, {1, 1}, -kInf, {0, 0, 320, 240}},
        // A stream's sample aspect ratio can be anything its file says.
        TFitCase{"HugeSar", 320, 240, 160, 120, {INT_MAX, 1}, 0.0f, {0, 120, 320, 1}},
        TFitCase{"TinySar", 320, 240, 160, 120, {1, INT_MAX}, 0.0f, {160, 0, 1, 240}},
        TFitCase{"NaturalSizeOfAHugeSar", INT_MAX, 4096, 4096, 4096, {INT_MAX, 1}, 0.0f, {0, 2048, INT_MAX, 1}},
        // No area to speak of.
        TFitCase{"EmptyArea", 0, 0, 160, 120, {1, 1}, 0.0f, {0, 0, 1, 1}},
        TFitCase{"OnePixelArea", 1, 1, 160, 120, {1, 1}, 1e30f, {0, 0, 1, 1}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });
