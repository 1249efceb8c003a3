// The pixels of text subtitles once drawn: libass's glyph images composed into one bitmap, and
// that bitmap laid over a picture.
#pragma once
#include <cstdint>
#include <vector>

#include <ass/ass.h>

namespace tw {

// Straight (not premultiplied) ARGB pixels, 0xAARRGGBB, placed at X,Y of the area they were drawn
// for. Generation changes whenever the pixels do.
struct TTextOverlay {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
  uint64_t Generation = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

// Replaces AOverlay's pixels with the images of AImages (a list of libass, drawn in order), cut
// to an area of AAreaWidth x AAreaHeight. Bumps the generation.
void ComposeTextImages(const ASS_Image* AImages, int AAreaWidth, int AAreaHeight, TTextOverlay& AOverlay);

// Blends AOverlay onto a YUV 4:2:0 picture of AWidth x AHeight (BT.601, limited range), the
// overlay's origin at the picture's. Planes may have negative line sizes.
void BlendTextOnYuv420(const TTextOverlay& AOverlay, uint8_t* const AData[3], const int ALineSize[3], int AWidth,
                       int AHeight);

}  // namespace tw
