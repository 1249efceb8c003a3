// Halving a plane by 2x2 means: every output sample the rounded mean of its block, the last
// column and row used twice where a block reaches past them, nothing written beside the output,
// and the same result when the plane is halved in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FFPlay/PlaneHalving.h"

using namespace tw;

namespace {

struct THalvingCase {
  int SrcWidth, SrcHeight, DstWidth, DstHeight;
};

std::string Describe(const THalvingCase& ACase) {
  return std::to_string(ACase.SrcWidth) + "x" + std::to_string(ACase.SrcHeight) + " -> " +
         std::to_string(ACase.DstWidth) + "x" + std::to_string(ACase.DstHeight);
}

// The mean by its definition, from the source at (x, y) with the edges repeated.
int ExpectedSample(const std::vector<uint8_t>& ASrc, int APitch, const THalvingCase& ACase, int AX, int AY) {
  auto at = [&](int x, int y) {
    x = x < ACase.SrcWidth ? x : ACase.SrcWidth - 1;
    y = y < ACase.SrcHeight ? y : ACase.SrcHeight - 1;
    return static_cast<int>(ASrc[static_cast<size_t>(y * APitch + x)]);
  };
  return (at(2 * AX, 2 * AY) + at(2 * AX + 1, 2 * AY) + at(2 * AX, 2 * AY + 1) + at(2 * AX + 1, 2 * AY + 1) + 2) >> 2;
}

// Luma sizes around the 32-sample blocks done at once, odd sizes, chroma planes rounded up
// (the output one larger than half the source), and single rows and columns.
const THalvingCase kCases[] = {
    {1920, 4, 960, 2}, {64, 2, 32, 1},   {65, 3, 32, 1},  {63, 5, 31, 2}, {95, 2, 47, 1},   {97, 4, 48, 2},
    {33, 7, 17, 4},    {481, 9, 241, 5}, {1, 1, 1, 1},    {2, 2, 1, 1},   {31, 1, 16, 1},   {3, 64, 2, 32},
};

class PlaneHalving : public ::testing::TestWithParam<THalvingCase> {};

}  // namespace

TEST_P(PlaneHalving, EverySampleIsTheMeanOfItsBlock) {
  const THalvingCase c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.SrcWidth * 1000 + c.SrcHeight));
  // Extremes as well as noise: the sums must not overflow or round the wrong way.
  const int srcPitch = c.SrcWidth + 7;
  std::vector<uint8_t> src(static_cast<size_t>(srcPitch * c.SrcHeight));
  for (size_t i = 0; i < src.size(); ++i) src[i] = i % 5 == 0 ? 255 : i % 7 == 0 ? 0 : static_cast<uint8_t>(random());

  constexpr uint8_t kGuard = 0xA5;
  const int dstPitch = c.DstWidth + 19;
  std::vector<uint8_t> dst(static_cast<size_t>(dstPitch * (c.DstHeight + 1)), kGuard);
  HalvePlane(src.data(), srcPitch, c.SrcWidth, c.SrcHeight, dst.data(), dstPitch, c.DstWidth, c.DstHeight);

  // The same plane halved where it lies.
  std::vector<uint8_t> inPlace = src;
  HalvePlane(inPlace.data(), srcPitch, c.SrcWidth, c.SrcHeight, inPlace.data(), srcPitch, c.DstWidth, c.DstHeight);

  int wrong = 0, wrongInPlace = 0, overwritten = 0;
  for (int y = 0; y <= c.DstHeight; ++y) {
    for (int x = 0; x < dstPitch; ++x) {
      const uint8_t got = dst[static_cast<size_t>(y * dstPitch + x)];
      if (y == c.DstHeight || x >= c.DstWidth) {
        overwritten += got != kGuard;
        continue;
      }
      const int expected = ExpectedSample(src, srcPitch, c, x, y);
      if (got != expected && wrong++ == 0)
        ADD_FAILURE() << Describe(c) << ": sample (" << x << ", " << y << ") is " << int{got} << ", not " << expected;
      const uint8_t gotInPlace = inPlace[static_cast<size_t>(y * srcPitch + x)];
      if (gotInPlace != expected && wrongInPlace++ == 0)
        ADD_FAILURE() << Describe(c) << ": halved in place, sample (" << x << ", " << y << ") is " << int{gotInPlace}
                      << ", not " << expected;
    }
  }
  EXPECT_EQ(wrong, 0) << Describe(c);
  EXPECT_EQ(wrongInPlace, 0) << Describe(c);
  EXPECT_EQ(overwritten, 0) << Describe(c) << ": samples written beside the output";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlaneHalving, ::testing::ValuesIn(kCases),
                         [](const auto& AInfo) {
                           const THalvingCase& c = AInfo.param;
                           return std::to_string(c.SrcWidth) + "x" + std::to_string(c.SrcHeight) + "To" +
                                  std::to_string(c.DstWidth) + "x" + std::to_string(c.DstHeight);
                         });
