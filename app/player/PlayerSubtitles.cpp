// The main window's subtitle commands: subtitle files loaded through a dialog or dropped on the
// window, and the keys that move the subtitles in time.
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QStatusBar>
#include <QStringList>

#include "FFPlay/Player.h"
#include "player/FileNames.h"
#include "player/PlayerFrm.h"

namespace tw::app {

namespace {

const char* const kSubtitleFilter = "Subtitle Files (*.srt *.ass *.ssa *.vtt);;All Files (*)";

// What one press of a delay key moves the subtitles by, in seconds.
constexpr double kSubtitleDelayStep = 0.1;

QString FileNameOf(const std::string& AFile) {
  return QFileInfo(QFile::decodeName(QByteArray::fromStdString(AFile))).fileName();
}

// ASeconds in as few digits as give it exactly ("0.3", "-1.25", "0"), with the user's decimal
// separator.
QString DelayText(double ASeconds) {
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(ASeconds, 'f', QLocale::FloatingPointShortest);
}

}  // namespace

void TfrmPlayer::PMLoadSubtitlesClick() {
  QFileDialog dialog(this, QStringLiteral("Load Subtitles"));
  dialog.setObjectName(QStringLiteral("SubtitleDialog1"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters(QString::fromLatin1(kSubtitleFilter).split(QStringLiteral(";;")));
  // Subtitle files are mostly kept beside their video: the dialog starts in its folder.
  const QFileInfo video(QFile::decodeName(QByteArray::fromStdString(RUDuzivu->FileName())));
  if (!video.fileName().isEmpty() && video.absoluteDir().exists()) dialog.setDirectory(video.absolutePath());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  AddSubtitleFiles({NativeFileName(dialog.selectedFiles().constFirst())});
}

// The player reads each file at once and shows it; without a playback it keeps the file for the
// next one opened. The status bar tells what became of the files, or why one could not be read.
void TfrmPlayer::AddSubtitleFiles(const std::vector<std::string>& AFiles) {
  if (AFiles.empty()) return;
  // A file that is still opening has no playback to take them yet: it gets them once it plays.
  if (RUDuzivu->OpenPending()) {
    FSubtitlesAfterOpen.insert(FSubtitlesAfterOpen.end(), AFiles.begin(), AFiles.end());
    return;
  }
  QStringList messages;
  int32_t shown = -1;
  for (const std::string& file : AFiles) {
    if (!RUDuzivu->AddSubtitleFile(file)) {
      messages << QString::fromUtf8(RUDuzivu->LastErrMsg().c_str());
      continue;
    }
    // A playback offers the file under the last index with its name (the same file may have
    // been added before).
    int32_t index = -1;
    for (const TRUDuzivu::TSubtitleFileEntry& entry : RUDuzivu->SubtitleFiles())
      if (entry.FileName == file) index = entry.StreamIndex;
    if (index >= 0) {
      shown = index;
      messages << QStringLiteral("Subtitles: ") + FileNameOf(file);
    } else {
      messages << FileNameOf(file) + QStringLiteral(": shown with the next file opened");
    }
  }
  // The player shows the file added last; its switch may not have happened yet, so the list
  // is told which item to select.
  if (shown >= 0) FillStreamLists(shown);
  statusBar()->showMessage(messages.join(QStringLiteral("; ")));
}

bool TfrmPlayer::SubtitleDelayKeyDown(int AKey, Qt::KeyboardModifiers AModifiers) {
  if (AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (AKey) {
    case Qt::Key_Z: StepSubtitleDelay(-kSubtitleDelayStep); return true;
    case Qt::Key_X: StepSubtitleDelay(kSubtitleDelayStep); return true;
    default: return false;
  }
}

void TfrmPlayer::StepSubtitleDelay(double ASeconds) {
  // Whole milliseconds, so that presses add up to round figures (ten of 0.1 s make 1 s, not
  // 0.9999999999999999); adding 0 turns a -0 into 0.
  const double delay = std::round((RUDuzivu->SubtitleDelay() + ASeconds) * 1000.0) / 1000.0 + 0.0;
  RUDuzivu->SetSubtitleDelay(delay);
  const double now = RUDuzivu->SubtitleDelay();  // kept within the player's range
  statusBar()->showMessage(QStringLiteral("Subtitle delay: %1 s").arg(DelayText(now)));
  emit SubtitleDelayChanged(now);
}

}  // namespace tw::app
