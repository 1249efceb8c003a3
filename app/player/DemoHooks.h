// The three demonstration hooks of the main window, as plain routines on the pictures and sound
// the player hands over. They run on the player's media threads and touch no window.
#pragma once
#include <cstdint>

#include <QImage>

#include "FFPlay/PlayerTypes.h"
#include "FFUtils/FormatConverter.h"

namespace tw::app {

// Frame hook: brightens ARect (picture coordinates, right and bottom exclusive) of the first
// plane, taken as 8-bit luma, with eq_process at brightness 20 and contrast 0 (each sample + 50,
// limited to 255). The rectangle is clipped to AWidth x AHeight first; an empty one changes
// nothing.
void BrightenRect(TAVPicture& APicture, int32_t AWidth, int32_t AHeight, const TRect& ARect);

// Video hook: draws "RUDuzivu - Time Stamp: <APTS>" in white Tahoma 12 pt bold underlined at
// (10, 10), and AIcon 10 pixels from the right and bottom edges, onto the bitmap in place. A
// bitmap whose layout has no QImage counterpart (8 bits) is left alone.
void DrawTimeStamp(TBitmap& ABitmap, int64_t APTS, const QImage& AIcon);

// Audio hook: interleaved signed 16-bit samples; during the even 5-second periods of APTS the
// even channels are silenced, during the odd ones the odd channels. An incomplete frame at the
// end follows the same rule by its position. Nothing for AChannels < 1.
void SilenceAlternateChannels(int64_t APTS, uint8_t* ASample, int32_t ASize, int32_t AChannels);

}  // namespace tw::app
