// Packed RGB pictures for the application: the bitmap type the components hand out, and the
// converter that fills it from decoded pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "FFBase/Component.h"

struct SwsContext;

namespace tw {

// Bitmap pixel formats; only pf8bit to pf32bit are accepted by the converter.
enum TBMPPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// An owned packed RGB image. Rows are stored top row first and padded to a multiple of four
// bytes, as a device-independent bitmap's rows are. The pixels use the layout of the media
// library's format that the converter pairs with PixelFormat:
//   pf8bit  AV_PIX_FMT_BGR8      one byte, bits 7-6 blue, 5-3 green, 2-0 red (a fixed 3:3:2
//                                palette, see SaveBitmapFile)
//   pf15bit AV_PIX_FMT_BGR555LE  16-bit little-endian word, bits 14-10 blue, 9-5 green, 4-0 red
//   pf16bit AV_PIX_FMT_BGR565LE  16-bit little-endian word, bits 15-11 blue, 10-5 green, 4-0 red
//   pf24bit AV_PIX_FMT_BGR24     bytes blue, green, red
//   pf32bit AV_PIX_FMT_BGRA      bytes blue, green, red, alpha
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
  const uint8_t* ScanLine(int32_t ARow) const {
    return Pixels.data() + static_cast<size_t>(ARow) * static_cast<size_t>(RowBytes());
  }
};

// A picture as the media libraries lay it out: one pointer and one line size (bytes from a row
// to the next) per plane. Packed formats use plane 0 only. The pixels are not owned.
struct TAVPicture {
  uint8_t* data[AV_NUM_DATA_POINTERS] = {};
  int linesize[AV_NUM_DATA_POINTERS] = {};
};

// The planes of a decoded frame as a picture (the frame keeps owning them).
TAVPicture PictureOfFrame(const AVFrame& AFrame);

// Describes the converter's current RGB picture, in the shape of a device bitmap record.
struct TBitmapRecord {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;  // bytes from a row to the next
  uint16_t bmPlanes = 0;
  uint16_t bmBitsPixel = 0;
  uint8_t* bmBits = nullptr;  // top row
};

// Turns pictures of any pixel format into a packed RGB picture of the bitmap's format (and
// optionally into Bitmap()), and such an RGB picture back into a picture of any format. The
// scaler contexts and the RGB buffer are kept between calls and reused. One thread at a time.
//
// The "current RGB picture" (RGBPictureRef) is made by a successful PictureToRGB and forgotten
// by a failed one and by any change of the format. When the source already has the bitmap's
// format, an even width and height and rows exactly as long as the bitmap's, no copy is made:
// the current RGB picture then refers to the caller's pixels, which must stay valid while it
// is used (RGBToBitmap, BitmapToRGB, RGBToPicture), and BitmapToRGB writes into them.
class TFormatConverter : public TObject {
 public:
  TFormatConverter();
  ~TFormatConverter() override;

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

  // The current RGB picture's size, row length and first row; all zero when there is none.
  const TBitmapRecord& DIB() const { return FDIB; }
  // The converted picture laid over the converter's own buffer. Its rows are padded to 64
  // bytes (DIB().bmWidthBytes), as the scaler writes a little past the last pixel of a row.
  const TAVPicture& RGBPicture() const { return FRGBPicture; }
  // The current RGB picture: RGBPicture() after a conversion, the source's planes when none
  // was needed, nullptr when there is no current picture.
  const TAVPicture* RGBPictureRef() const { return FRGBPictureRef; }
  // The converter's own buffer and its size in bytes (nullptr and 0 until a conversion). It
  // only grows: smaller pictures reuse it.
  const uint8_t* RGBBuffer() const { return FRGBBuffer; }
  int32_t RGBBufSize() const { return FRGBBufSize; }

  // Makes the current RGB picture from APicture (APixFmt, AWidth x AHeight) and sizes the
  // bitmap to match; with AToBitmap also copies the picture into the bitmap. False, with
  // LastErrMsg, for a missing picture, a bad size, a failed allocation or a format the scaler
  // cannot read; the current RGB picture is then forgotten.
  bool PictureToRGB(const TAVPicture* APicture, AVPixelFormat APixFmt, int32_t AWidth, int32_t AHeight,
                    bool AToBitmap);
  // Copies the current RGB picture into the bitmap, row by row. Where the bitmap was resized
  // since, only the rows and row bytes that both have are copied. False without a current RGB
  // picture (nothing is copied).
  bool RGBToBitmap();
  // The reverse of RGBToBitmap: the bitmap's rows into the current RGB picture, for example
  // after the application drew on the bitmap. False without a current RGB picture.
  bool BitmapToRGB();
  // Converts the current RGB picture into APicture, whose planes the caller allocated for
  // APixFmt at AWidth x AHeight (scaling when that differs from the RGB picture's size). The
  // scaler may write a few bytes past the end of a row: give the planes row padding as the
  // media libraries allocate them (frames, or av_image_alloc with an alignment of 32 or 64).
  // False, with LastErrMsg, without a current RGB picture or when the scaler refuses the formats.
  bool RGBToPicture(TAVPicture* APicture, AVPixelFormat APixFmt, int32_t AWidth, int32_t AHeight);
  // Gives back the buffer and the scaler contexts (made by the media libraries) and forgets the
  // current RGB picture; the bitmap and the settings stay. Called before the libraries go.
  void ReleaseLibraryObjects();

 private:
  void Reset();
  void ForgetRGBPicture();
  // Copies the rows both have from the RGB picture into the bitmap (AToBitmap) or back.
  bool CopyRows(bool AToBitmap);
  bool Fail(const std::string& AMsg);
  bool ReserveBuffer(int32_t ASize);

  AVPixelFormat FAVPixFmt = AV_PIX_FMT_BGRA;
  int32_t FBitsPixel = 32;
  TBitmap FBitmap;
  TBMPPixelFormat FBMPPixFmt = pf32bit;
  TBitmapRecord FDIB;
  uint8_t* FRGBBuffer = nullptr;
  int32_t FRGBBufSize = 0;
  TAVPicture FRGBPicture;
  // The source's planes, when the source serves as the RGB picture as it is.
  TAVPicture FSourcePicture;
  const TAVPicture* FRGBPictureRef = nullptr;
  int32_t Fsws_flags = 4;
  SwsContext* FtoRGB_convert_ctx = nullptr;
  SwsContext* FfromRGB_convert_ctx = nullptr;
  std::string FLastErrMsg;
};

}  // namespace tw
