// The four values through which a host changes the running picture: brightness and contrast
// for "nativeeq", hue and saturation for "nativehue", each -100..100 (0: unchanged). The cells
// are registered with the native filters while the object lives; FilterText gives the filter
// description that hands their addresses to the filters.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace tw {

class TPictureControls {
 public:
  TPictureControls();
  ~TPictureControls();
  TPictureControls(const TPictureControls&) = delete;
  TPictureControls& operator=(const TPictureControls&) = delete;

  // Written by the host at any time; read (and, when out of range, limited) by the filters on
  // every frame.
  std::atomic<int32_t> Brightness{0};
  std::atomic<int32_t> Contrast{0};
  std::atomic<int32_t> Hue{0};
  std::atomic<int32_t> Saturation{0};

  void SetEq(int32_t ABrightness, int32_t AContrast);
  void SetHue(int32_t AHue, int32_t ASaturation);

  // "nativeeq=B:C:ADDR:ADDR, nativehue=H:S:ADDR:ADDR": the current values, then the cells'
  // addresses as whole pointers in decimal.
  std::string FilterText() const;

  // ADescription followed by ", " and FilterText(); FilterText() alone for an empty one.
  std::string AppendTo(const std::string& ADescription) const;
};

}  // namespace tw
