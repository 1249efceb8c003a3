// The main window: owns the player and the logger, shows the video in Panel1 and turns the
// user's commands (buttons, menu items, keys, mouse) into calls on the player; its handlers of
// the player's and the logger's events keep the position, the stream lists and the log in step.
#pragma once
#include <QMainWindow>
#include <QImage>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FFLog/FFLog.h"
#include "FFPlay/PlayerTypes.h"
#include "filters/PictureControls.h"
#include "player/History.h"
#include "player/PlayQueue.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFile;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tw {
class TDADodovu;
class TRUDuzivu;
struct TBitmap;
struct TAVPicture;
}  // namespace tw

namespace tw::app {

class TAboutWin;
class TCheckNewVerThread;
class TAnchors;
class TChapterMenu;
class TSeekBarPreview;
class TTrackBar;
class TTrackMenus;
class TVideoPanel;
class TfrmControlBox;
class TQueuePanel;

class TfrmPlayer : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmPlayer(QWidget* AParent = nullptr);
  ~TfrmPlayer() override;

  // The About window made at start-up; shown by Help → About.
  void SetAboutWin(TAboutWin* AAboutWin) { FAboutWin = AAboutWin; }
  // Plays AFileName as the Open command does once a file is chosen (the media libraries are
  // loaded first when they are not). The window goes on painting and answering while the file
  // opens; Stop, closing the window or opening another file gives the attempt up at once.
  // OpenFinished tells the outcome; a failure's reason is in the log and the status bar. False
  // when opening could not even start (the reason is there too). OpenFileName takes the name's
  // bytes, for a name that is no valid UTF-8.
  // Opening a name makes it the whole play queue (a playlist file: its names).
  bool OpenFile(const QString& AFileName);
  bool OpenFileName(const std::string& AFileName);

  // --- the play queue (PlayerQueue.cpp) ---
  // The queue becomes ANames (playlist files read for their names) and the first plays. False
  // when there is nothing to play or it could not start (the reason is in the status bar).
  bool OpenFiles(const std::vector<std::string>& ANames);
  // ANames join the end of the queue and the first of them plays at once (files handed over by
  // another start of the program, or by the desktop).
  bool EnqueueAndPlay(const std::vector<std::string>& ANames);
  // ANames join the end of the queue; nothing else changes.
  void Enqueue(const std::vector<std::string>& ANames);
  void PlayNext();
  void PlayPrevious();
  bool CanGoNext() const { return FQueue.CanGoNext(); }
  bool CanGoPrevious() const { return FQueue.CanGoPrevious(); }
  const TPlayQueue& Queue() const { return FQueue; }
  // Writes the queue as an M3U playlist; false with the reason in AError.
  bool SaveQueue(const QString& AFileName, QString& AError) const;
  // Shows the window on top, restored when it was minimised, with the focus.
  void Raise();
  // Ends the playback as the Stop button does (the place in the file is kept).
  void StopPlayback();

  // --- continuing where a file was left, recent files and addresses (PlayerHistory.cpp) ---
  // Where files were left, the recent files and the typed addresses, read from the state
  // folder (StateFolder()) again.
  void LoadHistory();
  const TNameHistory& RecentFiles() const { return FRecentFiles; }
  const TNameHistory& Addresses() const { return FAddresses; }
  // Shows why AName was not opened, as a failed open does (the log and the status bar).
  void ShowOpenFailure(const QString& AName, const QString& AReason);
  // Closes the window when a file has played to its end, instead of waiting at its start.
  void SetQuitAtEnd(bool AValue) { FQuitAtEnd = AValue; }
  // Every line written to the log from now on is appended to AFileName as well (nothing for an
  // empty name). False when the file cannot be opened for appending.
  bool SetLogFile(const QString& AFileName);

  TRUDuzivu& Player() { return *RUDuzivu; }
  TPictureControls& Equalizer() { return FEqualizer; }
  bool NativeFilters() const { return FNativeFilters; }
  // The rectangle dragged on the panel (panel coordinates).
  TRect SelectedRect();
  QString LogText() const;
  TVideoPanel* VideoPanel() const { return Panel1; }
  // The playback's speed, as the Speed menu sets it: held within the player's range, kept for
  // the files opened after, told in the status bar and by SpeedChanged (PlayerSpeed.cpp).
  double PlaybackSpeed() const;
  void SetPlaybackSpeed(double ASpeed);

 signals:
  // After the window has handled the player's file-open, state and position events (for
  // desktop integrations that follow the playback).
  void FileOpened();
  void PlayStateChanged(tw::TPlayState APlayState);
  void PositionChanged(qint64 APTS);
  // An open started by OpenFile has ended: the file plays, or it could not be opened (also when
  // the attempt was given up).
  void OpenFinished(bool AOpened);
  // The window's keys have moved the subtitles in time: the player's delay is now ASeconds.
  void SubtitleDelayChanged(double ASeconds);
  // The play queue or its current entry has changed.
  void QueueChanged();
  // The playback's speed is now ASpeed.
  void SpeedChanged(double ASpeed);

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  void moveEvent(QMoveEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void customEvent(QEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void dragEnterEvent(QDragEnterEvent* AEvent) override;
  void dropEvent(QDropEvent* AEvent) override;

 private:
  // --- creation (PlayerFrm.cpp) ---
  void FormCreate();
  void CreateControls();
  void CreateMenus();
  void ListScreens();
  QWidget* FindScreenControl(const QString& AName) const;
  void LayoutClient();
  void AppendLog(const QString& ALine);

  // --- commands (PlayerCommands.cpp) ---
  bool LoadLibraries();
  void btnOpenClick();
  // Starts opening AFileName, the queue's current entry.
  bool StartOpen(const std::string& AFileName);
  void OpenDone(const QString& AName, bool AOpened, quint64 AOpenSerial);
  void btnPauseClick();
  void btnStepClick();
  void btnStopClick();
  void btnCaptureClick();
  void tbnControlBoxClick();
  void btnWebSiteClick();
  void TrackBar1Change(int AValue);
  void SeekToTrackValue(int AValue);
  void ShowTrackTarget(int AValue);
  // The position label's text for APTS (microseconds) of the opened duration.
  QString PositionText(int64_t APTS) const;
  bool TrackBarHeld() const;
  void cboVideoChange();
  void cboAudioChange();
  void cboSubtitleChange();
  void SelectStream(QComboBox* ACombo, void (TfrmPlayer::*ASetter)(int32_t));
  void PMMuteClick();
  void PMStayOnTopClick();
  void PMFullScreenClick();
  void PMExitClick();
  void O2Click();
  void C1Click();
  void A2Click();
  void PMLogAndStreamsClick();
  void Panel1MouseDown(Qt::MouseButton AButton, int32_t AX, int32_t AY);
  void Panel1MouseMove(Qt::MouseButtons AButtons, Qt::KeyboardModifiers AModifiers, int32_t AX, int32_t AY);
  void Panel1MouseUp(Qt::MouseButton AButton, int32_t AX, int32_t AY);
  bool FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);
  void SeekBy(double ASeconds);
  void SetTopmost(bool AValue);
  void SetVideoStreamIndex(int32_t AIndex);
  void SetAudioStreamIndex(int32_t AIndex);
  void SetSubtitleStreamIndex(int32_t AIndex);

  // --- the play queue (PlayerQueue.cpp) ---
  void CreateQueuePanel();
  bool PlayQueueEntry(int AIndex);
  // The names to queue for ANames: a playlist file stands for the names it lists.
  std::vector<std::string> ExpandPlaylists(const std::vector<std::string>& ANames) const;
  void ShowQueue();
  // The file has played to its end: the next entry plays; false when there is none.
  bool PlayNextAtEnd();
  void PMAddToQueueClick();
  void PMSaveQueueClick();
  void PMPlayQueueClick();

  // --- history (PlayerHistory.cpp) ---
  // The playing file is left (another opens, Stop, the window closes): its place is kept when
  // worth continuing from, else forgotten (always when it has played to its end).
  void LeaveFile(bool AAtEnd = false);
  // A file has opened: it goes into the recent lists and continues where it was left.
  void FileEntered(const std::string& AFileName);
  void ContinueFromStart();
  void PMOpenAddressClick();
  void FillRecentMenu();
  void PMClearRecentClick();

  // --- subtitle files and delay (PlayerSubtitles.cpp) ---
  void PMLoadSubtitlesClick();
  void AddSubtitleFiles(const std::vector<std::string>& AFiles);
  bool SubtitleDelayKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);
  void StepSubtitleDelay(double ASeconds);

  // --- playback speed (PlayerSpeed.cpp) ---
  void CreateSpeedMenu(QMenu* AParent);
  void StepPlaybackSpeed(double ADelta);
  bool SpeedKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);
  void CheckSpeedItem();
  QActionGroup* FSpeedItems = nullptr;

  // --- events of the player and the logger (PlayerEvents.cpp) ---
  void AttachEvents();
  void DetachEvents();
  void RUDuzivuFileOpen(int64_t ADuration, int32_t AFrameWidth, int32_t AFrameHeight, int32_t& AScreenWidth,
                        int32_t& AScreenHeight);
  void RUDuzivuPosition(int64_t APTS);
  void RUDuzivuState(TPlayState APlayState);
  void RUDuzivuFrameHook(TAVPicture* APicture, AVPixelFormat APixFmt, int32_t AWidth, int32_t AHeight,
                         int64_t APTS);
  void RUDuzivuVideoHook(TBitmap* ABitmap, int64_t APTS, bool& AUpdate);
  void RUDuzivuAudioHook(int64_t APTS, uint8_t* ASample, int32_t ASize, int32_t ASampleRate, int32_t AChannels);
  void DADodovuLog(int32_t AThreadID, TLogLevel ALogLevel, const std::string& ALogMsg);
  // The stream lists of the playback, with the item of subtitle stream ASubtitleIndex selected.
  void FillStreamLists(int32_t ASubtitleIndex);
  void SetTrackPosition(int AValue);
  void WMCheckNewVer(uintptr_t AWParam);
  void WMNewVerFound();
  void WMNoNewVer();
  void WMCheckFailed();
  void CheckNewVerFinished(quint64 ASerial);
  void StopUpdateCheck();

  // The window's fields. The player is declared after everything its threads use (the lock,
  // the rectangle, the equaliser cells, the icon), so it is destroyed first.
  bool FTrackChanging = false;
  QWidget* FScreenControl = nullptr;
  std::mutex FLock;  // guards FRect against the frame hook
  TRect FRect{0, 0, -1, -1};
  bool FNativeFilters = false;
  TPictureControls FEqualizer;  // FBrightness, FContrast, FSaturation, FHue
  QImage FIconImage;            // drawn by the video hook
  bool FQuitAtEnd = false;
  bool FShownOnce = false;
  bool FPanelFillsClient = false;
  QRect FSavedPanelBounds{-1, -1, -1, -1};
  Qt::WindowStates FSavedWindowState = Qt::WindowNoState;
  QString FPlayingName;
  // The number of the latest open, and the subtitle files to add once it plays (dropped with
  // the video, or while it was still opening).
  quint64 FOpenSerial = 0;
  // The name of the latest open (its bytes).
  std::string FOpeningName;
  TPlayQueue FQueue;
  TQueuePanel* FQueuePanel = nullptr;
  TNameHistory FRecentFiles{std::string(), 0};
  TNameHistory FAddresses{std::string(), 0};
  TResumePositions FResume{std::string(), 0};
  // The file that plays, when it is a local file, and the last position reported.
  std::optional<TFileIdentity> FPlayingFile;
  int64_t FLastPosition = -1;
  QPushButton* FFromStartButton = nullptr;
  std::vector<std::string> FSubtitlesAfterOpen;
  std::unique_ptr<QFile> FLogFile;  // a copy of the log, when asked for
  TAboutWin* FAboutWin = nullptr;
  // The running update check (at most one), its number, and why the last one failed.
  std::unique_ptr<TCheckNewVerThread> FCheckNewVer;
  quint64 FCheckNewVerSerial = 0;
  QString FUpdateCheckFailure;

  // controls
  QWidget* FClient = nullptr;
  std::unique_ptr<TAnchors> FAnchors;
  TVideoPanel* Panel1 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  QPushButton* btnOpen = nullptr;
  QPushButton* btnPause = nullptr;
  QPushButton* btnStep = nullptr;
  QPushButton* btnStop = nullptr;
  QPushButton* btnCapture = nullptr;
  QWidget* HidePanel = nullptr;
  QPushButton* btnWebSite = nullptr;
  QPushButton* tbnControlBox = nullptr;
  QLabel* lblCurrentPTS = nullptr;
  QPlainTextEdit* mmoLog = nullptr;
  QLabel* lblDriver = nullptr;
  QComboBox* cboVideoDriver = nullptr;
  QComboBox* cboAudioDriver = nullptr;
  QLabel* lblRenderOn = nullptr;
  QComboBox* cboScreens = nullptr;
  QLabel* lblVideoStream = nullptr;
  QComboBox* cboVideo = nullptr;
  QLabel* lblAudioStream = nullptr;
  QComboBox* cboAudio = nullptr;
  QLabel* lblSubtitleStream = nullptr;
  QComboBox* cboSubtitle = nullptr;

  // menu items
  QAction* PMOpen = nullptr;
  QAction* O3 = nullptr;
  QAction* PMLoadSubtitles = nullptr;
  QAction* PMAddToQueue = nullptr;
  QAction* PMSaveQueue = nullptr;
  QMenu* PMRecent = nullptr;
  QAction* PMNext = nullptr;
  QAction* PMPrevious = nullptr;
  QAction* PMResume = nullptr;
  QAction* PMPlayQueue = nullptr;
  QAction* PMExit = nullptr;
  QAction* PMMute = nullptr;
  QAction* PMStayOnTop = nullptr;
  QAction* PMFullScreen = nullptr;
  QAction* PMDisableVideo = nullptr;
  QAction* PMDisableAudio = nullptr;
  QAction* PMDisableDisplay = nullptr;
  QAction* PMOpenPaused = nullptr;
  QAction* PMWaterMark = nullptr;
  QAction* PMLogAndStreams = nullptr;
  QAction* O2 = nullptr;
  QAction* PMWebsite = nullptr;
  QAction* C1 = nullptr;
  QAction* A2 = nullptr;
  // The seek bar's hover preview, the Chapters menu and the Audio and Subtitles menus.
  TSeekBarPreview* FSeekBarPreview = nullptr;
  TChapterMenu* FChapterMenu = nullptr;
  TTrackMenus* FTrackMenus = nullptr;

  std::unique_ptr<TDADodovu> DADodovu;
  std::unique_ptr<TRUDuzivu> RUDuzivu;
};

}  // namespace tw::app
