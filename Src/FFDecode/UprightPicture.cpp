// Pictures of a stream stored turned or mirrored, stood upright after their conversion to RGB.
#include "FFDecode/Decoder.h"

namespace tw {

// The orientation comes from the stream of the last stored picture; with none stored (index below
// 0) the default TOrientation applies.
TOrientation TFFDecoder::PictureOrientation() const {
  return FPicture.StreamIndex >= 0 ? StreamOrientation(StreamAt(FPicture.StreamIndex)) : TOrientation{};
}

void TFFDecoder::StandUpright(TBitmap& ABitmap) const { TurnBitmap(ABitmap, PictureOrientation()); }

// ADIB itself is returned when there is nothing to turn or no pixels. Otherwise the returned
// record points into member bitmaps that the next call overwrites.
const TBitmapRecord* TFFDecoder::StandUpright(const TBitmapRecord& ADIB) {
  const TOrientation orientation = PictureOrientation();
  if (orientation.Identity() || !ADIB.bmBits || ADIB.bmWidth <= 0 || ADIB.bmHeight <= 0) return &ADIB;
  FUprightBitmap.BitsPixel = ADIB.bmBitsPixel;
  FUprightBitmap.PixelFormat = FFormatConv.BMPPixFmt();
  TurnPixelsInto(ADIB.bmBits, ADIB.bmWidthBytes, ADIB.bmWidth, ADIB.bmHeight, orientation, FUprightBitmap);
  FUprightDIB = ADIB;
  // The size and row bytes are taken from the turned bitmap, because a turn may swap width and
  // height.
  FUprightDIB.bmWidth = FUprightBitmap.Width;
  FUprightDIB.bmHeight = FUprightBitmap.Height;
  FUprightDIB.bmWidthBytes = FUprightBitmap.RowBytes();
  FUprightDIB.bmBits = FUprightBitmap.ScanLine(0);
  return &FUprightDIB;
}

}  // namespace tw
