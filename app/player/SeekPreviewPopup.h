// The seek bar's hover popup: a small picture of the moment under the pointer with its time
// under it, in a borderless window of its own above the bar, like a tooltip. It never takes the
// focus or the mouse.
#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

namespace tw::app {

class TSeekPreviewPopup : public QWidget {
  Q_OBJECT
 public:
  explicit TSeekPreviewPopup(QWidget* AParent);

  // Shows ATime's text with its bottom centre at AGlobalAnchor (kept on AGlobalAnchor's screen);
  // the picture stays until SetPicture or ClearPicture.
  void ShowAt(const QPoint& AGlobalAnchor, const QString& ATime);
  // The picture shown above the time, made at AFrameTime (microseconds); a null one shows the
  // time alone.
  void SetPicture(const QImage& APicture, qint64 AFrameTime);
  void ClearPicture() { SetPicture({}, -1); }

  QString TimeText() const;
  const QImage& Picture() const { return FPicture; }
  qint64 PictureTime() const { return FPictureTime; }

 private:
  void Place();

  QLabel* FPictureLabel = nullptr;
  QLabel* FTimeLabel = nullptr;
  QImage FPicture;
  qint64 FPictureTime = -1;
  QPoint FAnchor;
};

}  // namespace tw::app
