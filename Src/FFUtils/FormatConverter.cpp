#include "FFUtils/FormatConverter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"

namespace tw {

namespace {

struct TFormatRow {
  TBMPPixelFormat Format;
  int32_t BitsPixel;
  AVPixelFormat AVFormat;
};

const TFormatRow kFormats[] = {
    {pf8bit, 8, AV_PIX_FMT_BGR8},
    {pf15bit, 16, AV_PIX_FMT_BGR555LE},
    {pf16bit, 16, AV_PIX_FMT_BGR565LE},
    {pf24bit, 24, AV_PIX_FMT_BGR24},
    {pf32bit, 32, AV_PIX_FMT_BGRA},
};

const TFormatRow* RowOf(TBMPPixelFormat AFormat) {
  for (const auto& row : kFormats)
    if (row.Format == AFormat) return &row;
  return nullptr;
}

// The scaler's fast paths write whole groups of pixels: past the last pixel of a row, and a
// few bytes past the last row. The RGB picture's rows are therefore padded to kRowAlign bytes
// and its buffer has kBufferSlack bytes more than the rows need.
constexpr int kRowAlign = 64;
constexpr int kBufferSlack = 64;

// For widths that are not a multiple of 8 the fast YUV to RGB path of the scaler leaves the
// last pixels of each row unwritten (and 16-bit outputs lose them at any row padding); the
// accurate path converts every pixel.
int ToRGBFlags(int AFlags, int32_t AWidth) { return (AWidth % 8) != 0 ? AFlags | SWS_ACCURATE_RND : AFlags; }

// Bytes of pixel data in a packed row of AWidth pixels (the formats of the table have whole
// bytes per pixel).
size_t PackedRowBytes(int32_t AWidth, int32_t ABitsPixel) {
  return static_cast<size_t>(AWidth) * static_cast<size_t>(ABitsPixel) / 8;
}

}  // namespace

TAVPicture PictureOfFrame(const AVFrame& AFrame) {
  TAVPicture result;
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    result.data[i] = AFrame.data[i];
    result.linesize[i] = AFrame.linesize[i];
  }
  return result;
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth <= 0 || AHeight <= 0) {
    Width = 0;
    Height = 0;
    Pixels.clear();
    return;
  }
  Width = AWidth;
  Height = AHeight;
  Pixels.assign(static_cast<size_t>(RowBytes()) * static_cast<size_t>(Height), 0);
}

TFormatConverter::TFormatConverter() { Reset(); }

TFormatConverter::~TFormatConverter() { ReleaseLibraryObjects(); }

void TFormatConverter::ReleaseLibraryObjects() {
  // The libraries may have been unloaded before the converter goes; what they allocated cannot
  // be given back then. Owners release it before they unload the libraries.
  ForgetRGBPicture();
  FRGBPicture = TAVPicture();
  if (FRGBBuffer && ff::av_free) ff::av_free(FRGBBuffer);
  FRGBBuffer = nullptr;
  FRGBBufSize = 0;
  if (ff::sws_freeContext) {
    if (FtoRGB_convert_ctx) ff::sws_freeContext(FtoRGB_convert_ctx);
    if (FfromRGB_convert_ctx) ff::sws_freeContext(FfromRGB_convert_ctx);
  }
  FtoRGB_convert_ctx = nullptr;
  FfromRGB_convert_ctx = nullptr;
}

void TFormatConverter::SetBitsPixel(int32_t AValue) {
  if (AValue == FBitsPixel) return;
  TBMPPixelFormat format;
  switch (AValue) {
    case 8: format = pf8bit; break;
    case 15: format = pf15bit; break;
    case 16: format = pf16bit; break;
    case 24: format = pf24bit; break;
    case 32: format = pf32bit; break;
    default: throw std::invalid_argument(FormatMessage("Invalid BitsPixel %d", AValue));
  }
  FBMPPixFmt = format;
  Reset();
}

void TFormatConverter::SetBMPPixFmt(TBMPPixelFormat AValue) {
  if (AValue == FBMPPixFmt) return;
  if (!RowOf(AValue)) throw std::invalid_argument(FormatMessage("Invalid PixelFormat %d", static_cast<int>(AValue)));
  FBMPPixFmt = AValue;
  Reset();
}

void TFormatConverter::Reset() {
  // The buffer is kept for the next conversion; the picture laid over it is not.
  ForgetRGBPicture();
  FRGBPicture = TAVPicture();
  const TFormatRow* row = RowOf(FBMPPixFmt);
  if (!row) return;  // the setters admit only formats of the table
  FBitsPixel = row->BitsPixel;
  FAVPixFmt = row->AVFormat;
  FBitmap.BitsPixel = FBitsPixel;
  FBitmap.PixelFormat = FBMPPixFmt;
  // The rows' length depends on the depth; the content means nothing in another format.
  FBitmap.SetSize(FBitmap.Width, FBitmap.Height);
}

void TFormatConverter::ForgetRGBPicture() {
  FRGBPictureRef = nullptr;
  FSourcePicture = TAVPicture();
  FDIB = TBitmapRecord();
}

bool TFormatConverter::Fail(const std::string& AMsg) {
  FLastErrMsg = AMsg;
  return false;
}

bool TFormatConverter::ReserveBuffer(int32_t ASize) {
  if (FRGBBuffer && FRGBBufSize >= ASize) return true;  // a larger buffer serves as well
  if (FRGBBuffer) {
    FRGBPicture = TAVPicture();  // it lies over the buffer about to go
    ff::av_free(FRGBBuffer);
    FRGBBuffer = nullptr;
    FRGBBufSize = 0;
  }
  // Zeroed: the scaler also reads the row padding when it converts the picture back.
  FRGBBuffer = static_cast<uint8_t*>(ff::av_mallocz(static_cast<size_t>(ASize)));
  if (!FRGBBuffer) return Fail(FormatMessage("Cannot allocate %d bytes for the RGB picture", ASize));
  FRGBBufSize = ASize;
  return true;
}

bool TFormatConverter::PictureToRGB(const TAVPicture* APicture, AVPixelFormat APixFmt, int32_t AWidth,
                                    int32_t AHeight, bool AToBitmap) {
  ForgetRGBPicture();
  if (!ff::sws_getCachedContext || !ff::sws_scale || !ff::sws_isSupportedInput || !ff::av_mallocz ||
      !ff::av_image_get_buffer_size)
    return Fail("libav not loaded.");
  if (!APicture) return Fail("No picture to convert");
  if (AWidth <= 0 || AHeight <= 0 || !ff::av_image_check_size ||
      ff::av_image_check_size(static_cast<unsigned>(AWidth), static_cast<unsigned>(AHeight), 0, nullptr) < 0)
    return Fail(FormatMessage("Invalid picture size %dx%d", AWidth, AHeight));

  // The bitmap follows the picture's size (and the converter's format, should the application
  // have changed the bitmap's own fields).
  if (FBitmap.Width != AWidth || FBitmap.Height != AHeight || FBitmap.BitsPixel != FBitsPixel ||
      FBitmap.PixelFormat != FBMPPixFmt) {
    FBitmap.BitsPixel = FBitsPixel;
    FBitmap.PixelFormat = FBMPPixFmt;
    FBitmap.SetSize(AWidth, AHeight);
  }

  // The source can serve as it is when it already has the bitmap's layout: same format, rows
  // padded exactly as the bitmap's. Odd sizes always go through the scaler.
  const int32_t bitmapRowBytes = ((AWidth * FBitsPixel + 31) / 32) * 4;
  const bool convert = APixFmt != FAVPixFmt || (AWidth % 2) != 0 || (AHeight % 2) != 0 ||
                       APicture->linesize[0] != bitmapRowBytes;
  if (!convert) {
    if (!APicture->data[0]) return Fail("No picture to convert");
    FSourcePicture = *APicture;
    FRGBPictureRef = &FSourcePicture;
  } else {
    const int size = ff::av_image_get_buffer_size(FAVPixFmt, AWidth, AHeight, kRowAlign);
    if (size <= 0 || size > INT32_MAX - kBufferSlack)
      return Fail(FormatMessage("Invalid picture size %dx%d", AWidth, AHeight));
    if (!ReserveBuffer(size + kBufferSlack)) return false;
    FRGBPicture = TAVPicture();
    if (ff::av_image_fill_arrays(FRGBPicture.data, FRGBPicture.linesize, FRGBBuffer, FAVPixFmt, AWidth, AHeight,
                                 kRowAlign) < 0)
      return Fail(FormatMessage("Invalid picture size %dx%d", AWidth, AHeight));
    // The scaler aborts the process on formats it does not know rather than failing: ask first.
    if (!ff::sws_isSupportedInput(APixFmt)) return Fail("Cannot initialize the toRGB conversion context");
    FtoRGB_convert_ctx = ff::sws_getCachedContext(FtoRGB_convert_ctx, AWidth, AHeight, APixFmt, AWidth, AHeight,
                                                  FAVPixFmt, ToRGBFlags(Fsws_flags, AWidth), nullptr, nullptr, nullptr);
    if (!FtoRGB_convert_ctx) return Fail("Cannot initialize the toRGB conversion context");
    if (ff::sws_scale(FtoRGB_convert_ctx, APicture->data, APicture->linesize, 0, AHeight, FRGBPicture.data,
                      FRGBPicture.linesize) <= 0)
      return Fail("Cannot convert the picture to RGB");
    FRGBPictureRef = &FRGBPicture;
  }

  FDIB.bmType = 0;
  FDIB.bmWidth = AWidth;
  FDIB.bmHeight = AHeight;
  FDIB.bmWidthBytes = FRGBPictureRef->linesize[0];
  FDIB.bmPlanes = 1;
  FDIB.bmBitsPixel = static_cast<uint16_t>(FBitsPixel);
  FDIB.bmBits = FRGBPictureRef->data[0];

  if (AToBitmap) RGBToBitmap();
  return true;
}

bool TFormatConverter::RGBToBitmap() { return CopyRows(true); }

bool TFormatConverter::BitmapToRGB() { return CopyRows(false); }

bool TFormatConverter::CopyRows(bool AToBitmap) {
  if (!FRGBPictureRef) return false;
  const int32_t bitmapRow = FBitmap.RowBytes();
  if (FBitmap.Empty() || bitmapRow <= 0) return true;  // nothing to copy
  // Only what both have: the application may have resized the bitmap since the conversion.
  const size_t rows = std::min({static_cast<size_t>(FDIB.bmHeight), static_cast<size_t>(FBitmap.Height),
                                FBitmap.Pixels.size() / static_cast<size_t>(bitmapRow)});
  const size_t bytes = std::min({PackedRowBytes(FDIB.bmWidth, FBitsPixel), static_cast<size_t>(FDIB.bmWidthBytes),
                                 PackedRowBytes(FBitmap.Width, FBitmap.BitsPixel), static_cast<size_t>(bitmapRow)});
  uint8_t* picture = FDIB.bmBits;
  for (size_t row = 0; row < rows; ++row, picture += FDIB.bmWidthBytes) {
    uint8_t* line = FBitmap.ScanLine(static_cast<int32_t>(row));
    if (AToBitmap)
      std::memcpy(line, picture, bytes);
    else
      std::memcpy(picture, line, bytes);
  }
  return true;
}

bool TFormatConverter::RGBToPicture(TAVPicture* APicture, AVPixelFormat APixFmt, int32_t AWidth, int32_t AHeight) {
  if (!FRGBPictureRef) return Fail("There is no RGB picture to convert");
  if (!ff::sws_getCachedContext || !ff::sws_scale || !ff::sws_isSupportedOutput) return Fail("libav not loaded.");
  if (!APicture) return Fail("No picture to convert into");
  if (AWidth <= 0 || AHeight <= 0) return Fail(FormatMessage("Invalid picture size %dx%d", AWidth, AHeight));
  // The RGB picture is read at its own size, never beyond it.
  if (!ff::sws_isSupportedOutput(APixFmt)) return Fail("Cannot initialize the fromRGB conversion context");
  FfromRGB_convert_ctx = ff::sws_getCachedContext(FfromRGB_convert_ctx, FDIB.bmWidth, FDIB.bmHeight, FAVPixFmt, AWidth,
                                                  AHeight, APixFmt, Fsws_flags, nullptr, nullptr, nullptr);
  if (!FfromRGB_convert_ctx) return Fail("Cannot initialize the fromRGB conversion context");
  if (ff::sws_scale(FfromRGB_convert_ctx, FRGBPictureRef->data, FRGBPictureRef->linesize, 0, FDIB.bmHeight,
                    APicture->data, APicture->linesize) <= 0)
    return Fail("Cannot convert the RGB picture");
  return true;
}

}  // namespace tw
