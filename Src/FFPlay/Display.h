// Placing a picture in the output area.
#pragma once
#include <SDL_rect.h>

extern "C" {
#include <libavutil/rational.h>
}

namespace tw {

// The rectangle in which a APictureWidth x APictureHeight picture with sample aspect ratio ASar
// is shown in the area (ALeft, ATop, AAreaWidth, AAreaHeight): centred, as large as the area
// allows at the display aspect AAspect (width / height; 0 or less: the picture's own shape).
// Width and height are made even and at least 1.
SDL_Rect FitPictureRect(int ALeft, int ATop, int AAreaWidth, int AAreaHeight, int APictureWidth, int APictureHeight,
                        AVRational ASar, float AAspect);

}  // namespace tw
