// The pixel loops of eq_process and hue_process in the variants the processor may run: plain
// C++, SSE2 and AVX2. The public routines compute the coefficients once and call the best
// variant the processor has; the tests check every variant against the formulas.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tw::kernels {

// The coefficients of eq_process: factor 0..131072, offset -384..383.
struct TEqCoefficients {
  int Factor = 65536;
  int Offset = 0;
};
// brightness and contrast limited to -100..100 first.
TEqCoefficients EqCoefficients(int ABrightness, int AContrast);

// The coefficients of hue_process: c and s, each -131072..131072.
struct THueCoefficients {
  int C = 65536;
  int S = 0;
};
THueCoefficients HueCoefficients(int AHue, int ASaturation);

using TEqRows = void (*)(uint8_t* ADst, ptrdiff_t ADstStride, const uint8_t* ASrc, ptrdiff_t ASrcStride, int AWidth,
                         int AHeight, TEqCoefficients ACoef);
using THueRows = void (*)(uint8_t* ADstU, uint8_t* ADstV, ptrdiff_t ADstStrideU, ptrdiff_t ADstStrideV,
                          const uint8_t* ASrcU, const uint8_t* ASrcV, ptrdiff_t ASrcStrideU, ptrdiff_t ASrcStrideV,
                          int AWidth, int AHeight, THueCoefficients ACoef);

struct TKernelSet {
  const char* Name;  // "scalar", "sse2", "avx2"
  TEqRows Eq;
  THueRows Hue;
};

// The variants this processor runs, plain C++ first, the fastest last.
std::span<const TKernelSet> AvailableKernels();
// The one the public routines use: the fastest.
const TKernelSet& ActiveKernels();

}  // namespace tw::kernels
