// "nativeeq": brightness and contrast on the luma plane. Chroma and alpha are left as they are.
#include "filters/vf_eq.h"

#include <memory>
#include <string>

#include "FFLoad/FFEntries.h"
#include "FFPlay/NativeFilters.h"
#include "filters/Kernels.h"
#include "filters/NativeAdjust.h"

namespace tw {

namespace {

const AVClass kEqClass = MakeAdjustClass("nativeeq");

class TNativeEq final : public TNativeAdjust {
 public:
  TNativeEq() : TNativeAdjust({&kEqClass, "brightness", "contrast"}) {}

  int FilterFrame(TNativeFrame& AFrame) override {
    if (!SupportedFormat(AFrame.Format())) return AVERROR(EINVAL);
    int32_t brightness = 0;
    int32_t contrast = 0;
    FrameValues(brightness, contrast);
    // Both 0 would still move every sample by -1: the plane is left as it is instead.
    if (!Process() || (brightness == 0 && contrast == 0)) return 0;
    // The source first: once the plane is asked for writing, InPlane answers the new memory.
    const uint8_t* src = AFrame.InPlane(0);
    const int srcStride = AFrame.InStride(0);
    uint8_t* dst = AFrame.OutPlane(0);
    if (!src || !dst) return AVERROR(ENOMEM);
    eq_process(dst, AFrame.OutStride(0), src, srcStride, AFrame.PlaneWidth(0), AFrame.PlaneHeight(0), brightness,
               contrast);
    return 0;
  }
};

}  // namespace

void eq_process(uint8_t* ADst, int ADstStride, const uint8_t* ASrc, int ASrcStride, int AWidth, int AHeight,
                int ABrightness, int AContrast) {
  if (!ADst || !ASrc || AWidth <= 0 || AHeight <= 0) return;
  kernels::ActiveKernels().Eq(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight,
                              kernels::EqCoefficients(ABrightness, AContrast));
}

bool RegisterNativeEq(bool /*ASilent*/) {
  RegisterNativeFilter("nativeeq", [](const std::string& AArgs, bool AHasArgs) -> std::unique_ptr<TNativeFilter> {
    auto filter = std::make_unique<TNativeEq>();
    if (!filter->Init(AArgs, AHasArgs)) return nullptr;
    return filter;
  });
  return true;
}

}  // namespace tw
