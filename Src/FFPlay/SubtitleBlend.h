// Bitmap subtitles on a picture: the palette conversion from RGBA to YUVA and the blending of a
// palettized rectangle into a YUV 4:2:0 picture. Pure functions on memory; no decoder state.
#pragma once
#include <cstdint>

struct AVSubtitle;
struct AVSubtitleRect;

namespace tw {

// The three planes of a YUV 4:2:0 picture to draw into. Line sizes are in bytes and may be
// negative (a picture stored bottom row first). The chroma planes have (height + 1) / 2 rows of
// (width + 1) / 2 samples.
struct TYuvPlanes {
  uint8_t* Y = nullptr;
  uint8_t* U = nullptr;
  uint8_t* V = nullptr;
  int YPitch = 0;
  int UPitch = 0;
  int VPitch = 0;
};

// One palette entry 0xAARRGGBB as 0xAAYYUUVV (BT.601 studio range, 10-bit fixed point): the
// alpha byte is kept.
uint32_t RgbaToYuva(uint32_t AArgb);

// Converts, in place, the palettes of the bitmap rectangles of ASubtitle (data[1], nb_colors
// native-endian entries, at most 256) from RGBA to YUVA. Done once per decoded subtitle.
void ConvertSubtitlePalettes(AVSubtitle& ASubtitle);

// True when ARect can be drawn: a bitmap with its index plane and palette, a positive size and
// an index line at least as long as the width.
bool IsDrawableRect(const AVSubtitleRect& ARect);

// Blends ARect, whose palette holds YUVA entries, into APicture of AWidth x AHeight pixels.
// The rectangle is kept inside the picture: a side longer than the picture's is cut to it, a
// negative x or y becomes 0, and a rectangle reaching past the right or bottom edge is moved
// back inside; the source pixels are always read from the rectangle's first line and column.
// Palette indices at or beyond nb_colors are transparent. Rectangles that are not drawable
// (IsDrawableRect) are skipped.
void MixSubtitleRect(const TYuvPlanes& APicture, const AVSubtitleRect& ARect, int AWidth, int AHeight);

// As MixSubtitleRect for a rectangle placed on a subtitle canvas of ACanvasWidth x
// ACanvasHeight: when the canvas is known (both positive) and differs from the picture's size,
// the rectangle's place and size are scaled onto the picture (nearest neighbour) first.
void MixSubtitleRectOnCanvas(const TYuvPlanes& APicture, const AVSubtitleRect& ARect, int AWidth, int AHeight,
                             int ACanvasWidth, int ACanvasHeight);

}  // namespace tw
