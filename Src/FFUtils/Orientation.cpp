/*
 * Turns a video stream's stored orientation into a quarter turn plus an optional left-to-right
 * mirror, then applies it either as a filter chain or by copying pixels. StreamOrientation prefers
 * the display matrix side data and falls back to the "rotate" tag. Both routes end in QuarterTurn,
 * so Rotation comes out as 0, 90, 180 or 270. OrientationFilters and TurnPixels read a
 * TOrientation the same way: the mirror first, then the clockwise turn.
 */
#include "FFUtils/Orientation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include "FFLoad/FFEntries.h"
#include "FFUtils/FormatConverter.h"

namespace tw {

namespace {

// A clockwise angle in degrees to 0, 90, 180 or 270.
int QuarterTurn(double ADegrees) {
  // Rounds to the nearest quarter and wraps it. C++ % keeps the dividend's sign, so -90 gives -1
  // here, while 450 gives 5 % 4 = 1, that is 90.
  long quarters = std::lround(ADegrees / 90.0) % 4;
  // A negative remainder wraps around: -1 becomes 3, so -90 degrees yields 270.
  if (quarters < 0) quarters += 4;
  return static_cast<int>(quarters) * 90;
}

}  // namespace

TOrientation OrientationOfMatrix(const int32_t AMatrix[9]) {
  TOrientation result;
  if (!AMatrix) return result;
  const double det = static_cast<double>(AMatrix[0]) * AMatrix[4] - static_cast<double>(AMatrix[1]) * AMatrix[3];
  // A zero determinant of the upper 2x2 block, as in an all-zero matrix, leaves the default
  // identity orientation.
  if (det == 0.0) return result;
  int32_t matrix[9];
  std::memcpy(matrix, AMatrix, sizeof(matrix));
  if (det < 0) {
    // A mirror: the matrix is a left-to-right mirror of the input followed by a plain turn, and
    // mirroring its first row once more leaves that turn.
    result.Mirror = true;
    for (int i = 0; i < 3; ++i) matrix[i] = -matrix[i];
  }
  // The library gives the counter-clockwise angle.
  const double angle = ff::av_display_rotation_get(matrix);
  // A NaN angle drops the mirror found above as well, so the result is identity.
  if (std::isnan(angle)) return TOrientation{};
  // Negated to clockwise: a counter-clockwise 90 becomes -90, which QuarterTurn maps to 270.
  result.Rotation = QuarterTurn(-angle);
  return result;
}

TOrientation OrientationOfRotateTag(const char* AText) {
  TOrientation result;
  if (!AText) return result;
  char* end = nullptr;
  const double degrees = std::strtod(AText, &end);
  // strtod skips leading whitespace. Text with no digits, or an infinite or NaN value, yields
  // identity.
  if (end == AText || !std::isfinite(degrees)) return result;
  while (*end == ' ') ++end;
  // Only trailing spaces may follow the number, so "90 " is accepted and "90deg" is not.
  if (*end != '\0') return result;
  result.Rotation = QuarterTurn(degrees);
  return result;
}

TOrientation StreamOrientation(const AVStream* AStream) {
  if (!AStream) return TOrientation{};
  size_t size = 0;
  const uint8_t* data = ff::av_stream_get_side_data(AStream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // Side data shorter than nine 32-bit values is ignored and the tag is tried instead. Copying the
  // bytes out avoids assuming they are aligned.
  if (data && size >= 9 * sizeof(int32_t)) {
    int32_t matrix[9];
    std::memcpy(matrix, data, sizeof(matrix));
    return OrientationOfMatrix(matrix);
  }
  const AVDictionaryEntry* tag = ff::av_dict_get(AStream->metadata, "rotate", nullptr, 0);
  return tag ? OrientationOfRotateTag(tag->value) : TOrientation{};
}

std::vector<std::pair<std::string, std::string>> OrientationFilters(const TOrientation& AOrientation) {
  std::vector<std::pair<std::string, std::string>> filters;
  switch (AOrientation.Rotation) {
    case 90:
      if (AOrientation.Mirror) filters.emplace_back("hflip", "");
      // The hflip comes before the turn, matching the mirror-then-turn order of TurnPixels.
      filters.emplace_back("transpose", "clock");
      break;
    case 180:
      // A mirror and a half turn are a flip upside down.
      if (!AOrientation.Mirror) filters.emplace_back("hflip", "");
      filters.emplace_back("vflip", "");
      break;
    case 270:
      if (AOrientation.Mirror) filters.emplace_back("hflip", "");
      filters.emplace_back("transpose", "cclock");
      break;
    // Any Rotation other than 90, 180 or 270 is treated as no turn.
    default:
      if (AOrientation.Mirror) filters.emplace_back("hflip", "");
      break;
  }
  return filters;
}

void TurnPixels(const uint8_t* ASource, ptrdiff_t ASourceStride, int AWidth, int AHeight, int ABytesPerPixel,
                const TOrientation& AOrientation, uint8_t* ADest, ptrdiff_t ADestStride) {
  const size_t bpp = static_cast<size_t>(ABytesPerPixel);
  for (int y = 0; y < AHeight; ++y) {
    const uint8_t* row = ASource + static_cast<ptrdiff_t>(y) * ASourceStride;
    for (int x = 0; x < AWidth; ++x) {
      // mx is the pixel's column after the mirror; the turn below maps (mx, y) to its destination.
      const int mx = AOrientation.Mirror ? AWidth - 1 - x : x;
      int dx;
      int dy;
      switch (AOrientation.Rotation) {
        case 90:
          // Clockwise quarter turn: source row y becomes destination column H-1-y. For a 3-wide,
          // 2-high picture, pixel (0,0) lands at column 1, row 0.
          dx = AHeight - 1 - y;
          dy = mx;
          break;
        case 180:
          dx = AWidth - 1 - mx;
          dy = AHeight - 1 - y;
          break;
        case 270:
          dx = y;
          dy = AWidth - 1 - mx;
          break;
        default:
          dx = mx;
          dy = y;
          break;
      }
      // When the sides swap, the caller's ADest must hold AHeight columns and AWidth rows at
      // ADestStride.
      std::memcpy(ADest + static_cast<ptrdiff_t>(dy) * ADestStride + static_cast<ptrdiff_t>(dx) * ABytesPerPixel,
                  row + static_cast<size_t>(x) * bpp, bpp);
    }
  }
}

void TurnPixelsInto(const uint8_t* ASource, ptrdiff_t ASourceStride, int AWidth, int AHeight,
                    const TOrientation& AOrientation, TBitmap& ADest) {
  if (AOrientation.SwapsSides())
    ADest.SetSize(AHeight, AWidth);
  else
    ADest.SetSize(AWidth, AHeight);
  // Bytes per pixel round up from BitsPixel, so 24 bits give 3 and 32 give 4. ADest's format
  // fields must therefore be set before this call.
  TurnPixels(ASource, ASourceStride, AWidth, AHeight, (ADest.BitsPixel + 7) / 8, AOrientation, ADest.ScanLine(0),
             ADest.RowBytes());
}

void TurnBitmap(TBitmap& ABitmap, const TOrientation& AOrientation) {
  if (AOrientation.Identity() || ABitmap.Empty()) return;
  // A turned picture with unequal sides cannot be written over its own rows, so a separate bitmap
  // is filled. Its format is copied first because TurnPixelsInto reads BitsPixel.
  TBitmap turned;
  turned.BitsPixel = ABitmap.BitsPixel;
  turned.PixelFormat = ABitmap.PixelFormat;
  TurnPixelsInto(ABitmap.ScanLine(0), ABitmap.RowBytes(), ABitmap.Width, ABitmap.Height, AOrientation, turned);
  ABitmap = std::move(turned);
}

}  // namespace tw
