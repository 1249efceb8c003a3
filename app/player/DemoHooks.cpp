#include "player/DemoHooks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QFont>
#include <QPainter>
#include <QString>
#include <QSysInfo>

#include "FFLoad/FFEntries.h"
#include "filters/vf_eq.h"

namespace tw::app {

namespace {

// The sample of each value from 0 to 255 after eq_process at brightness 20 and contrast 0.
std::array<uint8_t, 256> BrightenTable() {
  std::array<uint8_t, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
  eq_process(table.data(), static_cast<int>(table.size()), table.data(), static_cast<int>(table.size()),
             static_cast<int>(table.size()), 1, 20, 0);
  return table;
}

}  // namespace

void BrightenRect(TAVPicture& APicture, AVPixelFormat APixFmt, int32_t AWidth, int32_t AHeight, const TRect& ARect) {
  if (!ff::av_pix_fmt_desc_get) return;
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(APixFmt);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                               AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT)))
    return;
  const int32_t left = std::max(ARect.left, 0);
  const int32_t top = std::max(ARect.top, 0);
  const int32_t right = std::min(ARect.right, AWidth);
  const int32_t bottom = std::min(ARect.bottom, AHeight);
  if (right <= left || bottom <= top) return;

  // Red, green and blue are the first three components of an RGB format, luma the first of the
  // others. None of them is subsampled: a pixel of the picture is a pixel of their plane.
  const int colours = (desc->flags & AV_PIX_FMT_FLAG_RGB) ? std::min<int>(desc->nb_components, 3) : 1;
  static const std::array<uint8_t, 256> table = BrightenTable();
  for (int c = 0; c < colours; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    if (comp.depth != 8 || comp.shift != 0 || comp.step < 1) continue;
    uint8_t* plane = APicture.data[comp.plane];
    if (!plane) continue;
    const ptrdiff_t stride = APicture.linesize[comp.plane];
    for (int32_t y = top; y < bottom; ++y) {
      uint8_t* sample = plane + stride * y + static_cast<ptrdiff_t>(comp.step) * left + comp.offset;
      for (int32_t x = left; x < right; ++x, sample += comp.step) *sample = table[*sample];
    }
  }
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
