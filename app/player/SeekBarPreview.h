// The seek bar's hover preview: while the pointer is over the bar of an open file, a popup above
// the bar shows the time under the pointer and a picture of that moment, which the preview
// worker (TSeekPreview) makes. The popup goes when the pointer leaves the bar or the file closes.
#pragma once
#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

namespace tw::app {

class TSeekPreview;
class TSeekPreviewPopup;
class TTrackBar;

class TSeekBarPreview : public QObject {
  Q_OBJECT
 public:
  // Follows the pointer over ABar; the popup and the worker are children of ABar's window.
  explicit TSeekBarPreview(TTrackBar* ABar);

  // AFileName (its bytes) of ADuration microseconds plays now: the bar previews it.
  void FileOpened(const std::string& AFileName, int64_t ADuration);
  // No file any more: nothing is previewed, the popup hides.
  void FileClosed();
  void Hide();

  TSeekPreview* Worker() const { return FWorker; }
  TSeekPreviewPopup* Popup() const { return FPopup; }
  // The time (microseconds) of value AValue of the bar, for the open file.
  int64_t TimeOfValue(int AValue) const;

 private:
  void Hovered(int AValue, int AX);
  void Answered(quint64 ARequest, qint64 ATime, qint64 AFrameTime, const QImage& APicture);

  TTrackBar* FBar;
  TSeekPreview* FWorker;
  TSeekPreviewPopup* FPopup;
  int64_t FDuration = 0;
};

}  // namespace tw::app
