/*
 * Registers the four atomics as value cells for the object's whole lifetime, so addresses written
 * by FilterText are accepted by the filters only while it exists; the setters store each value on
 * its own.
 */
#include "filters/PictureControls.h"

#include <cstdio>

#include "filters/ValueCells.h"

namespace tw {

TPictureControls::TPictureControls() {
  RegisterValueCell(&Brightness);
  RegisterValueCell(&Contrast);
  RegisterValueCell(&Hue);
  RegisterValueCell(&Saturation);
}

TPictureControls::~TPictureControls() {
  UnregisterValueCell(&Brightness);
  UnregisterValueCell(&Contrast);
  UnregisterValueCell(&Hue);
  UnregisterValueCell(&Saturation);
}

void TPictureControls::SetEq(int32_t ABrightness, int32_t AContrast) {
  // Relaxed separate stores: a filter reading between them may see the new brightness with the old
  // contrast.
  Brightness.store(ABrightness, std::memory_order_relaxed);
  Contrast.store(AContrast, std::memory_order_relaxed);
}

void TPictureControls::SetHue(int32_t AHue, int32_t ASaturation) {
  Hue.store(AHue, std::memory_order_relaxed);
  Saturation.store(ASaturation, std::memory_order_relaxed);
}

std::string TPictureControls::FilterText() const {
  char text[256];
  std::snprintf(text, sizeof text, "nativeeq=%d:%d:%lld:%lld, nativehue=%d:%d:%lld:%lld",
                static_cast<int>(Brightness.load()), static_cast<int>(Contrast.load()), ValueCellAddress(&Brightness),
                ValueCellAddress(&Contrast), static_cast<int>(Hue.load()), static_cast<int>(Saturation.load()),
                ValueCellAddress(&Hue), ValueCellAddress(&Saturation));
  return text;
}

std::string TPictureControls::AppendTo(const std::string& ADescription) const {
  // E.g. "scale=640:360" becomes "scale=640:360, nativeeq=...", an empty description just the
  // filter text.
  return ADescription.empty() ? FilterText() : ADescription + ", " + FilterText();
}

}  // namespace tw
