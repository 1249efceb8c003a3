// Packed RGB pictures for the application: the bitmap type the components hand out, and the
// converter that fills it from decoded pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "FFBase/Component.h"

namespace tw {

// Bitmap pixel formats; only pf8bit to pf32bit are accepted by the converter.
enum TBMPPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// An owned packed RGB image. Rows are stored top row first and padded to a multiple of four
// bytes, as a device-independent bitmap's rows are.
struct TBitmap {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPixel = 32;
  TBMPPixelFormat PixelFormat = pf32bit;
  std::vector<uint8_t> Pixels;

  // Bytes per row for the current width and depth.
  int32_t RowBytes() const { return ((Width * BitsPixel + 31) / 32) * 4; }
  bool Empty() const { return Width <= 0 || Height <= 0; }
  // Resizes the image and paints it black. A size of 0 in either direction empties it.
  void SetSize(int32_t AWidth, int32_t AHeight);
  void Clear() { SetSize(0, 0); }
  uint8_t* ScanLine(int32_t ARow) { return Pixels.data() + static_cast<size_t>(ARow) * static_cast<size_t>(RowBytes()); }
};

class TFormatConverter : public TObject {
 public:
  TFormatConverter();
  ~TFormatConverter() override = default;

  TBitmap& Bitmap() { return FBitmap; }
  const TBitmap& Bitmap() const { return FBitmap; }
  // 8, 15, 16, 24 or 32; anything else throws std::invalid_argument("Invalid BitsPixel %d").
  // 15 selects the 5:5:5 format, which has 16 bits per pixel and reads back as 16.
  int32_t BitsPixel() const { return FBitsPixel; }
  void SetBitsPixel(int32_t AValue);
  TBMPPixelFormat BMPPixFmt() const { return FBMPPixFmt; }
  // pf8bit to pf32bit; anything else throws std::invalid_argument("Invalid PixelFormat %d").
  void SetBMPPixFmt(TBMPPixelFormat AValue);
  // The media library's pixel format that matches the bitmap's layout.
  AVPixelFormat AVPixFmt() const { return FAVPixFmt; }
  int32_t sws_flags() const { return Fsws_flags; }
  void Setsws_flags(int32_t AValue) { Fsws_flags = AValue; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }

 private:
  void Reset();

  AVPixelFormat FAVPixFmt = AV_PIX_FMT_BGRA;
  int32_t FBitsPixel = 32;
  TBitmap FBitmap;
  TBMPPixelFormat FBMPPixFmt = pf32bit;
  int32_t Fsws_flags = 4;
  std::string FLastErrMsg;
};

}  // namespace tw
