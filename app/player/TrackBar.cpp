/*
 * Extends a horizontal slider with a painted range, chapter marks, a thumb that can be hidden, and
 * signals for hovering and for presses on the groove. Every conversion between values and pixels
 * reads the style's groove and handle rectangles the same way. The thumb centre runs from half a
 * handle width inside the groove's left edge, across the groove width minus the handle width, so
 * ValueAt, PositionOf and the painted range all agree. The setters repaint only on a change.
 * paintEvent draws each part itself, in a fixed order.
 */
#include "player/TrackBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tw::app {

TTrackBar::TTrackBar(QWidget* AParent) : QSlider(Qt::Horizontal, AParent) {
  // Moves without a button are seen too: the hover preview follows them.
  setMouseTracking(true);
}

void TTrackBar::SetMarks(std::vector<int> AValues) {
  if (AValues == FMarks) return;
  FMarks = std::move(AValues);
  update();
}

int TTrackBar::PositionOf(int AValue) const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  // With the groove at x 0 to 199 and a 20-pixel handle, the span is 180. Value 50 of 0..100 maps
  // to 90, so the thumb centre is at 0 + 10 + 90 = 100.
  return groove.left() + handle.width() / 2 +
         QStyle::sliderPositionFromValue(minimum(), maximum(), AValue, groove.width() - handle.width(), opt.upsideDown);
}

void TTrackBar::mouseMoveEvent(QMouseEvent* AEvent) {
  // No hover is sent while a button is held, while the thumb is hidden, or when the range has no
  // width.
  if (AEvent->buttons() == Qt::NoButton && FSliderVisible && maximum() > minimum()) {
    const int x = AEvent->position().toPoint().x();
    emit Hovered(ValueAt(x), x);
  }
  QSlider::mouseMoveEvent(AEvent);
}

void TTrackBar::leaveEvent(QEvent* AEvent) {
  emit HoverEnded();
  QSlider::leaveEvent(AEvent);
}

void TTrackBar::hideEvent(QHideEvent* AEvent) {
  // The hover also ends when the bar is hidden while the pointer is over it.
  emit HoverEnded();
  QSlider::hideEvent(AEvent);
}

void TTrackBar::SetSelStart(int AValue) {
  if (AValue == FSelStart) return;
  FSelStart = AValue;
  update();
}

void TTrackBar::SetSelEnd(int AValue) {
  if (AValue == FSelEnd) return;
  FSelEnd = AValue;
  update();
}

void TTrackBar::SetSliderVisible(bool AValue) {
  if (AValue == FSliderVisible) return;
  FSliderVisible = AValue;
  update();
}

int TTrackBar::ValueAt(int AX) const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  const int span = groove.width() - handle.width();
  // This reverses PositionOf by shifting x to the start of the span. Positions before or past the
  // span give the minimum or the maximum.
  return QStyle::sliderValueFromPosition(minimum(), maximum(), AX - groove.left() - handle.width() / 2, span,
                                         opt.upsideDown);
}

void TTrackBar::mousePressEvent(QMouseEvent* AEvent) {
  // Any press ends the hover first, so a press held into a drag shows no preview.
  emit HoverEnded();
  if (AEvent->button() == Qt::LeftButton && FSliderVisible && maximum() > minimum()) {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QPoint at = AEvent->position().toPoint();
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // A press on the thumb goes to the slider unchanged. Elsewhere the value under the pointer is
    // set before the base handler runs, and that order is what puts the thumb under the pointer
    // for the press.
    if (!handle.contains(at)) {
      const int value = ValueAt(at.x());
      setValue(value);
      emit GrooveClicked(value);
      // The thumb is under the pointer now: the press takes hold of it, for a drag from here.
    }
  }
  QSlider::mousePressEvent(AEvent);
}

void TTrackBar::paintEvent(QPaintEvent* AEvent) {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  QPainter painter(this);
  // The style option names no part to draw: the groove and the tick marks first, the progress
  // over the groove, the thumb on top.
  opt.subControls = QStyle::SC_SliderGroove;
  // Tick marks are drawn in the same pass as the groove, under the range and the thumb.
  if (tickPosition() != NoTicks) opt.subControls |= QStyle::SC_SliderTickmarks;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
  // x0 and x1 are ordered with min and max, so an upside-down slider still gives a valid
  // rectangle.
  if (FSelEnd > FSelStart && maximum() > minimum()) {
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    auto xOf = [&](int AValue) {
      return groove.left() + handle.width() / 2 +
             QStyle::sliderPositionFromValue(minimum(), maximum(), AValue, span, opt.upsideDown);
    };
    const int x0 = xOf(FSelStart), x1 = xOf(FSelEnd);
    const int cy = groove.center().y();
    // The band is four pixels high, rows cy - 2 to cy + 1 inclusive.
    painter.fillRect(QRect(QPoint(std::min(x0, x1), cy - 2), QPoint(std::max(x0, x1), cy + 1)),
                     palette().color(QPalette::Highlight));
  }
  if (!FMarks.empty() && maximum() > minimum()) {
    // A file's chapters: a short upright line through the groove at each start.
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const int cy = groove.center().y();
    painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
    for (const int value : FMarks) {
      // A mark below the minimum is drawn at the start of the span, and one above the maximum at
      // its end.
      const int x = PositionOf(value);
      painter.drawLine(x, cy - 5, x, cy + 5);
    }
  }
  // The thumb is drawn last, over the range and the marks. When it is hidden, nothing of it is
  // drawn, and the hover and press handlers ignore the bar.
  if (FSliderVisible) {
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
  }
  (void)AEvent;
}

}  // namespace tw::app
