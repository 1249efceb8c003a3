#include "player/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace tw::app {

// The design on a 1 x 1 square: a rounded dark-blue tile, a white play triangle left of centre
// and an orange sound arc to its right. Only plain shapes, so that the desktop entry's vector
// picture can repeat it exactly.
QImage AppIconImage(int ASize) {
  if (ASize <= 0) return {};
  QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(ASize, ASize);

  // Tile: inset 1/16, corner radius 3/16.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1B, 0x3A, 0x6B));
  painter.drawRoundedRect(QRectF(0.0625, 0.0625, 0.875, 0.875), 0.1875, 0.1875);

  // Play triangle.
  QPainterPath triangle;
  triangle.moveTo(0.28, 0.28);
  triangle.lineTo(0.28, 0.72);
  triangle.lineTo(0.62, 0.50);
  triangle.closeSubpath();
  painter.setBrush(Qt::white);
  painter.drawPath(triangle);

  // Sound arc: centred on the triangle's tip, radius 0.16, from -50 to +50 degrees.
  QPen arcPen(QColor(0xF5, 0x8A, 0x1F));
  arcPen.setWidthF(0.07);
  arcPen.setCapStyle(Qt::RoundCap);
  painter.setPen(arcPen);
  painter.setBrush(Qt::NoBrush);
  painter.drawArc(QRectF(0.62 - 0.16, 0.50 - 0.16, 0.32, 0.32), -50 * 16, 100 * 16);
  painter.end();
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

}  // namespace tw::app
