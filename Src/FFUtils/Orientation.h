// How a video stream's pictures are meant to stand: the turn (and mirror) that shows a stored
// picture upright, read from the stream's display matrix or, for older files, its "rotate" tag;
// and turning packed pictures by it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVStream;

namespace tw {

struct TBitmap;

struct TOrientation {
  int Rotation = 0;     // clockwise turn after the mirror: 0, 90, 180 or 270 degrees
  bool Mirror = false;  // mirrored left to right first
  bool Identity() const { return Rotation == 0 && !Mirror; }
  // The upright picture is as wide as the stored one is high.
  bool SwapsSides() const { return Rotation == 90 || Rotation == 270; }
  bool operator==(const TOrientation&) const = default;
};

// The orientation a display matrix (nine 32-bit values: 16.16 fixed point, the last column
// 2.30) asks for, to the nearest quarter turn. A matrix with a negative determinant mirrors.
// A degenerate matrix asks for nothing.
TOrientation OrientationOfMatrix(const int32_t AMatrix[9]);
// The orientation of a "rotate" tag's text: clockwise degrees, to the nearest quarter turn;
// nothing for text that is not a number.
TOrientation OrientationOfRotateTag(const char* AText);
// AStream's orientation: its display matrix when it has one, else its "rotate" tag.
TOrientation StreamOrientation(const AVStream* AStream);

// The video filters (name, arguments) that stand pictures upright, in order; none for Identity.
std::vector<std::pair<std::string, std::string>> OrientationFilters(const TOrientation& AOrientation);

// Writes the AWidth x AHeight picture of packed pixels at ASource, turned by AOrientation, to
// ADest (AHeight x AWidth when the orientation swaps the sides). ABytesPerPixel: 1 to 4.
void TurnPixels(const uint8_t* ASource, ptrdiff_t ASourceStride, int AWidth, int AHeight, int ABytesPerPixel,
                const TOrientation& AOrientation, uint8_t* ADest, ptrdiff_t ADestStride);
// ADest sized for the AWidth x AHeight picture of packed pixels at ASource turned by AOrientation,
// and filled with it; ADest's BitsPixel and PixelFormat are set beforehand, as the source's.
void TurnPixelsInto(const uint8_t* ASource, ptrdiff_t ASourceStride, int AWidth, int AHeight,
                    const TOrientation& AOrientation, TBitmap& ADest);
// ABitmap turned by AOrientation in place (untouched for Identity or an empty bitmap).
void TurnBitmap(TBitmap& ABitmap, const TOrientation& AOrientation);

}  // namespace tw
