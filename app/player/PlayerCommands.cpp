// The main window's commands: what its buttons, menu items, keys and mouse do to the player.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "FFPlay/Player.h"
#include "FFPlay/SubtitleFile.h"
#include "FFUtils/FormatConverter.h"
#include "Platform/Paths.h"
#include "filters/vf_eq.h"
#include "filters/vf_hue.h"
#include "player/AboutWin.h"
#include "player/Anchors.h"
#include "player/AppGlobals.h"
#include "player/CaptureName.h"
#include "player/Chapters.h"
#include "player/ControlBoxFrm.h"
#include "player/FileNames.h"
#include "player/FilterText.h"
#include "player/PlayerFrm.h"
#include "player/PrivateMessages.h"
#include "player/QueuePanel.h"
#include "player/SeekBarPreview.h"
#include "player/StreamLists.h"
#include "player/TrackBar.h"
#include "player/VideoPanel.h"

namespace tw::app {

namespace {

const char* const kOpenFilter =
    "Video/Audio/Picture Files (*.3gp *.asf *.avi *.avm *.avs *.dat *.flv *.mkv *.mov *.mp4 *.mpeg *.mpg *.nsv "
    "*.ogm *.rm *.rmvb *.tp *.ts *.vob *.wmv *.aac *.ac3 *.ape *.dts *.flac *.m4a *.mka *.mp2 *.mp3 *.mpa *.mpc "
    "*.ofr *.ogg *.ra *.tta *.wav *.wma *.bmp *.gif *.jpeg *.jpg *.png);;"
    "Video Files (*.3gp *.asf *.avi *.avm *.avs *.dat *.flv *.mkv *.mov *.mp4 *.mpeg *.mpg *.nsv *.ogm *.rm "
    "*.rmvb *.tp *.ts *.vob *.wmv);;"
    "Audio Files (*.aac *.ac3 *.ape *.dts *.flac *.m4a *.mka *.mp2 *.mp3 *.mpa *.mpc *.ofr *.ogg *.ra *.tta "
    "*.wav *.wma);;"
    "Picture Files (*.bmp *.gif *.jpeg *.jpg *.png);;"
    "All Files (*)";


QImage ImageOfBitmap(const TBitmap& ABitmap) {
  QImage::Format format = QImage::Format_Invalid;
  switch (ABitmap.BitsPixel) {
    case 32: format = QImage::Format_RGB32; break;
    case 24: format = QImage::Format_BGR888; break;
    case 16: format = QImage::Format_RGB16; break;
    case 15: format = QImage::Format_RGB555; break;
    default: break;
  }
  if (format == QImage::Format_Invalid || ABitmap.Empty()) return {};
  // A deep copy: the player's bitmap changes with the next picture.
  return QImage(ABitmap.Pixels.data(), ABitmap.Width, ABitmap.Height, ABitmap.RowBytes(), format).copy();
}

}  // namespace

// The media libraries, at the first Open: from "LibAV" beside the program, else from the
// system; the native filters are registered once they are loaded.
bool TfrmPlayer::LoadLibraries() {
  if (RUDuzivu->AVLibLoaded()) return true;
  const std::string folder = platform::ProgramFolder() + "LibAV";
  if (!RUDuzivu->LoadAVLib(folder, true)) {
    const QString error = QString::fromUtf8(RUDuzivu->LastErrMsg().c_str());
    AppendLog(error);
    statusBar()->showMessage(error);
    return false;
  }
  FNativeFilters = RegisterNativeEq(true) && RegisterNativeHue(true);
  return true;
}

void TfrmPlayer::btnOpenClick() {
  if (!LoadLibraries()) return;
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  // Several files chosen together form the play queue.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters(QString::fromLatin1(kOpenFilter).split(QStringLiteral(";;")));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  std::vector<std::string> names;
  for (const QString& file : dialog.selectedFiles()) names.push_back(NativeFileName(file));
  OpenFiles(names);
}

bool TfrmPlayer::OpenFile(const QString& AFileName) { return OpenFileName(NativeFileName(AFileName)); }

bool TfrmPlayer::OpenFileName(const std::string& AFileName) { return OpenFiles({AFileName}); }

bool TfrmPlayer::StartOpen(const std::string& AFileName) {
  // The file that played is left here: its place is kept for the next time.
  LeaveFile();
  if (!LoadLibraries()) return false;
  RUDuzivu->SetDisableAudio(PMDisableAudio->isChecked());
  RUDuzivu->SetDisableVideo(PMDisableVideo->isChecked());
  RUDuzivu->SetDisableDisplay(PMDisableDisplay->isChecked());
  RUDuzivu->SetVideoFilters(
      VideoFilterDescription(FNativeFilters, FEqualizer, PMWaterMark->isChecked(), platform::ProgramFolder()));
  // The render target: a control of the window by name, or "Desktop": a window of the player's
  // own (another program's window is never drawn on).
  FScreenControl = FindScreenControl(cboScreens->currentText());
  const TWindowHandle screen = FScreenControl ? static_cast<TWindowHandle>(FScreenControl->winId()) : 0;
  RUDuzivu->SetVideoDriver(cboVideoDriver->currentIndex() == 1 ? vdX11 : vdDefault);
  // Pictures go straight into the window's pixels; TARNWICK_VIDEO_OUTPUT=renderer hands them to
  // SDL's renderer instead, for a machine with a GPU.
  RUDuzivu->SetVideoOutput(qEnvironmentVariable("TARNWICK_VIDEO_OUTPUT") == QLatin1String("renderer") ? voRenderer
                                                                                                     : voSurface);
  switch (cboAudioDriver->currentIndex()) {
    case 1: RUDuzivu->SetAudioDriver(adPulseAudio); break;
    case 2: RUDuzivu->SetAudioDriver(adALSA); break;
    default: RUDuzivu->SetAudioDriver(adDefault); break;
  }
  if (FScreenControl) {
    const qreal ratio = FScreenControl->devicePixelRatioF();
    RUDuzivu->ScreenResized(static_cast<int32_t>(FScreenControl->width() * ratio),
                            static_cast<int32_t>(FScreenControl->height() * ratio));
  }
  const QString name = ShownName(AFileName);
  // The file that played goes: no preview of it, no chapters.
  FSeekBarPreview->FileClosed();
  FChapterMenu->SetChapters({}, 0);
  // Subtitle files waiting for an earlier open are not this file's.
  const quint64 serial = ++FOpenSerial;
  FOpeningName = AFileName;
  FSubtitlesAfterOpen.clear();
  // The outcome comes back on this thread, from the event loop: the window is not waiting.
  const QPointer<TfrmPlayer> window(this);
  const bool started =
      RUDuzivu->OpenAsync(AFileName, screen, PMOpenPaused->isChecked(), [window, name, serial](bool AOpened) {
        if (window) window->OpenDone(name, AOpened, serial);
      });
  if (!started) {
    ShowOpenFailure(name, QString::fromUtf8(RUDuzivu->LastErrMsg().c_str()));
    return false;
  }
  statusBar()->showMessage(QStringLiteral("Opening ") + name + QStringLiteral("..."));
  return true;
}

void TfrmPlayer::OpenDone(const QString& AName, bool AOpened, quint64 AOpenSerial) {
  // The subtitle files meant for this file; an earlier attempt's outcome has none.
  std::vector<std::string> subtitles;
  if (AOpenSerial == FOpenSerial) subtitles.swap(FSubtitlesAfterOpen);
  if (AOpened) {
    statusBar()->clearMessage();
    FPlayingName = AName;
    setWindowTitle(AName + QStringLiteral(" - ") + QString::fromUtf8(kProductName));
    if (AOpenSerial == FOpenSerial) FileEntered(FOpeningName);
    AddSubtitleFiles(subtitles);
  } else {
    ShowOpenFailure(AName, QString::fromUtf8(RUDuzivu->LastErrMsg().c_str()));
  }
  emit OpenFinished(AOpened);
}

void TfrmPlayer::ShowOpenFailure(const QString& AName, const QString& AReason) {
  AppendLog(AReason);
  statusBar()->showMessage(AName.isEmpty() ? AReason : AName + QStringLiteral(": ") + AReason);
}

void TfrmPlayer::btnPauseClick() {
  RUDuzivu->TogglePause();
  btnPause->setText(RUDuzivu->Paused() ? QStringLiteral("Play") : QStringLiteral("Pause"));
}

void TfrmPlayer::btnStepClick() { RUDuzivu->StepToNextFrame(); }

void TfrmPlayer::btnStopClick() { StopPlayback(); }

void TfrmPlayer::StopPlayback() {
  LeaveFile();
  RUDuzivu->Stop(true);
}

void TfrmPlayer::TrackBar1Change(int AValue) {
  // The program's own moves, and the thumb while it is held, are no seeks.
  if (FTrackChanging || TrackBarHeld()) return;
  SeekToTrackValue(AValue);
}

void TfrmPlayer::SeekToTrackValue(int AValue) {
  const int64_t maximum = TrackBar1->maximum();
  if (OpenedDuration <= 0 || maximum <= 0) return;
  RUDuzivu->Seek(static_cast<int64_t>(OpenedDuration * AValue / maximum), TSeekFlags{}, false);
}

void TfrmPlayer::ShowTrackTarget(int AValue) {
  const int64_t maximum = TrackBar1->maximum();
  if (OpenedDuration <= 0 || maximum <= 0) return;
  lblCurrentPTS->setText(PositionText(OpenedDuration * AValue / maximum));
}

// The user holds the thumb: the slider is down, or the primary (left: Qt swaps the buttons for
// left-handed users itself) mouse button is.
bool TfrmPlayer::TrackBarHeld() const {
  return TrackBar1->isSliderDown() || QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

void TfrmPlayer::SetVideoStreamIndex(int32_t AIndex) { RUDuzivu->SetVideoStreamIndex(AIndex); }
void TfrmPlayer::SetAudioStreamIndex(int32_t AIndex) { RUDuzivu->SetAudioStreamIndex(AIndex); }
void TfrmPlayer::SetSubtitleStreamIndex(int32_t AIndex) { RUDuzivu->SetSubtitleStreamIndex(AIndex); }

void TfrmPlayer::SelectStream(QComboBox* ACombo, void (TfrmPlayer::*ASetter)(int32_t)) {
  int32_t index = 0;
  if (!StreamIndexOfItem(ACombo->currentText().toStdString(), index)) return;
  (this->*ASetter)(index);
  // Playback goes on from where it is, with the new stream.
  RUDuzivu->Seek(RUDuzivu->CurrentPTS(), TSeekFlags{}, false);
}

void TfrmPlayer::cboVideoChange() { SelectStream(cboVideo, &TfrmPlayer::SetVideoStreamIndex); }
void TfrmPlayer::cboAudioChange() { SelectStream(cboAudio, &TfrmPlayer::SetAudioStreamIndex); }
void TfrmPlayer::cboSubtitleChange() { SelectStream(cboSubtitle, &TfrmPlayer::SetSubtitleStreamIndex); }

// The menu has flipped the check mark already.
void TfrmPlayer::PMMuteClick() { RUDuzivu->SetMute(PMMute->isChecked()); }

void TfrmPlayer::SetTopmost(bool AValue) {
  // On the window's handle: the widget's own flag would hide and show the window again.
  if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowStaysOnTopHint, AValue);
}

void TfrmPlayer::PMStayOnTopClick() { SetTopmost(PMStayOnTop->isChecked() && !RUDuzivu->Paused()); }

void TfrmPlayer::PMFullScreenClick() {
  // The menu item has flipped its mark (a double click, F and Escape trigger the item).
  const bool entering = !FPanelFillsClient;
  // Mark and panel out of step: only the mark changes.
  if (PMFullScreen->isChecked() != entering) return;
  if (entering) {
    FSavedPanelBounds = Panel1->geometry();
    FSavedWindowState = windowState() & (Qt::WindowMinimized | Qt::WindowMaximized);
  }
  for (QObject* child : FClient->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && w != Panel1 && w != HidePanel) w->setVisible(!entering);
  }
  statusBar()->setVisible(!entering);
  FPanelFillsClient = entering;
  FQueuePanel->setVisible(!entering && PMPlayQueue->isChecked());
  if (entering) {
    SetTopmost(true);
    // From a maximised window through the normal state, as some window managers do not take
    // a maximised window to full screen in one step.
    if (isMaximized()) showNormal();
    showFullScreen();
  } else {
    SetTopmost(false);
    if (FSavedWindowState & Qt::WindowMaximized)
      showMaximized();
    else
      showNormal();
  }
  LayoutClient();
  QTimer::singleShot(10, this, [this] {
    if (RUDuzivu) RUDuzivu->UpdateScreenPosition();
  });
  // The window manager may still be moving and resizing the window: the picture is drawn
  // again for the size it settles at.
  for (const int delay : {150, 500})
    QTimer::singleShot(delay, Panel1, [this] {
      if (layout()) layout()->activate();
      LayoutClient();
      Panel1->RefreshScreen();
    });
  if (!entering && FSavedPanelBounds.width() >= 0 && !(FSavedWindowState & Qt::WindowMaximized))
    Panel1->setGeometry(FSavedPanelBounds);
}

void TfrmPlayer::btnCaptureClick() {
  const QImage picture = ImageOfBitmap(RUDuzivu->CurrentFrame());
  if (picture.isNull() || picture.width() <= 0) return;
  // The data folder may not exist yet.
  const QString folder = QString::fromUtf8(AppDataPath.c_str());
  QDir().mkpath(folder);
  // A name of its own, created empty: captures within one second never overwrite each other,
  // nor any other file.
  QString error;
  const QString fileName = CreateCaptureFile(folder, QDateTime::currentDateTime(), error);
  if (!fileName.isEmpty()) {
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
      QImageWriter writer(&file, "bmp");
      if (writer.write(picture)) {
        if (!file.commit()) error = file.errorString();
      } else {
        error = writer.errorString();
        file.cancelWriting();
      }
    } else {
      error = file.errorString();
    }
    if (!error.isEmpty()) QFile::remove(fileName);  // the empty file that held the name
  }
  if (!error.isEmpty())
    QMessageBox::critical(this, QString::fromUtf8(kProductName),
                          (fileName.isEmpty() ? folder : fileName) + QStringLiteral(": ") + error);
}

void TfrmPlayer::tbnControlBoxClick() {
  TfrmControlBox box(this, FEqualizer, *RUDuzivu);
  box.SetEqualizerEnabled(FNativeFilters);
  // The delay keys work while the box is open; its field follows them.
  connect(this, &TfrmPlayer::SubtitleDelayChanged, &box, &TfrmControlBox::ShowSubtitleDelay);
  box.exec();
}

void TfrmPlayer::btnWebSiteClick() {
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(WebSiteURL.c_str()).toLower()));
}

void TfrmPlayer::O2Click() {
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(kInternationalWebSite)).resolved(QUrl(QStringLiteral("/support"))));
}

void TfrmPlayer::C1Click() { QCoreApplication::postEvent(this, new TPrivateMessage(WM_CHECK_NEW_VER, 1)); }

void TfrmPlayer::A2Click() {
  if (FAboutWin) FAboutWin->ShowModal();
}

void TfrmPlayer::PMExitClick() { close(); }

void TfrmPlayer::PMLogAndStreamsClick() {
  HidePanel->setVisible(PMLogAndStreams->isChecked());
  if (HidePanel->isVisible()) HidePanel->raise();
}

// --- the rectangle for the frame hook ---

void TfrmPlayer::Panel1MouseDown(Qt::MouseButton, int32_t AX, int32_t AY) {
  std::lock_guard<std::mutex> lock(FLock);
  FRect = TRect{AX, AY, AX, AY};
}

void TfrmPlayer::Panel1MouseMove(Qt::MouseButtons AButtons, Qt::KeyboardModifiers AModifiers, int32_t AX, int32_t AY) {
  if (AButtons != Qt::LeftButton || (AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
    return;
  // Never wait for a picture during a drag: a busy lock drops the move.
  std::unique_lock<std::mutex> lock(FLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  FRect.right = AX;
  FRect.bottom = AY;
}

void TfrmPlayer::Panel1MouseUp(Qt::MouseButton, int32_t AX, int32_t AY) {
  std::lock_guard<std::mutex> lock(FLock);
  FRect.right = AX;
  FRect.bottom = AY;
}

// --- keys: the window sees them before its controls ---

bool TfrmPlayer::eventFilter(QObject* AWatched, QEvent* AEvent) {
  // The client area also changes without the window (the status bar shows or hides).
  if (AWatched == FClient && AEvent->type() == QEvent::Resize) LayoutClient();
  if (AEvent->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(AWatched);
    auto* key = static_cast<QKeyEvent*>(AEvent);
    if (widget && widget->window() == this && !QApplication::activeModalWidget()) {
      if (FormKeyDown(key->key(), key->modifiers())) return true;
    } else if (widget && widget->window()->parentWidget() == this &&
               qobject_cast<TfrmControlBox*>(widget->window()) && QApplication::activeModalWidget() == widget->window()) {
      // The control box, open over the window, lets the delay keys through: the subtitles can
      // be tuned while its field shows the delay.
      if (SubtitleDelayKeyDown(key->key(), key->modifiers())) return true;
    }
  }
  return QMainWindow::eventFilter(AWatched, AEvent);
}

bool TfrmPlayer::FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers) {
  const Qt::KeyboardModifiers mods = AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (mods == Qt::ControlModifier) {
    if (AKey == Qt::Key_O) return btnOpenClick(), true;
    if (AKey == Qt::Key_Q) return PMExitClick(), true;
    if (AKey == Qt::Key_L) return PMOpenAddressClick(), true;
    if (AKey == Qt::Key_Left) return FChapterMenu->GoPrevious(RUDuzivu->CurrentPTS()), true;
    if (AKey == Qt::Key_Right) return FChapterMenu->GoNext(RUDuzivu->CurrentPTS()), true;
    return false;
  }
  // The keyboard's media keys, whatever else is held.
  switch (AKey) {
    case Qt::Key_MediaNext: PlayNext(); return true;
    case Qt::Key_MediaPrevious: PlayPrevious(); return true;
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause: btnPauseClick(); return true;
    case Qt::Key_MediaStop: btnStopClick(); return true;
    default: break;
  }
  if (mods != Qt::NoModifier) return false;
  switch (AKey) {
    case Qt::Key_Escape:
      if (PMFullScreen->isChecked()) PMFullScreen->trigger();
      return true;
    case Qt::Key_Space: btnPauseClick(); return true;
    case Qt::Key_Left: SeekBy(-10); return true;
    case Qt::Key_Right: SeekBy(10); return true;
    case Qt::Key_F: PMFullScreen->trigger(); return true;
    case Qt::Key_M: PMMute->trigger(); return true;
    case Qt::Key_S: btnStepClick(); return true;
    case Qt::Key_N: PlayNext(); return true;
    case Qt::Key_P: PlayPrevious(); return true;
    case Qt::Key_Home: ContinueFromStart(); return true;
    default: return SpeedKeyDown(AKey, AModifiers) || SubtitleDelayKeyDown(AKey, AModifiers);
  }
}

void TfrmPlayer::SeekBy(double ASeconds) {
  RUDuzivu->Seek(ASeconds, TSeekFlags{}, false);
}

// --- files dropped on the window ---

void TfrmPlayer::dragEnterEvent(QDragEnterEvent* AEvent) {
  const QMimeData* mime = AEvent->mimeData();
  if (mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().constFirst().isLocalFile()) AEvent->acceptProposedAction();
}

// The files that are no subtitle files become the play queue, and the subtitle files among the
// dropped ones are added to the first once it plays; subtitle files dropped alone are added to
// the playback.
void TfrmPlayer::dropEvent(QDropEvent* AEvent) {
  const QList<QUrl> urls = AEvent->mimeData()->urls();
  if (urls.isEmpty() || !urls.constFirst().isLocalFile()) return;
  AEvent->acceptProposedAction();
  std::vector<std::string> subtitles;
  std::vector<std::string> files;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    // The name's own bytes, whatever their character set.
    const std::string name = LocalFileOfUrl(url);
    if (name.empty()) {
      ShowOpenFailure(url.toDisplayString(), QStringLiteral("not a file name that can be opened."));
      return;
    }
    if (IsSubtitleFileName(name))
      subtitles.push_back(name);
    else
      files.push_back(name);
  }
  // Not inside the drop: the drag source waits for it to end.
  QTimer::singleShot(0, this, [this, files, subtitles] {
    if (files.empty())
      AddSubtitleFiles(subtitles);
    else if (OpenFiles(files))
      FSubtitlesAfterOpen = subtitles;
  });
}

}  // namespace tw::app
