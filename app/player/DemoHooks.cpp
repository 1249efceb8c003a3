#include "player/DemoHooks.h"

#include <algorithm>
#include <cstring>

#include <QFont>
#include <QPainter>
#include <QString>
#include <QSysInfo>

#include "filters/vf_eq.h"

namespace tw::app {

void BrightenRect(TAVPicture& APicture, int32_t AWidth, int32_t AHeight, const TRect& ARect) {
  uint8_t* plane = APicture.data[0];
  const int stride = APicture.linesize[0];
  if (!plane) return;
  const int32_t left = std::max(ARect.left, 0);
  const int32_t top = std::max(ARect.top, 0);
  const int32_t right = std::min(ARect.right, AWidth);
  const int32_t bottom = std::min(ARect.bottom, AHeight);
  if (right <= left || bottom <= top) return;
  uint8_t* start = plane + static_cast<ptrdiff_t>(stride) * top + left;
  eq_process(start, stride, start, stride, right - left, bottom - top, 20, 0);
}

namespace {

// The QImage format that lays its pixels out as the bitmap does; Format_Invalid for none. The
// 15- and 16-bit bitmaps keep blue in the high bits where Qt keeps red, so their red and blue
// come out swapped (ASwapped): white is white either way, and an image drawn onto them is
// swapped first.
QImage::Format ImageFormatOf(const TBitmap& ABitmap, bool& ASwapped) {
  const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  ASwapped = false;
  switch (ABitmap.PixelFormat) {
    case pf32bit:  // bytes B, G, R, A: the 32-bit word 0xAARRGGBB
      return ABitmap.BitsPixel == 32 && littleEndian ? QImage::Format_RGB32 : QImage::Format_Invalid;
    case pf24bit:  // bytes B, G, R
      return ABitmap.BitsPixel == 24 ? QImage::Format_BGR888 : QImage::Format_Invalid;
    case pf16bit:  // little-endian words, blue 15-11, green 10-5, red 4-0
      ASwapped = true;
      return ABitmap.BitsPixel == 16 && littleEndian ? QImage::Format_RGB16 : QImage::Format_Invalid;
    case pf15bit:  // little-endian words, blue 14-10, green 9-5, red 4-0
      ASwapped = true;
      return ABitmap.BitsPixel == 16 && littleEndian ? QImage::Format_RGB555 : QImage::Format_Invalid;
    default:  // 8 bits: a fixed 3:3:2 palette Qt has no format for
      return QImage::Format_Invalid;
  }
}

}  // namespace

void DrawTimeStamp(TBitmap& ABitmap, int64_t APTS, const QImage& AIcon) {
  if (ABitmap.Empty()) return;
  bool swapped = false;
  const QImage::Format format = ImageFormatOf(ABitmap, swapped);
  if (format == QImage::Format_Invalid) return;
  if (ABitmap.Pixels.size() < static_cast<size_t>(ABitmap.RowBytes()) * static_cast<size_t>(ABitmap.Height)) return;

  // Wraps the bitmap's own pixels: the painter draws into them in place.
  QImage canvas(ABitmap.Pixels.data(), ABitmap.Width, ABitmap.Height, ABitmap.RowBytes(), format);
  QPainter painter(&canvas);
  if (!painter.isActive()) return;

  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(16);  // 12 points at the 96 dots per inch of a screen bitmap
  font.setBold(true);
  font.setUnderline(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(10, 10, std::max(ABitmap.Width - 10, 1), std::max(ABitmap.Height - 10, 1)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("RUDuzivu - Time Stamp: %1").arg(static_cast<qlonglong>(APTS)));

  if (!AIcon.isNull()) {
    const QPoint at(ABitmap.Width - AIcon.width() - 10, ABitmap.Height - AIcon.height() - 10);
    painter.drawImage(at, swapped ? AIcon.rgbSwapped() : AIcon);
  }
}

void SilenceAlternateChannels(int64_t APTS, uint8_t* ASample, int32_t ASize, int32_t AChannels) {
  if (AChannels < 1 || !ASample || ASize < 2) return;
  // Even periods of 5 seconds silence the even channels, odd ones the odd channels. The division
  // truncates toward 0, so the 5 seconds before 0 and the 5 after make one even period.
  const int64_t phase = (APTS / 5000000) % 2;
  const int32_t samples = ASize / 2;
  // A sample's channel is its position within its frame; that holds for the samples of an
  // incomplete frame at the end too.
  for (int32_t i = 0; i < samples; ++i) {
    const bool even = (i % AChannels) % 2 == 0;
    if (phase == 0 ? even : !even) std::memset(ASample + static_cast<ptrdiff_t>(i) * 2, 0, 2);
  }
}

}  // namespace tw::app
