// Halving a picture plane in both directions by averaging each 2x2 block: the cheap first step
// of showing a picture at half its size or less.
#pragma once

#include <cstdint>

namespace tw {

// Writes ADstWidth x ADstHeight samples at ADst (lines ADstPitch bytes apart), each the rounded
// mean of the 2x2 block of the source plane (ASrcWidth x ASrcHeight samples, lines ASrcPitch
// bytes apart) at twice its coordinates. Where a block reaches past the source's last column or
// row (an odd size, or a chroma plane rounded up), that column or row is used twice. ADst may be
// ASrc itself when the pitches are equal: every sample is read before its place is written.
void HalvePlane(const uint8_t* ASrc, int ASrcPitch, int ASrcWidth, int ASrcHeight, uint8_t* ADst, int ADstPitch,
                int ADstWidth, int ADstHeight);

}  // namespace tw
