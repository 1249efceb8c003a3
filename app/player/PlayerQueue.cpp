// The main window's play queue: files opened together, handed over or dropped play one after
// another; Next and Previous move through them; the queue panel shows them and playlists keep
// them.
#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#include "FFPlay/Player.h"
#include "player/AppGlobals.h"
#include "player/FileNames.h"
#include "player/PlayerFrm.h"
#include "player/QueuePanel.h"

namespace tw::app {

namespace {

// Only the extension decides, compared without case, so "Songs.M3U8" counts while a playlist with
// any other name is queued as a media file.
bool HasPlaylistExtension(const std::string& AName) {
  const QString name = QFile::decodeName(QByteArray::fromStdString(AName)).toLower();
  return name.endsWith(QLatin1String(".m3u")) || name.endsWith(QLatin1String(".m3u8"));
}

// A playlist of more than this is no playlist of names a person keeps.
constexpr qint64 kMaxPlaylistBytes = 8 * 1024 * 1024;

}  // namespace

// The panel docks on the right and starts hidden. Its requests name entries by id rather than by
// row, so they still find the right entry after a reorder or removal.
void TfrmPlayer::CreateQueuePanel() {
  FQueuePanel = new TQueuePanel(this);
  addDockWidget(Qt::RightDockWidgetArea, FQueuePanel);
  FQueuePanel->hide();
  connect(FQueuePanel, &TQueuePanel::PlayRequested, this, [this](quint64 AId) {
    const int index = FQueue.IndexOf(AId);
    if (index >= 0) PlayQueueEntry(index);
  });
  connect(FQueuePanel, &TQueuePanel::RemoveRequested, this, [this](const std::vector<quint64>& AIds) {
    // Each id is looked up again before its removal, because removing an entry shifts the indexes
    // of those after it.
    for (quint64 id : AIds) FQueue.Remove(FQueue.IndexOf(id));
    ShowQueue();
  });
  connect(FQueuePanel, &TQueuePanel::Reordered, this, [this](const std::vector<quint64>& AIds) {
    std::vector<uint64_t> ids(AIds.begin(), AIds.end());
    FQueue.Reorder(ids);
    ShowQueue();
  });
  // The panel's own close button clears the menu's mark.
  connect(FQueuePanel, &QDockWidget::visibilityChanged, this, [this](bool AVisible) {
    // While FPanelFillsClient is set, showing or hiding the panel leaves the menu's mark as it is.
    if (!FPanelFillsClient) PMPlayQueue->setChecked(AVisible);
  });
}

// A name is replaced by its playlist's names only when it is not an address, has a playlist
// extension, opens, is at most kMaxPlaylistBytes and IsNameList accepts the text. In every other
// case the name is queued unchanged. ReadM3U gets the playlist's folder with a trailing slash,
// e.g. "/music/" for "/music/list.m3u".
std::vector<std::string> TfrmPlayer::ExpandPlaylists(const std::vector<std::string>& ANames) const {
  std::vector<std::string> names;
  for (const std::string& name : ANames) {
    if (!IsAddress(name) && HasPlaylistExtension(name)) {
      QFile file(QFile::decodeName(QByteArray::fromStdString(name)));
      if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPlaylistBytes) {
        const QByteArray bytes = file.readAll();
        const std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (IsNameList(text)) {
          const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath()) + '/';
          for (std::string& listed : ReadM3U(text, folder.toStdString())) names.push_back(std::move(listed));
          continue;
        }
      }
    }
    names.push_back(name);
  }
  return names;
}

// An empty result, such as a playlist that names nothing, leaves the queue as it was and reports
// the failure. Otherwise the queue is replaced and its first entry opens.
bool TfrmPlayer::OpenFiles(const std::vector<std::string>& ANames) {
  const std::vector<std::string> names = ExpandPlaylists(ANames);
  if (names.empty()) {
    ShowOpenFailure(QString(), QStringLiteral("the playlist names no file."));
    return false;
  }
  FQueue.Replace(names);
  ShowQueue();
  return PlayQueueEntry(0);
}

bool TfrmPlayer::EnqueueAndPlay(const std::vector<std::string>& ANames) {
  const std::vector<std::string> names = ExpandPlaylists(ANames);
  // Unlike OpenFiles, nothing is reported here when nothing is left to queue. The entry played is
  // the index Append returns, so the entries already queued stay ahead of it.
  if (names.empty()) return false;
  const int first = FQueue.Append(names);
  ShowQueue();
  return PlayQueueEntry(first);
}

void TfrmPlayer::Enqueue(const std::vector<std::string>& ANames) {
  FQueue.Append(ExpandPlaylists(ANames));
  ShowQueue();
}

// A failed SetCurrent opens nothing. The queue is shown before the open starts, so the panel and
// the menu already mark the new current entry.
bool TfrmPlayer::PlayQueueEntry(int AIndex) {
  if (!FQueue.SetCurrent(AIndex)) return false;
  ShowQueue();
  return StartOpen(FQueue.CurrentEntry()->Name);
}

void TfrmPlayer::PlayNext() {
  if (FQueue.CanGoNext()) PlayQueueEntry(FQueue.NextIndex());
}

void TfrmPlayer::PlayPrevious() {
  if (FQueue.CanGoPrevious()) PlayQueueEntry(FQueue.Current() - 1);
}

bool TfrmPlayer::PlayNextAtEnd() {
  if (!FQueue.CanGoNext()) return false;
  // Not inside the player's state event.
  QTimer::singleShot(0, this, [this] { PlayNext(); });
  return true;
}

// Keeps Next, Previous and Save Queue enabled only when they can act, and tells listeners through
// QueueChanged.
void TfrmPlayer::ShowQueue() {
  if (FQueuePanel) FQueuePanel->Show(FQueue);
  PMNext->setEnabled(FQueue.CanGoNext());
  PMPrevious->setEnabled(FQueue.CanGoPrevious());
  PMSaveQueue->setEnabled(FQueue.Count() > 0);
  emit QueueChanged();
}

// Entries that are addresses, empty or already absolute are written as they are.
bool TfrmPlayer::SaveQueue(const QString& AFileName, QString& AError) const {
  std::vector<std::string> names;
  for (const TPlayQueue::TEntry& entry : FQueue.Entries()) {
    // Relative names of the queue are the window's own folder's: written as absolute paths.
    if (IsAddress(entry.Name) || entry.Name.empty() || entry.Name[0] == '/')
      names.push_back(entry.Name);
    else
      names.push_back(
          QFile::encodeName(QFileInfo(QFile::decodeName(QByteArray::fromStdString(entry.Name))).absoluteFilePath())
              .toStdString());
  }
  const std::string text = WriteM3U(names);
  // QSaveFile writes to a temporary file that commit puts in place, so a failure at any step
  // leaves an existing playlist untouched. AError gets the error of whichever step failed.
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit()) {
    AError = file.errorString();
    return false;
  }
  return true;
}

void TfrmPlayer::PMAddToQueueClick() {
  // A cancelled dialog gives no files; Enqueue then changes nothing but still refreshes the
  // queue's display.
  const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Add to Queue"), QString(), QString(),
                                                          nullptr, QFileDialog::DontUseNativeDialog);
  std::vector<std::string> names;
  for (const QString& file : files) names.push_back(NativeFileName(file));
  Enqueue(names);
}

void TfrmPlayer::PMSaveQueueClick() {
  QFileDialog dialog(this, QStringLiteral("Save Queue"));
  dialog.setObjectName(QStringLiteral("SaveQueueDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters({QStringLiteral("Playlists (*.m3u *.m3u8)")});
  dialog.setDefaultSuffix(QStringLiteral("m3u"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  QString error;
  if (!SaveQueue(dialog.selectedFiles().constFirst(), error))
    QMessageBox::critical(this, QString::fromUtf8(kProductName),
                          dialog.selectedFiles().constFirst() + QStringLiteral(": ") + error);
}

// The menu item's checked state, already toggled by the click, decides whether the panel shows.
void TfrmPlayer::PMPlayQueueClick() { FQueuePanel->setVisible(PMPlayQueue->isChecked()); }

void TfrmPlayer::Raise() {
  // Only the minimised bit is cleared, so a maximised or full-screen window comes back the same
  // way.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

}  // namespace tw::app
