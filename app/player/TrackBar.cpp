#include "player/TrackBar.h"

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

void TTrackBar::paintEvent(QPaintEvent* AEvent) {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  QPainter painter(this);
  if (!FSliderVisible) opt.subControls &= ~QStyle::SC_SliderHandle;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
  // The selected range, drawn over the groove under the handle's centre line.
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
    if (FSliderVisible) {
      // The handle stays on top of the range.
      opt.subControls = QStyle::SC_SliderHandle;
      style()->drawComplexControl(QStyle::CC_Slider, &opt, &painter, this);
    }
  }
  (void)AEvent;
}

}  // namespace tw::app
