#include "player/UpdateCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <utility>

#include "player/AppGlobals.h"
#include "player/IniText.h"

namespace tw::app {

namespace {

// The version of this program, as the update file states versions.
constexpr double kThisVersion = 1.0;

// The longest piece of a version value quoted back to the user.
constexpr qsizetype kQuotedVersionChars = 40;

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }

QString Quoted(const std::string& AVersion) {
  QString text = QString::fromUtf8(AVersion.data(), static_cast<qsizetype>(AVersion.size()));
  if (text.size() > kQuotedVersionChars) text = text.left(kQuotedVersionChars) + QStringLiteral("...");
  return QLatin1Char('"') + text + QLatin1Char('"');
}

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

bool AnswerFromUpdateFile(const std::string& AText, TUpdateAnswer& AAnswer) {
  std::string version = IniValue(AText, "Tarnwick_Media_Player", "ver", "0");
  size_t begin = 0, end = version.size();
  while (begin < end && IsBlankOrControl(version[begin])) ++begin;
  while (end > begin && IsBlankOrControl(version[end - 1])) --end;
  version = begin < end ? version.substr(begin, end - begin) : std::string("0");
  double number = 0;
  if (!ParseVersionNumber(version, number)) {
    // Not a version: a damaged or foreign file, which says nothing about versions.
    AAnswer.Outcome = TUpdateOutcome::Failed;
    AAnswer.Failure = QStringLiteral("the update file gives %1 as the latest version, which is not a number")
                          .arg(Quoted(version));
    return false;
  }
  AAnswer.VersionRead = true;
  AAnswer.Version = version;
  AAnswer.Outcome = number > kThisVersion ? TUpdateOutcome::NewVersion : TUpdateOutcome::NoNewVersion;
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

TUpdateAnswer TCheckNewVerThread::Answer() const {
  TUpdateAnswer answer = FAnswer;
  // "Latest version" and failures are news only to a user who asked.
  if (m_GrabMode != 1 && answer.Outcome != TUpdateOutcome::NewVersion) answer.Outcome = TUpdateOutcome::None;
  return answer;
}

void TCheckNewVerThread::Fail(const QString& AReason) {
  FAnswer = TUpdateAnswer{};
  FAnswer.Outcome = TUpdateOutcome::Failed;
  FAnswer.Failure = AReason;
}

void TCheckNewVerThread::run() {
  // The copy in the data folder is the file of the last good check. A new one is written beside
  // it and takes its place only once it has arrived whole and names a version; any other end
  // leaves the old copy as it was.
  if (FDataFolder.empty()) return Fail(QStringLiteral("no data folder has been chosen"));
  const QString folder = QString::fromStdString(FDataFolder);
  if (!QDir().mkpath(folder))
    return Fail(QStringLiteral("cannot make the folder %1").arg(QDir::cleanPath(folder)));
  QSaveFile copy(folder + QStringLiteral("ver.ini"));
  // Opened before the transfer: a folder that cannot take the file is found without a request.
  if (!copy.open(QIODevice::WriteOnly))
    return Fail(QStringLiteral("cannot write %1: %2").arg(copy.fileName(), copy.errorString()));

  // The transfer's size limit bounds the buffer. The network objects are made on this thread,
  // inside the transfer.
  QBuffer body;
  body.open(QIODevice::WriteOnly);
  THttpDownload download(FLimits);
  {
    std::lock_guard<std::mutex> lock(FCancelLock);
    if (FCancelled) return;
    FDownload = &download;
  }
  const TDownloadResult result = download.Get(FUrl, body);
  {
    std::lock_guard<std::mutex> lock(FCancelLock);
    FDownload = nullptr;
  }
  if (result.Cancelled) return;
  // A check that could not fetch the file knows nothing about versions.
  if (!result.Ok) return Fail(result.Error);
  if (!AnswerFromUpdateFile(body.data().toStdString(), FAnswer)) return;

  if (copy.write(body.data()) != body.data().size() || !copy.commit())
    return Fail(QStringLiteral("cannot write %1: %2").arg(copy.fileName(), copy.errorString()));
  QFile::remove(folder + QStringLiteral("news.ini"));
}

}  // namespace tw::app
