// The main window's memory between sessions: a file left midway continues where it was left
// (Home or the status bar's button starts it from the beginning), File → Recent lists the files
// opened lately, the desktop's list of recently used files learns of them too, and
// File → Open Address… opens an address from the network with a history of its own.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include "FFPlay/Player.h"
#include "player/AppGlobals.h"
#include "player/DesktopRecent.h"
#include "player/FileNames.h"
#include "player/PlayerFrm.h"
#include "player/TimeText.h"

namespace tw::app {

namespace {

constexpr size_t kRecentFiles = 10;
constexpr size_t kAddresses = 20;
constexpr size_t kResumePositions = 500;
// How long the status bar offers to start from the beginning.
constexpr int kFromStartOfferMs = 10000;

}  // namespace

void TfrmPlayer::LoadHistory() {
  const std::string folder = StateFolder();
  FRecentFiles = TNameHistory(folder + "recent-files", kRecentFiles);
  FRecentFiles.Load();
  FAddresses = TNameHistory(folder + "addresses", kAddresses);
  FAddresses.Load();
  FResume = TResumePositions(folder + "positions", kResumePositions);
  FResume.Load();
  QSettings settings;
  PMResume->setChecked(settings.value(QStringLiteral("ContinueWhereStopped"), true).toBool());
}

void TfrmPlayer::LeaveFile(bool AAtEnd) {
  if (!FPlayingFile) return;
  const TFileIdentity file = *FPlayingFile;
  FPlayingFile.reset();
  // The player's own position is ahead of its last report to the window (a seek just made).
  int64_t position = FLastPosition;
  if (RUDuzivu->PlayState() != psStop && RUDuzivu->CurrentPTS() >= 0) position = RUDuzivu->CurrentPTS();
  if (!AAtEnd && WorthResuming(position, OpenedDuration))
    FResume.Remember(file, position);
  else
    FResume.Forget(file);
  FResume.Save();
}

void TfrmPlayer::FileEntered(const std::string& AFileName) {
  FLastPosition = -1;
  FFromStartButton->hide();
  if (IsAddress(AFileName)) {
    FAddresses.Add(AFileName);
    FAddresses.Save();
    return;
  }
  TFileIdentity file;
  if (!IdentityOf(AFileName, file)) return;
  FPlayingFile = file;
  FRecentFiles.Add(file.Path);
  FRecentFiles.Save();
  AddToDesktopRecent(file.Path);
  if (!PMResume->isChecked()) return;
  const std::optional<int64_t> position = FResume.Find(file);
  if (!position || (OpenedDuration > 0 && *position >= OpenedDuration)) return;
  RUDuzivu->Seek(*position, TSeekFlags{}, false);
  FLastPosition = *position;
  statusBar()->showMessage(QStringLiteral("Continuing at %1 (Home: from the beginning)").arg(ClockText(*position, *position >= 3600LL * 1000000)),
                           kFromStartOfferMs);
  FFromStartButton->show();
  QTimer::singleShot(kFromStartOfferMs, FFromStartButton, [this] { FFromStartButton->hide(); });
}

void TfrmPlayer::ContinueFromStart() {
  FFromStartButton->hide();
  statusBar()->clearMessage();
  if (RUDuzivu->PlayState() != psStop) RUDuzivu->Seek(static_cast<int64_t>(0), TSeekFlags{sfBackward}, false);
}

void TfrmPlayer::PMOpenAddressClick() {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("OpenAddressDialog"));
  dialog.setWindowTitle(QStringLiteral("Open Address"));
  dialog.setLabelText(QStringLiteral("Address (http, https, rtmp, rtsp, ...):"));
  QStringList items;
  for (const std::string& address : FAddresses.Names()) items << QString::fromUtf8(address.c_str());
  dialog.setComboBoxItems(items);
  dialog.setComboBoxEditable(true);
  dialog.setTextValue(items.isEmpty() ? QString() : items.constFirst());
  if (dialog.exec() != QDialog::Accepted) return;
  const QString address = dialog.textValue().trimmed();
  if (address.isEmpty()) return;
  // Kept also when it fails: it may only need a second try, or a small correction.
  const std::string name = address.toUtf8().toStdString();
  FAddresses.Add(name);
  FAddresses.Save();
  OpenFiles({name});
}

void TfrmPlayer::FillRecentMenu() {
  PMRecent->clear();
  for (const std::string& name : FRecentFiles.Names()) {
    QAction* item = PMRecent->addAction(ShownName(name));
    item->setToolTip(QFile::decodeName(QByteArray::fromStdString(name)));
    connect(item, &QAction::triggered, this, [this, name] { OpenFiles({name}); });
  }
  if (!FRecentFiles.Names().empty()) PMRecent->addSeparator();
  QAction* clear = PMRecent->addAction(QStringLiteral("Clear"));
  clear->setObjectName(QStringLiteral("PMClearRecent"));
  clear->setEnabled(!FRecentFiles.Names().empty());
  connect(clear, &QAction::triggered, this, [this] { PMClearRecentClick(); });
}

void TfrmPlayer::PMClearRecentClick() {
  FRecentFiles.Clear();
  FRecentFiles.Save();
}

}  // namespace tw::app
