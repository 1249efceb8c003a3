// The three demonstration hooks of the main window, as plain routines on the pictures and sound
// the player hands over. They run on the player's media threads and touch no window.
#pragma once
#include <cstdint>

#include <QImage>

#include "FFPlay/PlayerTypes.h"
#include "FFUtils/FormatConverter.h"

namespace tw::app {

// Frame hook: brightens ARect (picture coordinates, right and bottom exclusive) of a picture in
// the pixel format APixFmt as eq_process does at brightness 20 and contrast 0 (each sample + 50,
// limited to 255): the luma of YUV and grey pictures, the red, green and blue of RGB ones, packed
// or planar; alpha and unused bytes stay. Only samples of 8 bits in bytes of their own are
// touched: formats with other samples (10 bits, 5-6-5, palette indexes, bits) are left alone, as
// is every picture while the utility library, which knows the formats, is not loaded. The
// rectangle is clipped to AWidth x AHeight first; an empty one changes nothing.
void BrightenRect(TAVPicture& APicture, AVPixelFormat APixFmt, int32_t AWidth, int32_t AHeight, const TRect& ARect);

// Video hook: draws "RUDuzivu - Time Stamp: <APTS>" in white Tahoma 12 pt bold underlined at
// (10, 10), and AIcon 10 pixels from the right and bottom edges, onto the bitmap in place. A
// bitmap whose layout has no QImage counterpart (8 bits) is left alone.
void DrawTimeStamp(TBitmap& ABitmap, int64_t APTS, const QImage& AIcon);

// Audio hook: interleaved signed 16-bit samples; during the even 5-second periods of APTS the
// even channels are silenced, during the odd ones the odd channels. An incomplete frame at the
// end follows the same rule by its position. Nothing for AChannels < 1.
void SilenceAlternateChannels(int64_t APTS, uint8_t* ASample, int32_t ASize, int32_t AChannels);

}  // namespace tw::app
