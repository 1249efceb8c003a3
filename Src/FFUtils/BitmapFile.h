// Windows BMP files for TBitmap: snapshots of the current frame, and reading them back.
#pragma once
#include <string>

#include "FFUtils/FormatConverter.h"

namespace tw {

// Writes ABitmap (pf8bit to pf32bit, BitsPixel matching) as an uncompressed BMP file with a
// 40-byte info header and bottom-up rows padded to four bytes:
//   pf32bit  32 bpp BI_RGB, bytes blue, green, red, alpha
//   pf24bit  24 bpp BI_RGB
//   pf16bit  16 bpp BI_BITFIELDS, masks red 0xF800, green 0x07E0, blue 0x001F
//   pf15bit  16 bpp BI_RGB (5:5:5, blue in the low bits)
//   pf8bit   8 bpp with 256 palette entries: index bits 7-6 blue, 5-3 green, 2-0 red, each
//            field spread evenly over 0..255 (the layout of the converter's 8-bit pictures)
// The 16-bit files use the usual BMP order of the colour fields, so their words have red and
// blue swapped against the bitmap's. The file is written under a temporary name in the same
// folder and renamed at the end: a failed save leaves no partial file, and an existing file of
// that name stays as it was. False with AError on failure.
bool SaveBitmapFile(const TBitmap& ABitmap, const std::string& APath, std::string& AError);

// Reads an uncompressed BMP file of 8, 16, 24 or 32 bits per pixel (bottom-up or top-down)
// into ABitmap, in the bitmap layout above: 24 and 32 bits as stored, 16 bits as pf15bit or
// pf16bit after the masks, 8 bits as pf8bit with each palette colour reduced to its 3:3:2
// index (exact for the palette SaveBitmapFile writes). ABitmap is changed only on success.
// False with AError for anything else.
bool LoadBitmapFile(const std::string& APath, TBitmap& ABitmap, std::string& AError);

}  // namespace tw
