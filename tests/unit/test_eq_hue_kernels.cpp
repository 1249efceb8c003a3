// The pixel routines of the native filters against their defining formulas, written out plainly
// here, for every pair of values in -100..100: eq_process over every sample value, hue_process
// over a table of (u, v) pairs. Each variant the processor runs (plain, SSE2, AVX2) is checked,
// and so is the public routine that picks one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "filters/Kernels.h"
#include "filters/vf_eq.h"
#include "filters/vf_hue.h"

using namespace tw;

namespace {

// ---------------------------------------------------------------------------------------------
// The defining formulas, literally.

int Limit(int AValue, int ALow, int AHigh) { return AValue < ALow ? ALow : AValue > AHigh ? AHigh : AValue; }

// eq_process for one sample: integer arithmetic on 32 bits, divisions truncating.
int ReferenceEq(int ASample, int ABrightness, int AContrast) {
  // Contrast becomes a 16.16 factor: 0 gives 65536, 100 gives 131072 and -100 gives 0.
  const int factor = ((AContrast + 100) * 65536) / 100;
  // With brightness 0 and contrast 0, 51100/200 truncates to 255, and 255 - 128 - 65536/512 gives
  // an offset of -1, so a sample s maps to s - 1. Brightness 20 gives 61320/200 = 306 and an
  // offset of 50.
  const int offset = ((ABrightness + 100) * 511) / 200 - 128 - (factor / 512);
  // The product is at most 255·131072 = 33423360, which fits in 32 bits.
  const int v = (ASample * factor) / 65536 + offset;
  return Limit(v, 0, 255);
}

// The cosine and sine terms, each scaled by 65536 and by the saturation.
struct TRefHue {
  long long C;
  long long S;
};

// angle = hue * pi / 100; s and c rounded half up, in extended precision.
TRefHue ReferenceHueCoefficients(int AHue, int ASaturation) {
  // Hue 100 is half a turn (π) and hue 50 a quarter turn.
  const long double angle = AHue * std::numbers::pi_v<long double> / 100;
  TRefHue r;
  // floor(x + 0.5) rounds half up. sin(π)·65536 is a tiny value that rounds to 0, so hue ±100
  // gives C = -65536 and S = 0.
  r.S = static_cast<long long>(std::floor(std::sin(angle) * 65536 * (ASaturation + 100) / 100 + 0.5L));
  r.C = static_cast<long long>(std::floor(std::cos(angle) * 65536 * (ASaturation + 100) / 100 + 0.5L));
  return r;
}

// Rounds toward minus infinity for B > 0, where C++ division truncates toward zero. FloorDiv(-1,
// 65536) is -(65536/65536) = -1, not 0.
long long FloorDiv(long long A, long long B) { return A >= 0 ? A / B : -((-A + B - 1) / B); }

// hue_process for one position.
void ReferenceHue(int AU, int AV, TRefHue ACoef, int& ANewU, int& ANewV) {
  // Samples are centred on 128 before they are turned.
  const long long u = AU - 128;
  const long long v = AV - 128;
  // With C = 65536 and S = 0, u = 200 gives (65536·72 + 8421376) / 65536 = 200.5, floored to 200,
  // so 0:0 copies the sample. Negative sums need the floor division: at saturation 100, u = 0
  // gives -127.5, floored to -128 and limited to 0.
  ANewU = static_cast<int>(Limit(static_cast<int>(FloorDiv(ACoef.C * u - ACoef.S * v + 8421376, 65536)), 0, 255));
  ANewV = static_cast<int>(Limit(static_cast<int>(FloorDiv(ACoef.S * u + ACoef.C * v + 8421376, 65536)), 0, 255));
}

// ---------------------------------------------------------------------------------------------
// The routines under test: each kernel variant, and the public routines.

struct TEqRoutine {
  std::string Name;
  // The kernel variants and the public routine share one signature; the public one ignores the set
  // argument, which is null for it.
  void (*Run)(const kernels::TKernelSet*, uint8_t*, int, const uint8_t*, int, int, int, int, int);
  const kernels::TKernelSet* Set;
};

// Turns brightness and contrast into that kernel's coefficients, then calls the set's Eq.
void RunEqKernel(const kernels::TKernelSet* ASet, uint8_t* ADst, int ADstStride, const uint8_t* ASrc, int ASrcStride,
                 int AWidth, int AHeight, int ABrightness, int AContrast) {
  ASet->Eq(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, kernels::EqCoefficients(ABrightness, AContrast));
}
void RunEqPublic(const kernels::TKernelSet*, uint8_t* ADst, int ADstStride, const uint8_t* ASrc, int ASrcStride,
                 int AWidth, int AHeight, int ABrightness, int AContrast) {
  eq_process(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, ABrightness, AContrast);
}

// One entry per kernel set the processor offers, with the public routine added last.
std::vector<TEqRoutine> EqRoutines() {
  std::vector<TEqRoutine> list;
  for (const auto& set : kernels::AvailableKernels()) list.push_back({set.Name, RunEqKernel, &set});
  list.push_back({"eq_process", RunEqPublic, nullptr});
  return list;
}

// A null Set selects hue_process with the raw values. Otherwise the coefficients come from
// kernels::HueCoefficients and go to the set's Hue.
struct THueRoutine {
  std::string Name;
  const kernels::TKernelSet* Set;  // null: hue_process
  void Run(uint8_t* ADstU, uint8_t* ADstV, int ADstStrideU, int ADstStrideV, const uint8_t* ASrcU,
           const uint8_t* ASrcV, int ASrcStrideU, int ASrcStrideV, int AWidth, int AHeight, int AHue,
           int ASaturation) const {
    if (Set)
      Set->Hue(ADstU, ADstV, ADstStrideU, ADstStrideV, ASrcU, ASrcV, ASrcStrideU, ASrcStrideV, AWidth, AHeight,
               kernels::HueCoefficients(AHue, ASaturation));
    else
      hue_process(ADstU, ADstV, ADstStrideU, ADstStrideV, ASrcU, ASrcV, ASrcStrideU, ASrcStrideV, AWidth, AHeight,
                  AHue, ASaturation);
  }
};

std::vector<THueRoutine> HueRoutines() {
  std::vector<THueRoutine> list;
  for (const auto& set : kernels::AvailableKernels()) list.push_back({set.Name, &set});
  list.push_back({"hue_process", nullptr});
  return list;
}

// A plane of AHeight rows of AWidth samples, AStride bytes apart, and a guard byte pattern in
// the padding that no routine may write.
constexpr uint8_t kGuard = 0xA5;
// Every byte starts as kGuard, and the samples overwrite only the first Width bytes of each row.
// The rest of every row, the last row included, stays guard bytes, and PaddingIntact checks them.
struct TPlane {
  int Width, Height, Stride;
  std::vector<uint8_t> Bytes;
  TPlane(int AWidth, int AHeight, int AStride)
      : Width(AWidth), Height(AHeight), Stride(AStride), Bytes(static_cast<size_t>(AStride) * AHeight, kGuard) {}
  uint8_t* Row(int AY) { return Bytes.data() + static_cast<size_t>(AY) * Stride; }
  uint8_t& At(int AX, int AY) { return Row(AY)[AX]; }
  bool PaddingIntact() const {
    for (int y = 0; y < Height; ++y)
      for (int x = Width; x < Stride; ++x)
        if (Bytes[static_cast<size_t>(y) * Stride + x] != kGuard) return false;
    return true;
  }
};

// 293 samples a row: the vector loops (16 and 32 at a time) end 5 short of the row's end, so
// the plain tail runs too. Two rows with their own strides; every value 0..255 appears in each
// row, at different positions.
constexpr int kEqWidth = 293;
TPlane EqSource() {
  // A stride of 320 for a 293-sample row leaves 27 guard bytes per row.
  TPlane p(kEqWidth, 2, 320);
  for (int x = 0; x < kEqWidth; ++x) {
    p.At(x, 0) = static_cast<uint8_t>(x);                // 0..255, then 0..36
    // From x = 156 on, the value wraps, running from 255 down to 119 at x = 292. Together with
    // 155..0 before it, every value appears.
    p.At(x, 1) = static_cast<uint8_t>(255 - (x + 100));  // 155..0, 255..
  }
  return p;
}

}  // namespace

// For each of the 201 × 201 setting pairs, the reference is worked out once for all 256 sample
// values. Every routine is then checked against it at every position.
TEST(EqProcess, EqualsTheFormulaForEveryValuePairAndSample) {
  const TPlane src = EqSource();
  const auto routines = EqRoutines();
  ASSERT_GE(routines.size(), 2u);
  int expected[256];
  for (int brightness = -100; brightness <= 100; ++brightness) {
    for (int contrast = -100; contrast <= 100; ++contrast) {
      for (int s = 0; s < 256; ++s) expected[s] = ReferenceEq(s, brightness, contrast);
      for (const auto& routine : routines) {
        // A fresh destination for each run, with a stride of 304 against the source's 320. A
        // routine that used one stride for both planes would put samples in the wrong places.
        TPlane dst(kEqWidth, 2, 304);
        routine.Run(routine.Set, dst.Row(0), dst.Stride, src.Bytes.data(), src.Stride, kEqWidth, 2, brightness,
                    contrast);
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < kEqWidth; ++x) {
            const int s = src.Bytes[static_cast<size_t>(y) * src.Stride + x];
            // FAIL() ends the test at the first wrong sample, so one bad routine does not print
            // thousands of lines.
            if (dst.At(x, y) != expected[s]) {
              FAIL() << routine.Name << ": brightness " << brightness << ", contrast " << contrast << ", sample " << s
                     << " at (" << x << "," << y << "): got " << int{dst.At(x, y)} << ", expected " << expected[s];
            }
          }
        // Checked after each run, on the bytes past Width that the routine was never asked to
        // write.
        ASSERT_TRUE(dst.PaddingIntact()) << routine.Name << " wrote past the row";
      }
    }
  }
}

// Source and destination are the same buffer.
TEST(EqProcess, WorksInPlace) {
  const struct {
    int brightness, contrast;
  } cases[] = {{20, 0}, {-35, 60}, {100, -100}, {0, 100}, {-100, 17}};
  for (const auto& routine : EqRoutines()) {
    for (const auto& c : cases) {
      TPlane plane = EqSource();
      // Expected values come from this untouched copy, because the plane is overwritten as the
      // routine runs.
      const TPlane original = plane;
      routine.Run(routine.Set, plane.Row(0), plane.Stride, plane.Row(0), plane.Stride, kEqWidth, 2, c.brightness,
                  c.contrast);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kEqWidth; ++x) {
          const int s = original.Bytes[static_cast<size_t>(y) * original.Stride + x];
          ASSERT_EQ(plane.At(x, y), ReferenceEq(s, c.brightness, c.contrast))
              << routine.Name << " " << c.brightness << ":" << c.contrast << " at " << x << "," << y;
        }
    }
  }
}

// Worked values, for samples across the range.
TEST(EqProcess, WorkedValues) {
  // Each expected function follows from ReferenceEq. Brightness 100 gives an offset of 511 - 256 =
  // 255, so every sample reaches at least 255. Brightness -100 gives -256, so every sample falls
  // below 0 and is written as 0.
  const struct {
    const char* what;
    int brightness, contrast;
    int (*expected)(int);
  } cases[] = {
      {"brightness 20 adds 50", 20, 0, [](int s) { return std::min(s + 50, 255); }},
      {"0:0 computes s - 1", 0, 0, [](int s) { return std::max(s - 1, 0); }},
      {"brightness 100: white", 100, 0, [](int) { return 255; }},
      {"brightness -100: black", -100, 0, [](int) { return 0; }},
      {"contrast -100: grey 127", 0, -100, [](int) { return 127; }},
      {"contrast 100: 2s - 129", 0, 100, [](int s) { return Limit(2 * s - 129, 0, 255); }},
  };
  // One row holding each value once, with no padding.
  TPlane src(256, 1, 256);
  for (int s = 0; s < 256; ++s) src.At(s, 0) = static_cast<uint8_t>(s);
  for (const auto& c : cases) {
    TPlane dst(256, 1, 256);
    eq_process(dst.Row(0), 256, src.Row(0), 256, 256, 1, c.brightness, c.contrast);
    for (int s = 0; s < 256; ++s) ASSERT_EQ(dst.At(s, 0), c.expected(s)) << c.what << ", sample " << s;
  }
}

// Out-of-range values give the same bytes as the range ends, so they are limited before use:
// 2147483647 acts as 100 and -2147483647 as -100.
TEST(EqProcess, ValuesOutsideTheRangeAreLimited) {
  const struct {
    int brightness, contrast, limitedBrightness, limitedContrast;
  } cases[] = {{150, 0, 100, 0}, {-101, 30, -100, 30}, {20, 1000, 20, 100}, {0, -2147483647, 0, -100},
               {2147483647, -500, 100, -100}};
  const TPlane src = EqSource();
  for (const auto& c : cases) {
    TPlane got(kEqWidth, 2, 320);
    TPlane expected(kEqWidth, 2, 320);
    eq_process(got.Row(0), 320, src.Bytes.data(), 320, kEqWidth, 2, c.brightness, c.contrast);
    eq_process(expected.Row(0), 320, src.Bytes.data(), 320, kEqWidth, 2, c.limitedBrightness, c.limitedContrast);
    EXPECT_EQ(got.Bytes, expected.Bytes) << c.brightness << ":" << c.contrast;
  }
}

namespace {

// (u, v) pairs: the extremes and the values around 128 against each other, and a spread over
// the whole square.
std::vector<std::pair<int, int>> HueSamplePairs() {
  // The 17 edges give 289 pairs, and the spread of 15 u values by 13 v values adds 195, for 484
  // pairs in all.
  const int edges[] = {0, 1, 2, 3, 64, 100, 126, 127, 128, 129, 130, 160, 192, 250, 253, 254, 255};
  std::vector<std::pair<int, int>> pairs;
  for (int u : edges)
    for (int v : edges) pairs.emplace_back(u, v);
  for (int u = 5; u < 256; u += 17)
    for (int v = 11; v < 256; v += 19) pairs.emplace_back(u, v);
  return pairs;
}

// The pairs laid out over rows of a width that leaves a tail after the vector loops; U and V and
// the destinations each with their own stride.
struct THueCase {
  int Width, Height;
  TPlane U, V;
  // Height rounds up, and the last row is filled by starting over from the first pair. So 484
  // pairs at width 277 give 2 rows and 554 positions. U and V get strides of Width + 7 and Width +
  // 40.
  THueCase(const std::vector<std::pair<int, int>>& APairs, int AWidth)
      : Width(AWidth),
        Height(static_cast<int>((APairs.size() + AWidth - 1) / AWidth)),
        U(AWidth, Height, AWidth + 7),
        V(AWidth, Height, AWidth + 40) {
    for (size_t i = 0; i < static_cast<size_t>(Width) * Height; ++i) {
      const auto& p = APairs[i % APairs.size()];
      U.At(static_cast<int>(i) % Width, static_cast<int>(i) / Width) = static_cast<uint8_t>(p.first);
      V.At(static_cast<int>(i) % Width, static_cast<int>(i) / Width) = static_cast<uint8_t>(p.second);
    }
  }
};

}  // namespace

// Destinations use strides of Width + 21 and Width + 3, different from both sources.
TEST(HueProcess, EqualsTheFormulaForEveryValuePair) {
  const THueCase input(HueSamplePairs(), 277);
  const auto routines = HueRoutines();
  ASSERT_GE(routines.size(), 2u);
  std::vector<uint8_t> expectedU(static_cast<size_t>(input.Width) * input.Height);
  std::vector<uint8_t> expectedV(expectedU.size());
  // A non-const copy, because TPlane's Row and At are not const members.
  THueCase in = input;
  for (int hue = -100; hue <= 100; ++hue) {
    for (int saturation = -100; saturation <= 100; ++saturation) {
      // Expected values are computed once per pair of settings and shared by all routines.
      const TRefHue coef = ReferenceHueCoefficients(hue, saturation);
      for (int y = 0; y < input.Height; ++y)
        for (int x = 0; x < input.Width; ++x) {
          int nu = 0, nv = 0;
          ReferenceHue(in.U.At(x, y), in.V.At(x, y), coef, nu, nv);
          expectedU[static_cast<size_t>(y) * input.Width + x] = static_cast<uint8_t>(nu);
          expectedV[static_cast<size_t>(y) * input.Width + x] = static_cast<uint8_t>(nv);
        }
      for (const auto& routine : routines) {
        TPlane dstU(input.Width, input.Height, input.Width + 21);
        TPlane dstV(input.Width, input.Height, input.Width + 3);
        routine.Run(dstU.Row(0), dstV.Row(0), dstU.Stride, dstV.Stride, in.U.Row(0), in.V.Row(0), in.U.Stride,
                    in.V.Stride, input.Width, input.Height, hue, saturation);
        for (int y = 0; y < input.Height; ++y)
          for (int x = 0; x < input.Width; ++x) {
            const size_t i = static_cast<size_t>(y) * input.Width + x;
            if (dstU.At(x, y) != expectedU[i] || dstV.At(x, y) != expectedV[i]) {
              FAIL() << routine.Name << ": hue " << hue << ", saturation " << saturation << ", (u,v) = ("
                     << int{in.U.At(x, y)} << "," << int{in.V.At(x, y)} << ") at (" << x << "," << y << "): got ("
                     << int{dstU.At(x, y)} << "," << int{dstV.At(x, y)} << "), expected (" << int{expectedU[i]} << ","
                     << int{expectedV[i]} << ")";
            }
          }
        // The guard bytes past each row's width must survive every routine.
        ASSERT_TRUE(dstU.PaddingIntact() && dstV.PaddingIntact()) << routine.Name << " wrote past the row";
      }
    }
  }
}

// Each routine writes over the same U and V planes it reads.
TEST(HueProcess, WorksInPlace) {
  const struct {
    int hue, saturation;
  } cases[] = {{40, -20}, {-100, 0}, {73, 100}, {0, -100}, {0, 0}};
  const auto pairs = HueSamplePairs();
  for (const auto& routine : HueRoutines()) {
    for (const auto& c : cases) {
      THueCase plane(pairs, 277);
      const THueCase original = plane;
      routine.Run(plane.U.Row(0), plane.V.Row(0), plane.U.Stride, plane.V.Stride, plane.U.Row(0), plane.V.Row(0),
                  plane.U.Stride, plane.V.Stride, plane.Width, plane.Height, c.hue, c.saturation);
      const TRefHue coef = ReferenceHueCoefficients(c.hue, c.saturation);
      // A mutable copy of the original, because At is not a const member.
      THueCase copy = original;
      for (int y = 0; y < plane.Height; ++y)
        for (int x = 0; x < plane.Width; ++x) {
          int nu = 0, nv = 0;
          ReferenceHue(copy.U.At(x, y), copy.V.At(x, y), coef, nu, nv);
          ASSERT_EQ(plane.U.At(x, y), nu) << routine.Name << " " << c.hue << ":" << c.saturation;
          ASSERT_EQ(plane.V.At(x, y), nv) << routine.Name << " " << c.hue << ":" << c.saturation;
        }
    }
  }
}

// Worked values.
TEST(HueProcess, WorkedValues) {
  const struct {
    const char* what;
    int hue, saturation;
    int (*u)(int, int);  // new u from (u, v)
    int (*v)(int, int);
  } cases[] = {
      {"0:0 copies", 0, 0, [](int u, int) { return u; }, [](int, int v) { return v; }},
      {"saturation -100: grey", 0, -100, [](int, int) { return 128; }, [](int, int) { return 128; }},
      {"hue 100 mirrors", 100, 0, [](int u, int) { return Limit(256 - u, 0, 255); },
       [](int, int v) { return Limit(256 - v, 0, 255); }},
      {"hue -100 mirrors", -100, 0, [](int u, int) { return Limit(256 - u, 0, 255); },
       [](int, int v) { return Limit(256 - v, 0, 255); }},
      {"saturation 100 doubles the distance from 128", 0, 100, [](int u, int) { return Limit(2 * u - 128, 0, 255); },
       [](int, int v) { return Limit(2 * v - 128, 0, 255); }},
  };
  // Width 64 gives 8 rows, 512 positions. Only the public hue_process runs here.
  const THueCase input(HueSamplePairs(), 64);
  for (const auto& c : cases) {
    THueCase out = input;
    THueCase in = input;
    hue_process(out.U.Row(0), out.V.Row(0), out.U.Stride, out.V.Stride, in.U.Row(0), in.V.Row(0), in.U.Stride,
                in.V.Stride, in.Width, in.Height, c.hue, c.saturation);
    for (int y = 0; y < in.Height; ++y)
      for (int x = 0; x < in.Width; ++x) {
        const int u = in.U.At(x, y);
        const int v = in.V.At(x, y);
        ASSERT_EQ(out.U.At(x, y), c.u(u, v)) << c.what << " (u,v) = (" << u << "," << v << ")";
        ASSERT_EQ(out.V.At(x, y), c.v(u, v)) << c.what << " (u,v) = (" << u << "," << v << ")";
      }
  }
  // The coefficients behind them.
  const struct {
    int hue, saturation, c, s;
  } coefficients[] = {{0, 0, 65536, 0}, {0, -100, 0, 0}, {100, 0, -65536, 0}, {-100, 0, -65536, 0}, {0, 100, 131072, 0},
                      {50, 0, 0, 65536}, {-50, 100, 0, -131072}};
  for (const auto& k : coefficients) {
    // kernels::HueCoefficients rounds like ReferenceHueCoefficients. Hue 50 is a quarter turn, so
    // cos rounds to 0 and sin to 1, giving C = 0 and S = 65536. Saturation 100 doubles the scale
    // to 131072.
    const auto coef = kernels::HueCoefficients(k.hue, k.saturation);
    EXPECT_EQ(coef.C, k.c) << k.hue << ":" << k.saturation;
    EXPECT_EQ(coef.S, k.s) << k.hue << ":" << k.saturation;
  }
}

// Results below 0 are written as 0, above 255 as 255.
TEST(HueProcess, ResultsAreLimitedToTheSampleRange) {
  // Each case is one sample, with width, height and all strides 1.
  const struct {
    int u, v, hue, saturation, newU, newV;
  } cases[] = {
      {0, 128, 0, 100, 0, 128},      // u = -128 doubled: -128
      {1, 128, 0, 100, 0, 128},      // -126
      {191, 128, 0, 100, 254, 128},  // 254
      {192, 128, 0, 100, 255, 128},  // 256
      {255, 128, 0, 100, 255, 128},  // 382
      {128, 0, 0, 100, 128, 0},
      {128, 255, 0, 100, 128, 255},
      {0, 0, 25, 100, 128, 0},  // turned by 45 degrees: v = -128 * 2 * sqrt(2) + 128
      {255, 255, 25, 100, 128, 255},
  };
  // At hue 25 and saturation 100, C = S = 92682, which is 131072·cos(π/4) rounded. So for u = v =
  // 0, C·u − S·v cancels and u comes out 128.
  for (const auto& c : cases) {
    const uint8_t u = static_cast<uint8_t>(c.u), v = static_cast<uint8_t>(c.v);
    uint8_t nu = 0, nv = 0;
    hue_process(&nu, &nv, 1, 1, &u, &v, 1, 1, 1, 1, c.hue, c.saturation);
    EXPECT_EQ(nu, c.newU) << c.u << "," << c.v << " at " << c.hue << ":" << c.saturation;
    EXPECT_EQ(nv, c.newV) << c.u << "," << c.v << " at " << c.hue << ":" << c.saturation;
  }
}

// Out-of-range hue and saturation give the same output as their limits. got, expected and in all
// start as copies of one input, so the padding is compared as well.
TEST(HueProcess, ValuesOutsideTheRangeAreLimited) {
  const struct {
    int hue, saturation, limitedHue, limitedSaturation;
  } cases[] = {{150, 0, 100, 0}, {-101, 30, -100, 30}, {20, 1000, 20, 100}, {40, -2147483647, 40, -100}};
  const THueCase input(HueSamplePairs(), 100);
  for (const auto& c : cases) {
    THueCase got = input, expected = input, in = input;
    hue_process(got.U.Row(0), got.V.Row(0), got.U.Stride, got.V.Stride, in.U.Row(0), in.V.Row(0), in.U.Stride,
                in.V.Stride, in.Width, in.Height, c.hue, c.saturation);
    hue_process(expected.U.Row(0), expected.V.Row(0), expected.U.Stride, expected.V.Stride, in.U.Row(0), in.V.Row(0),
                in.U.Stride, in.V.Stride, in.Width, in.Height, c.limitedHue, c.limitedSaturation);
    EXPECT_EQ(got.U.Bytes, expected.U.Bytes) << c.hue << ":" << c.saturation;
    EXPECT_EQ(got.V.Bytes, expected.V.Bytes) << c.hue << ":" << c.saturation;
  }
}
