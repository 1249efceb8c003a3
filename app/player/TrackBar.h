// The position bar: a horizontal slider that also shows a selected range (from the start to
// the playback's progress), and whose thumb can be hidden (a file without a duration).
#pragma once
#include <QSlider>

namespace tw::app {

class TTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* AParent);

  int SelStart() const { return FSelStart; }
  int SelEnd() const { return FSelEnd; }
  void SetSelStart(int AValue);
  void SetSelEnd(int AValue);
  bool SliderVisible() const { return FSliderVisible; }
  void SetSliderVisible(bool AValue);
  // The value under AX (widget coordinates), as the thumb's centre there would have it.
  int ValueAt(int AX) const;

 signals:
  // A press of the primary button on the groove beside the thumb: the thumb jumps there (and can
  // be dragged on from there); the owner seeks at once, not when the button is let go.
  void GrooveClicked(int AValue);

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;

 private:
  int FSelStart = 0;
  int FSelEnd = 0;
  bool FSliderVisible = true;
};

}  // namespace tw::app
