/*
 * Links the seek bar's hover signals to the preview popup and the picture worker. The hover time
 * comes from the bar's value scaled to FDuration. While FDuration is not positive, hovering does
 * nothing. Hide cancels the waiting request and clears the popup, so a late answer is not shown.
 * Answered shows a picture only when it answers the latest request and the popup is still visible.
 */
#include "player/SeekBarPreview.h"

#include "player/SeekPreview.h"
#include "player/SeekPreviewPopup.h"
#include "player/TimeText.h"
#include "player/TrackBar.h"

namespace tw::app {

TSeekBarPreview::TSeekBarPreview(TTrackBar* ABar)
    : QObject(ABar), FBar(ABar), FWorker(new TSeekPreview(this)), FPopup(new TSeekPreviewPopup(ABar->window())) {
  setObjectName(QStringLiteral("SeekBarPreview"));
  FPopup->hide();
  connect(FBar, &TTrackBar::Hovered, this, &TSeekBarPreview::Hovered);
  connect(FBar, &TTrackBar::HoverEnded, this, &TSeekBarPreview::Hide);
  connect(FWorker, &TSeekPreview::Ready, this, &TSeekBarPreview::Answered);
}

void TSeekBarPreview::FileOpened(const std::string& AFileName, int64_t ADuration) {
  Hide();
  FDuration = ADuration;
  // A file of unknown or zero duration gives the worker no name, so it opens nothing.
  FWorker->SetFile(ADuration > 0 ? AFileName : std::string(), ADuration);
}

void TSeekBarPreview::FileClosed() {
  Hide();
  FDuration = 0;
  FWorker->CloseFile();
}

void TSeekBarPreview::Hide() {
  FWorker->Cancel();
  FPopup->hide();
  FPopup->ClearPicture();
}

int64_t TSeekBarPreview::TimeOfValue(int AValue) const {
  const int64_t maximum = FBar->maximum();
  if (FDuration <= 0 || maximum <= 0) return 0;
  // Multiplies before dividing, in 64 bits. With a 10 s duration (10,000,000 µs), maximum 1000 and
  // value 250, the result is 2,500,000 µs.
  return FDuration * AValue / maximum;
}

void TSeekBarPreview::Hovered(int AValue, int AX) {
  if (FDuration <= 0) return;
  const int64_t time = TimeOfValue(AValue);
  const QPoint anchor = FBar->mapToGlobal(QPoint(AX, 0));
  // Hours are shown only when the file lasts at least an hour.
  FPopup->ShowAt(anchor, ClockText(time, FDuration >= 3600LL * 1000000));
  // The picture of an earlier time stays until this one's comes: no flicker while moving.
  FWorker->Request(time);
}

void TSeekBarPreview::Answered(quint64 ARequest, qint64, qint64 AFrameTime, const QImage& APicture) {
  // An answer to an older request, or one that arrives after the popup hid, is dropped.
  if (ARequest != FWorker->LatestRequest() || !FPopup->isVisible()) return;
  FPopup->SetPicture(APicture, AFrameTime);
}

}  // namespace tw::app
