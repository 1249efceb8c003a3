#include "player/UpdateCheck.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <utility>

#include "player/AppGlobals.h"
#include "player/IniText.h"

namespace tw::app {

namespace {

// The version of this program, as the update file states versions.
constexpr double kThisVersion = 1.0;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

}  // namespace

QUrl UpdateFileUrl() {
  QString base = qEnvironmentVariable("TARNWICK_UPDATE_URL");
  if (base.isEmpty()) base = QString::fromUtf8(kInternationalWebSite);
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return QUrl(base + QStringLiteral("ver.ini"));
}

TDownloadLimits UpdateDownloadLimits() {
  TDownloadLimits limits;
  bool ok = false;
  const int total = qEnvironmentVariableIntValue("TARNWICK_UPDATE_TIMEOUT_MS", &ok);
  if (ok && total > 0) {
    limits.TotalTimeoutMs = total;
    limits.ConnectTimeoutMs = std::min(limits.ConnectTimeoutMs, total);
  }
  return limits;
}

bool AnswerFromUpdateFile(const std::string& AText, uint8_t AGrabMode, TUpdateAnswer& AAnswer) {
  std::string version = IniValue(AText, "Tarnwick_Media_Player", "ver", "0");
  size_t begin = 0, end = version.size();
  while (begin < end && IsBlankOrControl(version[begin])) ++begin;
  while (end > begin && IsBlankOrControl(version[end - 1])) --end;
  version = begin < end ? version.substr(begin, end - begin) : std::string("0");
  AAnswer.VersionRead = true;
  AAnswer.Version = version;
  double number = 0;
  if (!ParseVersionNumber(version, number)) return false;
  if (number > kThisVersion)
    AAnswer.Outcome = TUpdateOutcome::NewVersion;
  else if (AGrabMode == 1)
    AAnswer.Outcome = TUpdateOutcome::NoNewVersion;
  else
    AAnswer.Outcome = TUpdateOutcome::None;
  return true;
}

TCheckNewVerThread::TCheckNewVerThread(uint8_t AGrabMode, std::string ADataFolder, QObject* AParent)
    : QThread(AParent),
      m_GrabMode(AGrabMode),
      FDataFolder(std::move(ADataFolder)),
      FUrl(UpdateFileUrl()),
      FLimits(UpdateDownloadLimits()) {}

TCheckNewVerThread::~TCheckNewVerThread() {
  Cancel();
  wait();
}

void TCheckNewVerThread::Cancel() {
  std::lock_guard<std::mutex> lock(FCancelLock);
  FCancelled = true;
  if (FDownload) FDownload->Cancel();
}

void TCheckNewVerThread::run() {
  // Without a data folder (none has been chosen) there is nowhere to keep the file.
  if (FDataFolder.empty()) return;
  const QString folder = QString::fromStdString(FDataFolder);
  if (!QDir().mkpath(folder)) return;
  QFile file(folder + QStringLiteral("ver.ini"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;

  // The network objects are made on this thread, inside the transfer.
  THttpDownload download(FLimits);
  {
    std::lock_guard<std::mutex> lock(FCancelLock);
    if (FCancelled) return;
    FDownload = &download;
  }
  const TDownloadResult result = download.Get(FUrl, file);
  {
    std::lock_guard<std::mutex> lock(FCancelLock);
    FDownload = nullptr;
  }
  file.close();
  if (result.Cancelled) return;

  if (!result.Ok) {
    // A check that could not fetch the file knows nothing about versions: it says so when the
    // user asked, and nothing otherwise.
    if (m_GrabMode == 1) {
      FAnswer.Outcome = TUpdateOutcome::Failed;
      FAnswer.Failure = result.Error;
    }
  } else if (file.open(QIODevice::ReadOnly)) {
    const QByteArray text = file.read(FLimits.MaxBytes);
    file.close();
    // A version that is not a number ends the check here.
    if (!AnswerFromUpdateFile(text.toStdString(), m_GrabMode, FAnswer)) return;
  }
  QFile::remove(folder + QStringLiteral("news.ini"));
}

}  // namespace tw::app
