// "nativehue": hue and saturation on the chroma planes. Luma and alpha are left as they are.
#include "filters/vf_hue.h"

#include <cstring>
#include <memory>
#include <string>

#include "FFLoad/FFEntries.h"
#include "FFPlay/NativeFilters.h"
#include "filters/Kernels.h"
#include "filters/NativeAdjust.h"

namespace tw {

namespace {

// Built at static initialisation; the filter's log lines carry the name "nativehue".
const AVClass kHueClass = MakeAdjustClass("nativehue");

class TNativeHue final : public TNativeAdjust {
 public:
  TNativeHue() : TNativeAdjust({&kHueClass, "hue", "saturation"}) {}

  int FilterFrame(TNativeFrame& AFrame) override {
    // Formats outside the 8-bit planar YUV list fail the frame with EINVAL.
    if (!SupportedFormat(AFrame.Format())) return AVERROR(EINVAL);
    int32_t hue = 0;
    int32_t saturation = 0;
    FrameValues(hue, saturation);
    // Both 0 gives the identity coefficients, so leaving the planes alone saves the copy; Process
    // false means both were 0 with no cells.
    if (!Process() || (hue == 0 && saturation == 0)) return 0;
    // The sources first: once a plane is asked for writing, InPlane answers the new memory.
    const uint8_t* srcU = AFrame.InPlane(1);
    const uint8_t* srcV = AFrame.InPlane(2);
    const int srcStrideU = AFrame.InStride(1);
    const int srcStrideV = AFrame.InStride(2);
    uint8_t* dstU = AFrame.OutPlane(1);
    uint8_t* dstV = AFrame.OutPlane(2);
    // A null plane fails the frame with ENOMEM.
    if (!srcU || !srcV || !dstU || !dstV) return AVERROR(ENOMEM);
    // U and V share their subsampling, so plane 1's size serves both.
    hue_process(dstU, dstV, AFrame.OutStride(1), AFrame.OutStride(2), srcU, srcV, srcStrideU, srcStrideV,
                AFrame.PlaneWidth(1), AFrame.PlaneHeight(1), hue, saturation);
    return 0;
  }
};

}  // namespace

void hue_process(uint8_t* ADstU, uint8_t* ADstV, int ADstStrideU, int ADstStrideV, const uint8_t* ASrcU,
                 const uint8_t* ASrcV, int ASrcStrideU, int ASrcStrideV, int AWidth, int AHeight, int AHue,
                 int ASaturation) {
  if (!ADstU || !ADstV || !ASrcU || !ASrcV || AWidth <= 0 || AHeight <= 0) return;
  const kernels::THueCoefficients coef = kernels::HueCoefficients(AHue, ASaturation);
  // Compared on the computed coefficients, after hue and saturation were clamped.
  if (coef.C == 65536 && coef.S == 0) {  // hue 0, saturation 0: the planes as they are
    for (int y = 0; y < AHeight; ++y) {
      // In ptrdiff_t, so row times stride is computed in that width rather than in int on large
      // planes.
      const ptrdiff_t row = y;
      // An in-place plane already holds its result and is skipped.
      if (ADstU != ASrcU) std::memmove(ADstU + row * ADstStrideU, ASrcU + row * ASrcStrideU, AWidth);
      if (ADstV != ASrcV) std::memmove(ADstV + row * ADstStrideV, ASrcV + row * ASrcStrideV, AWidth);
    }
    return;
  }
  // Otherwise the fastest variant the processor has does the loops.
  kernels::ActiveKernels().Hue(ADstU, ADstV, ADstStrideU, ADstStrideV, ASrcU, ASrcV, ASrcStrideU, ASrcStrideV, AWidth,
                               AHeight, coef);
}

bool RegisterNativeHue(bool /*ASilent*/) {
  // Init failure yields nullptr instead of a filter.
  RegisterNativeFilter("nativehue", [](const std::string& AArgs, bool AHasArgs) -> std::unique_ptr<TNativeFilter> {
    auto filter = std::make_unique<TNativeHue>();
    if (!filter->Init(AArgs, AHasArgs)) return nullptr;
    return filter;
  });
  return true;
}

}  // namespace tw
