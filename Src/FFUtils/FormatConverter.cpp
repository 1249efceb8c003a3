#include "FFUtils/FormatConverter.h"

#include <stdexcept>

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

}  // namespace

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
  const TFormatRow* row = RowOf(FBMPPixFmt);
  if (!row) return;  // the setters admit only formats of the table
  FBitsPixel = row->BitsPixel;
  FAVPixFmt = row->AVFormat;
  FBitmap.BitsPixel = FBitsPixel;
  FBitmap.PixelFormat = FBMPPixFmt;
  // The rows' length depends on the depth; the content means nothing in another format.
  FBitmap.SetSize(FBitmap.Width, FBitmap.Height);
}

}  // namespace tw
