// The main window's handlers of the player's and the logger's events, the demonstration hooks
// and the private messages.
#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QWindow>

#include "FFDecode/Decoder.h"
#include "FFPlay/Player.h"
#include "player/AppGlobals.h"
#include "player/Chapters.h"
#include "player/DemoHooks.h"
#include "player/PlayerFrm.h"
#include "player/PrivateMessages.h"
#include "player/SeekBarPreview.h"
#include "player/StreamLists.h"
#include "player/TrackBar.h"
#include "player/UpdateCheck.h"

namespace tw::app {

namespace {

// "%f": two decimals with the user's locale's decimal separator, no grouping.
QString FixedText(double AValue) {
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(AValue, 'f', 2);
}

const char* PlayStateName(TPlayState AState) {
  switch (AState) {
    case psPlay: return "Play";
    case psPause: return "Pause";
    case psResume: return "Resume";
    case psStep: return "Step";
    case psStop: return "Stop";
    case psEnd: return "End";
  }
  return "";
}

}  // namespace

void TfrmPlayer::AttachEvents() {
  RUDuzivu->SetOnFileOpen([this](TObject*, int64_t ADuration, int32_t AFrameWidth, int32_t AFrameHeight,
                                 int32_t& AScreenWidth, int32_t& AScreenHeight) {
    RUDuzivuFileOpen(ADuration, AFrameWidth, AFrameHeight, AScreenWidth, AScreenHeight);
  });
  RUDuzivu->SetOnPosition([this](TObject*, int64_t APTS) { RUDuzivuPosition(APTS); });
  RUDuzivu->SetOnState([this](TObject*, TPlayState AState) { RUDuzivuState(AState); });
  RUDuzivu->SetOnFrameHook([this](TObject*, TAVPicture* APicture, AVPixelFormat APixFmt, int32_t AWidth,
                                  int32_t AHeight, int64_t APTS) {
    RUDuzivuFrameHook(APicture, APixFmt, AWidth, AHeight, APTS);
  });
  RUDuzivu->SetOnVideoHook(
      [this](TObject*, TBitmap* ABitmap, int64_t APTS, bool& AUpdate) { RUDuzivuVideoHook(ABitmap, APTS, AUpdate); });
  RUDuzivu->SetOnAudioHook([this](TObject*, int64_t APTS, uint8_t* ASample, int32_t ASize, int32_t ASampleRate,
                                  int32_t AChannels) {
    RUDuzivuAudioHook(APTS, ASample, ASize, ASampleRate, AChannels);
  });
  DADodovu->SetOnLog([this](TObject*, int32_t AThreadID, TLogLevel ALogLevel, const std::string& ALogMsg) {
    DADodovuLog(AThreadID, ALogLevel, ALogMsg);
  });
}

void TfrmPlayer::DetachEvents() {
  if (RUDuzivu) {
    RUDuzivu->SetOnPosition(nullptr);
    RUDuzivu->SetOnState(nullptr);
    RUDuzivu->SetOnFrameHook(nullptr);
    RUDuzivu->SetOnVideoHook(nullptr);
    RUDuzivu->SetOnAudioHook(nullptr);
  }
  if (DADodovu) DADodovu->SetOnLog(nullptr);
}

void TfrmPlayer::SetTrackPosition(int AValue) {
  FTrackChanging = true;
  TrackBar1->setValue(AValue);
  FTrackChanging = false;
}

void TfrmPlayer::RUDuzivuFileOpen(int64_t ADuration, int32_t AFrameWidth, int32_t AFrameHeight,
                                  int32_t& AScreenWidth, int32_t& AScreenHeight) {
  TFFDecoder* decoder = RUDuzivu->Decoder();
  // 1. The file's description.
  if (decoder) AppendLog(QString::fromUtf8(decoder->FileInfoText().c_str()));
  // 2. The display aspect ratio of the video stream.
  // (From the decoder's snapshot of the stream's codec parameters, which the input thread keeps.)
  const int32_t video = RUDuzivu->VideoStreamIndex();
  if (video >= 0 && decoder && decoder->IsVideoStream(video)) {
    const TVideoStreamInfo info = decoder->VideoStreamInfos(video);
    float sar = 1.0f;
    if (info.SAR.num != 0 && info.SAR.den != 0) sar = static_cast<float>(info.SAR.num) / static_cast<float>(info.SAR.den);
    if (info.Height > 0)
      AppendLog(QStringLiteral("aspect ratio: ") +
                FixedText(static_cast<float>(info.Width) * sar / static_cast<float>(info.Height)));
  }
  // 3.
  AppendLog(QStringLiteral("duration: %1, frame size: %2x%3")
                .arg(FixedText(static_cast<double>(ADuration) / 1000000.0))
                .arg(AFrameWidth)
                .arg(AFrameHeight));
  // 4. The size of the render target, in device pixels.
  if (FScreenControl) {
    const qreal ratio = FScreenControl->devicePixelRatioF();
    AScreenWidth = static_cast<int32_t>(FScreenControl->width() * ratio);
    AScreenHeight = static_cast<int32_t>(FScreenControl->height() * ratio);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->virtualGeometry();
    AScreenWidth = desktop.width();
    AScreenHeight = desktop.height();
  }
  // 5.-7.
  OpenedDuration = ADuration;
  lblCurrentPTS->setText(QStringLiteral("0.0"));
  FTrackChanging = true;
  TrackBar1->setTickInterval(5);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setMaximum(std::max(TrackBar1->width(), 1));
  TrackBar1->SetSelStart(0);
  TrackBar1->SetSelEnd(0);
  TrackBar1->SetSliderVisible(ADuration > 0);
  TrackBar1->setValue(0);
  FTrackChanging = false;
  // 8.-11.
  FillStreamLists(RUDuzivu->SubtitleStreamIndex());
  FChapterMenu->SetChapters(ChaptersOf(decoder), ADuration);
  FSeekBarPreview->FileOpened(RUDuzivu->FileName(), ADuration);
  emit FileOpened();
}

void TfrmPlayer::FillStreamLists(int32_t ASubtitleIndex) {
  TFFDecoder* decoder = RUDuzivu->Decoder();
  std::vector<TStreamKind> kinds;
  const int32_t count = decoder ? decoder->StreamCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    if (decoder->IsVideoStream(i))
      kinds.push_back(TStreamKind::Video);
    else if (decoder->IsAudioStream(i))
      kinds.push_back(TStreamKind::Audio);
    else if (decoder->IsSubtitleStream(i))
      kinds.push_back(TStreamKind::Subtitle);
    else
      kinds.push_back(TStreamKind::Other);
  }
  // The subtitle files under their names, without the folder.
  std::vector<TSubtitleFileItem> files;
  for (const TRUDuzivu::TSubtitleFileEntry& entry : RUDuzivu->SubtitleFiles())
    files.push_back(TSubtitleFileItem{
        entry.StreamIndex, QFileInfo(QFile::decodeName(QByteArray::fromStdString(entry.FileName))).fileName().toStdString()});
  const TStreamLists lists = BuildStreamLists(kinds, RUDuzivu->VideoStreamIndex(), RUDuzivu->AudioStreamIndex(),
                                              ASubtitleIndex, files);
  auto fill = [](QComboBox* ACombo, const TStreamList& AList) {
    const QSignalBlocker block(ACombo);
    ACombo->clear();
    for (const auto& item : AList.Items) ACombo->addItem(QString::fromStdString(item));
    ACombo->setCurrentIndex(AList.Selected);
    ACombo->setEnabled(AList.Enabled);
    // The list is narrow; its drop-down is as wide as its longest item (a file's name).
    QAbstractItemView* view = ACombo->view();
    view->setMinimumWidth(std::max(view->sizeHintForColumn(0), 0) + 2 * view->frameWidth());
  };
  fill(cboVideo, lists.Video);
  fill(cboAudio, lists.Audio);
  fill(cboSubtitle, lists.Subtitle);
}

QString TfrmPlayer::PositionText(int64_t APTS) const {
  // A position a little before the first picture (a still picture's, say) reads as the start,
  // never "-0.00".
  return QStringLiteral("%1/%2")
      .arg(FixedText(static_cast<double>(std::max<int64_t>(APTS, 0)) / 1000000.0))
      .arg(FixedText(static_cast<double>(std::max<int64_t>(OpenedDuration, 0)) / 1000000.0));
}

void TfrmPlayer::RUDuzivuPosition(int64_t APTS) {
  // While the thumb is dragged the label shows where it would go.
  if (!TrackBar1->isSliderDown()) lblCurrentPTS->setText(PositionText(APTS));
  if (APTS >= 0) FLastPosition = APTS;
  emit PositionChanged(APTS);
  if (APTS < 0 || OpenedDuration <= 0) return;
  const int64_t v = static_cast<int64_t>(TrackBar1->maximum()) * APTS / OpenedDuration;
  TrackBar1->SetSelEnd(static_cast<int>(v));
  // The thumb stays where the user holds it; the selection still follows the playback.
  if (FTrackChanging || TrackBarHeld()) return;
  SetTrackPosition(static_cast<int>(v));
}

void TfrmPlayer::RUDuzivuState(TPlayState APlayState) {
  AppendLog(QString::fromLatin1(PlayStateName(APlayState)));
  // The pause button offers what a press does next, whoever changed the state: a file opened
  // while another was paused plays, and one that has played to its end waits paused (its
  // psPause follows psEnd); a step ends paused.
  switch (APlayState) {
    case psPlay:
    case psResume:
      btnPause->setText(QStringLiteral("Pause"));
      if (PMStayOnTop->isChecked()) SetTopmost(true);
      break;
    case psPause:
    case psStep:
      btnPause->setText(QStringLiteral("Play"));
      SetTopmost(false);
      break;
    case psStop:
      SetTopmost(false);
      FSeekBarPreview->FileClosed();
      FChapterMenu->SetChapters({}, 0);
      // The last picture is cleared from the render target.
      if (RUDuzivu->ScreenHandle() != 0 && FScreenControl) FScreenControl->repaint();
      break;
    case psEnd:
      // A file played to its end starts from the beginning next time.
      LeaveFile(true);
      if (PlayNextAtEnd()) break;
      if (FQuitAtEnd) {
        close();
        break;
      }
      // A file played to its end waits, paused, at its start.
      RUDuzivu->Pause();
      RUDuzivu->Seek(static_cast<int64_t>(0), TSeekFlags{sfBackward, sfAny}, false);
      break;
  }
  emit PlayStateChanged(APlayState);
}

void TfrmPlayer::DADodovuLog(int32_t AThreadID, TLogLevel ALogLevel, const std::string& ALogMsg) {
  AppendLog(QStringLiteral("#%1.%2: %3").arg(AThreadID).arg(static_cast<int>(ALogLevel)).arg(QString::fromUtf8(ALogMsg.c_str())));
}

// --- demonstration hooks, on the player's media threads ---

void TfrmPlayer::RUDuzivuFrameHook(TAVPicture* APicture, AVPixelFormat APixFmt, int32_t AWidth, int32_t AHeight, int64_t) {
  std::lock_guard<std::mutex> lock(FLock);
  const TRect r = RUDuzivu->DisplayToActualRect(FRect);
  if (APicture) BrightenRect(*APicture, APixFmt, AWidth, AHeight, r);
}

void TfrmPlayer::RUDuzivuVideoHook(TBitmap* ABitmap, int64_t APTS, bool&) {
  if (ABitmap) DrawTimeStamp(*ABitmap, APTS, FIconImage);
}

void TfrmPlayer::RUDuzivuAudioHook(int64_t APTS, uint8_t* ASample, int32_t ASize, int32_t, int32_t AChannels) {
  SilenceAlternateChannels(APTS, ASample, ASize, AChannels);
}

// --- private messages ---

void TfrmPlayer::customEvent(QEvent* AEvent) {
  if (AEvent->type() < QEvent::User) return QMainWindow::customEvent(AEvent);
  auto* message = static_cast<TPrivateMessage*>(AEvent);
  switch (message->Message) {
    case WM_CHECK_NEW_VER: WMCheckNewVer(message->WParam); break;
    case WM_NEW_VER_FOUND: WMNewVerFound(); break;
    case WM_NO_NEW_VER: WMNoNewVer(); break;
    case WM_CHECK_FAILED: WMCheckFailed(); break;
    default: QMainWindow::customEvent(AEvent); break;
  }
}

void TfrmPlayer::WMCheckNewVer(uintptr_t AWParam) {
  const auto grabMode = static_cast<uint8_t>(AWParam & 0xFF);
  if (UpdateCheckBusy) {
    // One check at a time. A user who asks while the automatic check runs is answered by that
    // check: from now on it tells what it finds as to a user who asked.
    if (grabMode == 1 && FCheckNewVer) FCheckNewVer->m_GrabMode = 1;
    return;
  }
  UpdateCheckBusy = true;
  FCheckNewVer = std::make_unique<TCheckNewVerThread>(grabMode, AppDataPath);
  // The answer comes back on this thread once the worker has finished; a check that the window
  // ended itself (StopUpdateCheck) has a stale number and is not answered.
  const quint64 serial = ++FCheckNewVerSerial;
  connect(FCheckNewVer.get(), &QThread::finished, this, [this, serial] { CheckNewVerFinished(serial); },
          Qt::QueuedConnection);
  FCheckNewVer->start();
}

void TfrmPlayer::CheckNewVerFinished(quint64 ASerial) {
  if (!FCheckNewVer || ASerial != FCheckNewVerSerial) return;
  FCheckNewVer->wait();
  const TUpdateAnswer answer = FCheckNewVer->Answer();
  FCheckNewVer.reset();
  UpdateCheckBusy = false;
  if (answer.VersionRead) LatestVersion = answer.Version;
  int message = 0;
  switch (answer.Outcome) {
    case TUpdateOutcome::NewVersion: message = WM_NEW_VER_FOUND; break;
    case TUpdateOutcome::NoNewVersion: message = WM_NO_NEW_VER; break;
    case TUpdateOutcome::Failed:
      FUpdateCheckFailure = answer.Failure;
      message = WM_CHECK_FAILED;
      break;
    case TUpdateOutcome::None: break;
  }
  if (message != 0) QCoreApplication::postEvent(this, new TPrivateMessage(message, 0));
}

// Cancels a running update check and waits for its thread: nothing of it reaches the window
// afterwards.
void TfrmPlayer::StopUpdateCheck() {
  if (!FCheckNewVer) return;
  FCheckNewVer->Cancel();
  FCheckNewVer->wait();
  FCheckNewVer.reset();
  ++FCheckNewVerSerial;
  UpdateCheckBusy = false;
}

void TfrmPlayer::WMNewVerFound() {
  const QString text = QStringLiteral("Find the latest version:") + QString::fromUtf8(LatestVersion.c_str()) +
                       QStringLiteral("\nDo you want to download it?");
  if (QMessageBox::question(this, QString::fromUtf8(kProductName), text, QMessageBox::Yes | QMessageBox::No) ==
      QMessageBox::Yes)
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kInternationalWebSite)).resolved(QUrl(QStringLiteral("/download.htm"))));
}

void TfrmPlayer::WMNoNewVer() {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kProductName),
                  QStringLiteral("Your Tarnwick Media Player is the latest version."), QMessageBox::Ok, this);
  box.exec();
}

void TfrmPlayer::WMCheckFailed() {
  QString reason = FUpdateCheckFailure;
  if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  QMessageBox::warning(this, QString::fromUtf8(kProductName),
                       QStringLiteral("The update check failed: %1.\nPlease try again later.").arg(reason));
}

}  // namespace tw::app
