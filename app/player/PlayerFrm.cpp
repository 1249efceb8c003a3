// The main window: its controls, menus and layout, its creation and its end.
#include "player/PlayerFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

#include "FFDecode/Decoder.h"
#include "FFPlay/Player.h"
#include "player/Anchors.h"
#include "player/AppGlobals.h"
#include "player/AppIcon.h"
#include "player/Chapters.h"
#include "player/PrivateMessages.h"
#include "player/QueuePanel.h"
#include "player/SeekBarPreview.h"
#include "player/TrackBar.h"
#include "player/TrackMenus.h"
#include "player/UpdateCheck.h"
#include "player/VideoPanel.h"

namespace tw::app {

namespace {

// The designed client area. Every control's geometry below is placed in this 664×359 space, the
// anchors start from it, and the first window size adds the menu bar's and status bar's heights to
// it.
constexpr QSize kClientSize(664, 359);

// Names the object and hands back the same pointer, so a control can be created, named and stored
// in one expression. The names matter: ListScreens shows them in the render-target list, and
// FindScreenControl looks controls up by them.
template <typename T>
T* Named(T* AObject, const char* AName) {
  AObject->setObjectName(QString::fromLatin1(AName));
  return AObject;
}

}  // namespace

// The logger and the player are made before FormCreate, because FormCreate's AttachEvents installs
// handlers on both.
TfrmPlayer::TfrmPlayer(QWidget* AParent) : QMainWindow(AParent) {
  DADodovu = std::make_unique<TDADodovu>(nullptr);
  RUDuzivu = std::make_unique<TRUDuzivu>(nullptr);
  FormCreate();
}

// The order of the steps below matters: the file's place is recorded and the update check is ended
// while the player still exists. All handlers are cleared before the playback stops, and the
// player goes before the logger, the reverse of their creation.
TfrmPlayer::~TfrmPlayer() {
  // The queue panel is hidden as the window's widgets go, after this object's own part: its
  // signals must not reach this object then.
  if (FQueuePanel) FQueuePanel->disconnect(this);
  LeaveFile();
  StopUpdateCheck();
  // Undoes the installEventFilter of FormCreate, so that the application no longer routes events
  // through this window.
  qApp->removeEventFilter(this);
  // DetachEvents leaves the file-open handler in place, so it is cleared on its own further down.
  DetachEvents();
  // The preview's own decoder ends before the player.
  delete FSeekBarPreview;
  FSeekBarPreview = nullptr;
  // Cleared before Stop, so stopping cannot call back into a window that is being destroyed.
  RUDuzivu->SetOnFileOpen(nullptr);
  // The playback ends before anything its threads use goes away.
  RUDuzivu->Stop(true);
  RUDuzivu.reset();
  DADodovu.reset();
}

// The order of these calls matters. CreateMenus needs TrackBar1, cboAudio and cboSubtitle from
// CreateControls, ListScreens needs every control to exist, and AttachEvents comes last, once
// every control and field its handlers touch is ready.
void TfrmPlayer::FormCreate() {
  setObjectName(QStringLiteral("frmPlayer"));
  // 1. The title.
  QApplication::setApplicationDisplayName(QString());
  setWindowTitle(QString::fromUtf8(kProductName));
  setWindowIcon(AppIcon());
  // 2. The vendor's address for the user's language.
  WebSiteURL = QLocale::system().language() == QLocale::Chinese ? kChineseWebSite : kInternationalWebSite;
  // The fixed pixel geometries in CreateControls are sized for this small font.
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  setFont(font);
  CreateControls();
  CreateMenus();
  CreateQueuePanel();
  // A file left midway offers to start from its beginning instead.
  FFromStartButton = Named(new QPushButton(QStringLiteral("From the Beginning"), this), "btnFromStart");
  FFromStartButton->setAutoDefault(false);
  FFromStartButton->setFocusPolicy(Qt::NoFocus);
  statusBar()->addPermanentWidget(FFromStartButton);
  FFromStartButton->hide();
  connect(FFromStartButton, &QPushButton::clicked, this, [this] { ContinueFromStart(); });
  LoadHistory();
  ShowQueue();
  // 4. The log starts with the address and an empty line.
  mmoLog->setPlainText(QString::fromUtf8(WebSiteURL.c_str()) + QStringLiteral("\n\n"));
  // 5.
  btnWebSite->setToolTip(QString::fromUtf8(WebSiteURL.c_str()));
  // 6.
  FEqualizer.SetEq(0, 0);
  FEqualizer.SetHue(0, 0);
  FNativeFilters = false;
  // 7.
  ListScreens();
  // 8.
  FRect = TRect{0, 0, -1, -1};
  // The image that DrawTimeStamp puts on each video frame in the video hook.
  FIconImage = AppIconImage(32);

  setAcceptDrops(true);
  qApp->installEventFilter(this);  // the window sees key presses before its controls
  AttachEvents();
  // resize sets the size inside the frame, and the menu bar and status bar sit inside it. For
  // example, with a 22-pixel menu bar and a 20-pixel status bar, the height is 359 + 22 + 20 =
  // 401, which leaves the central widget 664×359.
  resize(kClientSize.width(), kClientSize.height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
  // The frame is centered on the primary screen's area without the taskbar. With no primary
  // screen, the window keeps the position the system gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  btnOpen->setFocus();
}

// Each control is added to FAnchors with its designed rectangle and the edges it holds to.
// LayoutClient later has FAnchors move the controls as the client's size changes.
void TfrmPlayer::CreateControls() {
  FClient = new QWidget(this);
  setCentralWidget(FClient);
  FClient->setMinimumSize(200, 80);
  FAnchors = std::make_unique<TAnchors>(kClientSize);
  // The push buttons hold to the left and bottom edges, so they stay in a row under the video.
  const unsigned leftBottom = akLeft | akBottom;

  // Tab order as listed: the render-target list is built from it.
  Panel1 = Named(new TVideoPanel(FClient), "Panel1");
  // Anchored on all sides, the video panel takes up whatever room the bottom row leaves.
  FAnchors->Add(Panel1, QRect(0, 0, 664, 319), akAll);
  TrackBar1 = Named(new TTrackBar(FClient), "TrackBar1");
  // Anchored on both sides, the track bar widens with the window. RUDuzivuFileOpen sets its
  // maximum to its width in pixels, so a position maps to one step per pixel.
  FAnchors->Add(TrackBar1, QRect(432, 325, 150, 29), akLeft | akRight | akBottom);
  // The value changes only when the thumb is let go (or moved by a click or a key): a drag
  // reports one change, at its end.
  TrackBar1->setTracking(false);
  // Creates a push button on the client, named and anchored to the left and bottom. With
  // auto-default off, it never becomes the button that Enter presses.
  auto button = [&](const char* AName, const char* ACaption, QRect AGeometry) {
    auto* b = Named(new QPushButton(QString::fromUtf8(ACaption), FClient), AName);
    b->setAutoDefault(false);
    FAnchors->Add(b, AGeometry, leftBottom);
    return b;
  };
  btnOpen = button("btnOpen", "Open", QRect(10, 326, 55, 25));
  btnPause = button("btnPause", "Pause", QRect(65, 326, 55, 25));
  btnStep = button("btnStep", "Step", QRect(119, 326, 55, 25));
  btnStop = button("btnStop", "Stop", QRect(173, 326, 55, 25));
  btnCapture = button("btnCapture", "Capture", QRect(227, 326, 55, 25));

  // The panel of the log and the stream lists, hidden unless asked for (View → Log and Streams).
  // A window of its own, so it shows above the video's.
  HidePanel = Named(new QWidget(FClient), "HidePanel");
  HidePanel->setAttribute(Qt::WA_NativeWindow);
  HidePanel->setAttribute(Qt::WA_DontCreateNativeAncestors);
  HidePanel->setAutoFillBackground(true);
  FAnchors->Add(HidePanel, QRect(102, 26, 427, 127));
  mmoLog = Named(new QPlainTextEdit(HidePanel), "mmoLog");
  mmoLog->setReadOnly(true);
  mmoLog->setMaximumBlockCount(20000);  // a long session does not grow without end
  mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The children of HidePanel have fixed places inside it and are not registered with FAnchors.
  mmoLog->setGeometry(4, 4, 262, 119);
  auto label = [&](const char* AName, const char* ACaption, QRect AGeometry) {
    auto* l = Named(new QLabel(QString::fromUtf8(ACaption), HidePanel), AName);
    l->setGeometry(AGeometry);
    return l;
  };
  // Creates a combo box on HidePanel with the given items and a fixed geometry.
  auto combo = [&](const char* AName, QRect AGeometry, QStringList AItems) {
    auto* c = Named(new QComboBox(HidePanel), AName);
    c->addItems(AItems);
    c->setGeometry(AGeometry);
    return c;
  };
  lblDriver = label("lblDriver", "Dirver", QRect(272, 4, 150, 13));
  // This platform's drivers in place of the old ones: the index picks the driver.
  cboVideoDriver = combo("cboVideoDriver", QRect(272, 18, 72, 21), {"Default", "X11"});
  cboAudioDriver = combo("cboAudioDriver", QRect(350, 18, 72, 21), {"Default", "PulseAudio", "ALSA"});
  lblRenderOn = label("lblRenderOn", "Render Video On", QRect(272, 42, 150, 13));
  // Filled by ListScreens once every control exists.
  cboScreens = combo("cboScreens", QRect(272, 56, 150, 21), {});
  lblVideoStream = label("lblVideoStream", "Video Stream", QRect(272, 80, 48, 13));
  cboVideo = combo("cboVideo", QRect(272, 94, 48, 21), {});
  lblAudioStream = label("lblAudioStream", "Audio Stream", QRect(323, 80, 48, 13));
  cboAudio = combo("cboAudio", QRect(323, 94, 48, 21), {});
  lblSubtitleStream = label("lblSubtitleStream", "Subtitle Stream", QRect(374, 80, 48, 13));
  cboSubtitle = combo("cboSubtitle", QRect(374, 94, 48, 21), {});
  // The stream lists stay disabled until a file opens; FillStreamLists then sets their items,
  // selection and enabled state.
  for (QComboBox* c : {cboVideo, cboAudio, cboSubtitle}) c->setEnabled(false);
  HidePanel->setVisible(false);

  btnWebSite = button("btnWebSite", "Web Site", QRect(337, 326, 65, 25));
  tbnControlBox = button("tbnControlBox", "Control", QRect(281, 326, 57, 25));
  // Shows "--/--" until a file opens. Held to the right and bottom, it sits just past the track
  // bar's end: 432 + 150 + 6 = 588.
  lblCurrentPTS = Named(new QLabel(QStringLiteral("--/--"), FClient), "lblCurrentPTS");
  lblCurrentPTS->setMinimumWidth(20);
  FAnchors->Add(lblCurrentPTS, QRect(588, 328, 76, 13), akRight | akBottom);

  // ListScreens repeats this order by hand, with HidePanel added after btnCapture. A change here
  // needs the same change there.
  QWidget::setTabOrder(Panel1, TrackBar1);
  QWidget::setTabOrder(TrackBar1, btnOpen);
  QWidget::setTabOrder(btnOpen, btnPause);
  QWidget::setTabOrder(btnPause, btnStep);
  QWidget::setTabOrder(btnStep, btnStop);
  QWidget::setTabOrder(btnStop, btnCapture);
  QWidget::setTabOrder(btnCapture, btnWebSite);
  QWidget::setTabOrder(btnWebSite, tbnControlBox);

  connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  connect(btnPause, &QPushButton::clicked, this, [this] { btnPauseClick(); });
  connect(btnStep, &QPushButton::clicked, this, [this] { btnStepClick(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(btnCapture, &QPushButton::clicked, this, [this] { btnCaptureClick(); });
  connect(btnWebSite, &QPushButton::clicked, this, [this] { btnWebSiteClick(); });
  connect(tbnControlBox, &QPushButton::clicked, this, [this] { tbnControlBoxClick(); });
  // setValue from code also emits valueChanged. The player's own updates go through
  // SetTrackPosition, which raises FTrackChanging around that call.
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int AValue) { TrackBar1Change(AValue); });
  // A click on the groove seeks straight to the value clicked.
  connect(TrackBar1, &TTrackBar::GrooveClicked, this, [this](int AValue) { SeekToTrackValue(AValue); });
  // While the thumb is dragged the label shows where it would go.
  connect(TrackBar1, &QSlider::sliderMoved, this, [this](int AValue) { ShowTrackTarget(AValue); });
  FSeekBarPreview = new TSeekBarPreview(TrackBar1);
  // The stream lists react to the user's choice only, not to being refilled.
  connect(cboVideo, &QComboBox::activated, this, [this] { cboVideoChange(); });
  connect(cboAudio, &QComboBox::activated, this, [this] { cboAudioChange(); });
  connect(cboSubtitle, &QComboBox::activated, this, [this] { cboSubtitleChange(); });

  // The null checks cover the window's end, when RUDuzivu is reset while Panel1 still exists.
  Panel1->OnResized = [this](int32_t AWidth, int32_t AHeight) {
    if (RUDuzivu) RUDuzivu->ScreenResized(AWidth, AHeight);
  };
  Panel1->OnExposed = [this] {
    if (RUDuzivu) RUDuzivu->ScreenExposed();
  };
  Panel1->OnMouseDown = [this](Qt::MouseButton AButton, int32_t AX, int32_t AY) { Panel1MouseDown(AButton, AX, AY); };
  Panel1->OnMouseMove = [this](Qt::MouseButtons AButtons, Qt::KeyboardModifiers AModifiers, int32_t AX, int32_t AY) {
    Panel1MouseMove(AButtons, AModifiers, AX, AY);
  };
  Panel1->OnMouseUp = [this](Qt::MouseButton AButton, int32_t AX, int32_t AY) { Panel1MouseUp(AButton, AX, AY); };
  // Triggering the action flips its check mark and runs PMFullScreenClick, exactly as choosing it
  // from the menu does.
  Panel1->OnDblClick = [this] { PMFullScreen->trigger(); };
}

void TfrmPlayer::CreateMenus() {
  // Adds a named action to a menu. When a handler is given, it runs on each trigger through a
  // captured member pointer; actions without one are connected separately or only have their check
  // mark read.
  auto item = [this](QMenu* AMenu, const char* AName, const char* ACaption, void (TfrmPlayer::*AHandler)(),
                     bool ACheckable = false) {
    auto* a = Named(AMenu->addAction(QString::fromUtf8(ACaption)), AName);
    a->setCheckable(ACheckable);
    if (AHandler) connect(a, &QAction::triggered, this, [this, AHandler] { (this->*AHandler)(); });
    return a;
  };
  QMenu* F1 = Named(menuBar()->addMenu(QStringLiteral("&File")), "F1");
  PMOpen = item(F1, "PMOpen", "Open", &TfrmPlayer::btnOpenClick);
  O3 = item(F1, "O3", "Open Address…", &TfrmPlayer::PMOpenAddressClick);
  // The Recent submenu is filled each time it is about to open, so it shows the history as it is
  // at that moment.
  PMRecent = Named(F1->addMenu(QStringLiteral("Recent")), "PMRecent");
  connect(PMRecent, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  PMLoadSubtitles = item(F1, "PMLoadSubtitles", "Load Subtitles…", &TfrmPlayer::PMLoadSubtitlesClick);
  PMAddToQueue = item(F1, "PMAddToQueue", "Add to Queue…", &TfrmPlayer::PMAddToQueueClick);
  PMSaveQueue = item(F1, "PMSaveQueue", "Save Queue…", &TfrmPlayer::PMSaveQueueClick);
  Named(F1->addSeparator(), "N1");
  PMExit = item(F1, "PMExit", "Exit", &TfrmPlayer::PMExitClick);

  QMenu* A1 = Named(menuBar()->addMenu(QStringLiteral("&Actions")), "A1");
  PMMute = item(A1, "PMMute", "Mute", nullptr, true);
  PMStayOnTop = item(A1, "PMStayOnTop", "Stay On Top", nullptr, true);
  PMFullScreen = item(A1, "PMFullScreen", "Full Screen", nullptr, true);
  // These three flip their own check mark (the menu does that) and run their command.
  connect(PMMute, &QAction::triggered, this, [this] { PMMuteClick(); });
  connect(PMStayOnTop, &QAction::triggered, this, [this] { PMStayOnTopClick(); });
  connect(PMFullScreen, &QAction::triggered, this, [this] { PMFullScreenClick(); });
  PMNext = item(A1, "PMNext", "Next", &TfrmPlayer::PlayNext);
  PMPrevious = item(A1, "PMPrevious", "Previous", &TfrmPlayer::PlayPrevious);
  PMResume = item(A1, "PMResume", "Continue Where Stopped", nullptr, true);
  // Each toggle stores the new check state in QSettings at once.
  connect(PMResume, &QAction::triggered, this, [this] {
    QSettings().setValue(QStringLiteral("ContinueWhereStopped"), PMResume->isChecked());
  });
  CreateSpeedMenu(A1);
  Named(A1->addSeparator(), "N4");
  // The marks of these are read by the next Open.
  PMDisableVideo = item(A1, "PMDisableVideo", "Disable Video", nullptr, true);
  PMDisableAudio = item(A1, "PMDisableAudio", "Disable Audio", nullptr, true);
  PMDisableDisplay = item(A1, "PMDisableDisplay", "Disable Display", nullptr, true);
  PMOpenPaused = item(A1, "PMOpenPaused", "Open Paused", nullptr, true);
  PMOpenPaused->setVisible(false);
  PMWaterMark = item(A1, "PMWaterMark", "WaterMark", nullptr, true);
  PMWaterMark->setVisible(false);

  QMenu* V1 = Named(menuBar()->addMenu(QStringLiteral("&View")), "V1");
  PMLogAndStreams = item(V1, "PMLogAndStreams", "Log and Streams", &TfrmPlayer::PMLogAndStreamsClick, true);
  PMPlayQueue = item(V1, "PMPlayQueue", "Play Queue", &TfrmPlayer::PMPlayQueueClick, true);

  QMenu* chapters = Named(menuBar()->addMenu(QStringLiteral("&Chapters")), "PMChapters");
  // Chapters are filled when a file opens and cleared on psStop; a chosen chapter seeks to its
  // start with the default seek flags.
  FChapterMenu = new TChapterMenu(chapters, TrackBar1);
  connect(FChapterMenu, &TChapterMenu::ChapterChosen, this,
          [this](qint64 AStart) { RUDuzivu->Seek(static_cast<int64_t>(AStart), TSeekFlags{}, false); });
  QMenu* audio = Named(menuBar()->addMenu(QStringLiteral("A&udio")), "PMAudioTracks");
  QMenu* subtitles = Named(menuBar()->addMenu(QStringLiteral("&Subtitles")), "PMSubtitleTracks");
  // The naming function reads RUDuzivu->Decoder() on each call, so the names always come from the
  // file open at that time.
  FTrackMenus = new TTrackMenus(audio, subtitles, cboAudio, cboSubtitle,
                                [this](int32_t AIndex) { return StreamTrackName(RUDuzivu->Decoder(), AIndex); });

  QMenu* H1 = Named(menuBar()->addMenu(QStringLiteral("&Help")), "H1");
  O2 = item(H1, "O2", "Tarnwick Media Player Help", &TfrmPlayer::O2Click);
  PMWebsite = item(H1, "PMWebsite", "Website", &TfrmPlayer::btnWebSiteClick);
  Named(H1->addSeparator(), "N2");
  C1 = item(H1, "C1", "Check for updates ...", &TfrmPlayer::C1Click);
  Named(H1->addSeparator(), "N3");
  A2 = item(H1, "A2", "About", &TfrmPlayer::A2Click);
}

// "Desktop", then the window's own controls by tab order; the panel is chosen.
void TfrmPlayer::ListScreens() {
  cboScreens->clear();
  cboScreens->addItem(QStringLiteral("Desktop"));
  for (QWidget* w : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(TrackBar1),
                     static_cast<QWidget*>(btnOpen), static_cast<QWidget*>(btnPause),
                     static_cast<QWidget*>(btnStep), static_cast<QWidget*>(btnStop),
                     static_cast<QWidget*>(btnCapture), HidePanel, static_cast<QWidget*>(btnWebSite),
                     static_cast<QWidget*>(tbnControlBox)})
    cboScreens->addItem(w->objectName());
  // Index 0 is "Desktop", so 1 picks Panel1, the first control in the list.
  cboScreens->setCurrentIndex(1);
}

// Searches only the direct children of FClient, so the controls on HidePanel are never found. An
// empty name, or one with no match such as "Desktop", gives nullptr.
QWidget* TfrmPlayer::FindScreenControl(const QString& AName) const {
  if (AName.isEmpty()) return nullptr;
  for (QObject* child : FClient->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && w->objectName() == AName) return w;
  }
  return nullptr;
}

void TfrmPlayer::LayoutClient() {
  // Returns early if called before CreateControls has made FClient.
  if (!FClient) return;
  if (FPanelFillsClient) {
    Panel1->setGeometry(FClient->rect());
    FAnchors->Apply(FClient->size(), Panel1);
  } else {
    FAnchors->Apply(FClient->size());
  }
}

void TfrmPlayer::resizeEvent(QResizeEvent* AEvent) {
  QMainWindow::resizeEvent(AEvent);
  LayoutClient();
  // Runs after the layout, so the player reads the render target's new place.
  if (RUDuzivu) RUDuzivu->UpdateScreenPosition();
}

void TfrmPlayer::moveEvent(QMoveEvent* AEvent) {
  QMainWindow::moveEvent(AEvent);
  // Moving the window changes the target's position on the screen even when its size stays the
  // same.
  if (RUDuzivu) RUDuzivu->UpdateScreenPosition();
}

// Each line is flushed at once, so the file holds everything logged even if the process ends
// suddenly. The memo keeps at most 20000 lines; the file keeps them all.
void TfrmPlayer::AppendLog(const QString& ALine) {
  mmoLog->appendPlainText(ALine);
  if (FLogFile) {
    FLogFile->write((ALine + QLatin1Char('\n')).toUtf8());
    FLogFile->flush();
  }
}

// Any earlier file is closed first. An empty name just turns file logging off and succeeds. A file
// that fails to open returns false and leaves file logging off. Append mode keeps what the file
// already holds.
bool TfrmPlayer::SetLogFile(const QString& AFileName) {
  FLogFile.reset();
  if (AFileName.isEmpty()) return true;
  auto file = std::make_unique<QFile>(AFileName);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
  FLogFile = std::move(file);
  return true;
}

// Only what the memo still holds, which is capped at 20000 lines.
QString TfrmPlayer::LogText() const { return mmoLog->toPlainText(); }

// Takes the same lock as the frame hook, which reads FRect on a media thread, and returns a copy.
TRect TfrmPlayer::SelectedRect() {
  std::lock_guard<std::mutex> lock(FLock);
  return FRect;
}

void TfrmPlayer::showEvent(QShowEvent* AEvent) {
  QMainWindow::showEvent(AEvent);
  LayoutClient();
  // The automatic update check, once: changing the window's flags shows it again.
  if (!FShownOnce) {
    FShownOnce = true;
    QCoreApplication::postEvent(this, new TPrivateMessage(WM_CHECK_NEW_VER, 0));
  }
}

void TfrmPlayer::closeEvent(QCloseEvent* AEvent) {
  // The events that touch the window are detached; the file-open event stays. A running update
  // check ends here. Always allowed. The place in the file is kept for the next time.
  LeaveFile();
  // DetachEvents and StopUpdateCheck can run again in the destructor: the first only clears
  // handlers, and the second returns at once when no check is running.
  DetachEvents();
  StopUpdateCheck();
  AEvent->accept();
}

}  // namespace tw::app
