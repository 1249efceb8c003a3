#include "player/TrackBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tw::app {

TTrackBar::TTrackBar(QWidget* AParent) : QSlider(Qt::Horizontal, AParent) {}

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
  return QStyle::sliderValueFromPosition(minimum(), maximum(), AX - groove.left() - handle.width() / 2, span,
                                         opt.upsideDown);
}

void TTrackBar::mousePressEvent(QMouseEvent* AEvent) {
  if (AEvent->button() == Qt::LeftButton && FSliderVisible && maximum() > minimum()) {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QPoint at = AEvent->position().toPoint();
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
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
  if (tickPosition() != NoTicks) opt.subControls |= QStyle::SC_SliderTickmarks;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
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
    painter.fillRect(QRect(QPoint(std::min(x0, x1), cy - 2), QPoint(std::max(x0, x1), cy + 1)),
                     palette().color(QPalette::Highlight));
  }
  if (FSliderVisible) {
    opt.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
  }
  (void)AEvent;
}

}  // namespace tw::app
