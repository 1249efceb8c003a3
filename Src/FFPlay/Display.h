// Placing a picture in the output area.
#pragma once
#include <SDL_rect.h>

extern "C" {
#include <libavutil/rational.h>
}

namespace tw {

// Display aspect ratios (width / height) a player takes besides 0, the picture's own shape, and
// -1, the shape of the output area.
constexpr double kMinDisplayAspect = 1.0 / 1000.0;
constexpr double kMaxDisplayAspect = 1000.0;
// AValue is 0, -1, or from kMinDisplayAspect to kMaxDisplayAspect.
bool IsDisplayAspect(double AValue);

// The rectangle in which a APictureWidth x APictureHeight picture with sample aspect ratio ASar
// is shown in the area (ALeft, ATop, AAreaWidth, AAreaHeight): centred, as large as the area
// allows at the display aspect AAspect (width / height; 0 or less, or not a number: the picture's
// own shape). Width and height are made even and at least 1; any ratio, however extreme, gives a
// rectangle inside the area.
SDL_Rect FitPictureRect(int ALeft, int ATop, int AAreaWidth, int AAreaHeight, int APictureWidth, int APictureHeight,
                        AVRational ASar, float AAspect);

}  // namespace tw
