// Pictures of a stream stored turned or mirrored, stood upright after their conversion to RGB.
#include "FFDecode/Decoder.h"

namespace tw {

TOrientation TFFDecoder::PictureOrientation() const {
  return FPicture.StreamIndex >= 0 ? StreamOrientation(StreamAt(FPicture.StreamIndex)) : TOrientation{};
}

void TFFDecoder::StandUpright(TBitmap& ABitmap) const { TurnBitmap(ABitmap, PictureOrientation()); }

const TBitmapRecord* TFFDecoder::StandUpright(const TBitmapRecord& ADIB) {
  const TOrientation orientation = PictureOrientation();
  if (orientation.Identity() || !ADIB.bmBits || ADIB.bmWidth <= 0 || ADIB.bmHeight <= 0) return &ADIB;
  FUprightBitmap.BitsPixel = ADIB.bmBitsPixel;
  FUprightBitmap.PixelFormat = FFormatConv.BMPPixFmt();
  if (orientation.SwapsSides())
    FUprightBitmap.SetSize(ADIB.bmHeight, ADIB.bmWidth);
  else
    FUprightBitmap.SetSize(ADIB.bmWidth, ADIB.bmHeight);
  TurnPixels(ADIB.bmBits, ADIB.bmWidthBytes, ADIB.bmWidth, ADIB.bmHeight, (ADIB.bmBitsPixel + 7) / 8, orientation,
             FUprightBitmap.ScanLine(0), FUprightBitmap.RowBytes());
  FUprightDIB = ADIB;
  FUprightDIB.bmWidth = FUprightBitmap.Width;
  FUprightDIB.bmHeight = FUprightBitmap.Height;
  FUprightDIB.bmWidthBytes = FUprightBitmap.RowBytes();
  FUprightDIB.bmBits = FUprightBitmap.ScanLine(0);
  return &FUprightDIB;
}

}  // namespace tw
