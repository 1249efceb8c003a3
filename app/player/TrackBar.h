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

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  int FSelStart = 0;
  int FSelEnd = 0;
  bool FSliderVisible = true;
};

}  // namespace tw::app
