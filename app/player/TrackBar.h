// The position bar: a horizontal slider that also shows a selected range (from the start to
// the playback's progress), and whose thumb can be hidden (a file without a duration).
#pragma once
#include <QSlider>
#include <vector>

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
  // The x coordinate (widget coordinates) of the thumb's centre at AValue.
  int PositionOf(int AValue) const;
  // Marks drawn on the groove at these values (a file's chapters); none by default.
  void SetMarks(std::vector<int> AValues);
  const std::vector<int>& Marks() const { return FMarks; }

 signals:
  // A press of the primary button on the groove beside the thumb: the thumb jumps there (and can
  // be dragged on from there); the owner seeks at once, not when the button is let go.
  void GrooveClicked(int AValue);
  // The pointer moves over the bar (no button held): AValue is the value under it, AX its x.
  void Hovered(int AValue, int AX);
  // The pointer has left the bar, or a button was pressed on it.
  void HoverEnded();

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

 private:
  int FSelStart = 0;
  int FSelEnd = 0;
  bool FSliderVisible = true;
  std::vector<int> FMarks;
};

}  // namespace tw::app
