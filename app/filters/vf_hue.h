// Module vf_hue: the native filter "nativehue", hue and saturation on the chroma planes.
#pragma once
#include <cstdint>

namespace tw {

// Writes the rotated and scaled chroma planes: with angle = hue * pi / 100,
// s = floor(sin(angle) * 65536 * (saturation + 100) / 100 + 0.5) and c likewise with cos
// (extended precision, once per call), for each u, v (samples - 128):
// new u = floor((c*u - s*v + 8421376) / 65536), new v = floor((s*u + c*v + 8421376) / 65536),
// each limited to 0..255. Hue and saturation are limited to -100..100 first. Each plane has its
// own stride. A source plane may be its destination plane (same stride); planes may not
// overlap otherwise. Integer arithmetic only inside the loops.
void hue_process(uint8_t* ADstU, uint8_t* ADstV, int ADstStrideU, int ADstStrideV, const uint8_t* ASrcU,
                 const uint8_t* ASrcV, int ASrcStrideU, int ASrcStrideV, int AWidth, int AHeight, int AHue,
                 int ASaturation);

// Adds "nativehue" to the native filters. A second registration changes nothing; true.
bool RegisterNativeHue(bool ASilent);

}  // namespace tw
