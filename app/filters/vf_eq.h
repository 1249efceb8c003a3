// Module vf_eq: the native filter "nativeeq", brightness and contrast on the luma plane.
#pragma once
#include <cstdint>

namespace tw {

// Writes the equalised plane: for each sample s, with factor = ((contrast + 100) * 65536) / 100
// and offset = ((brightness + 100) * 511) / 200 - 128 - factor / 512 (integer divisions),
// (s * factor) / 65536 + offset limited to 0..255. Brightness and contrast are limited to
// -100..100 first. ASrc may be ADst (the same plane, same stride); the planes may not overlap
// otherwise. Integer arithmetic only, bit-exact with those formulas.
void eq_process(uint8_t* ADst, int ADstStride, const uint8_t* ASrc, int ASrcStride, int AWidth, int AHeight,
                int ABrightness, int AContrast);

// Adds "nativeeq" to the native filters. A second registration changes nothing. ASilent would
// keep a failure quiet, but the native filters need nothing the libraries may lack: always true.
bool RegisterNativeEq(bool ASilent);

}  // namespace tw
