/*
 * Get resets the per-call state and makes a network manager and reply on its own stack. It then
 * runs a local event loop until the reply finishes. Header changes go to CheckHeaders, and
 * arriving data goes to ReadBody, which writes it to the target. The two timers and Cancel all end
 * the transfer through Fail. Fail keeps only the first reason and aborts the reply, which finishes
 * it and so ends the loop. After the loop, the rest of the body is read and the final status and
 * error are turned into the result.
 */
#include "player/HttpDownload.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

#include "player/AppGlobals.h"

namespace tw::app {

namespace {

// Both the reply's read buffer and each read are capped at this size, so about one chunk is held
// in memory at a time.
constexpr qint64 kChunkBytes = 16 * 1024;

int HttpStatus(const QNetworkReply& AReply) {
  return AReply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool IsRedirectStatus(int AStatus) { return AStatus >= 300 && AStatus < 400; }

// Rounds up: 1500 ms gives "2" and 10000 ms gives "10".
QString Seconds(int AMs) { return QString::number((AMs + 999) / 1000); }

}  // namespace

THttpDownload::THttpDownload(const TDownloadLimits& ALimits) : FLimits(ALimits) {}

THttpDownload::~THttpDownload() = default;

void THttpDownload::Cancel() {
  // FCancelled is never reset, so after a Cancel every later Get returns cancelled at once. The
  // queued Fail runs on this object's thread.
  FCancelled = true;
  // Runs in the transfer's own event loop; a Get that has not started yet sees the flag.
  QMetaObject::invokeMethod(
      this, [this] { Fail(QStringLiteral("cancelled"), true); }, Qt::QueuedConnection);
}

TDownloadResult THttpDownload::Get(const QUrl& AUrl, QIODevice& ATarget) {
  // These are reset on every call, so one object can run several downloads one after another.
  FResult = TDownloadResult{};
  FFailed = false;
  FReceived = 0;
  FTarget = &ATarget;
  if (FCancelled) {
    FResult.Cancelled = true;
    FResult.Error = QStringLiteral("cancelled");
    return FResult;
  }

  QNetworkAccessManager manager;
  QNetworkRequest request(AUrl);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromUtf8(kProductName));
  // Redirections are followed to http and https addresses only, never from https to http, and
  // only a few times.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(FLimits.MaxRedirects);

  QEventLoop loop;
  QTimer connectTimer, totalTimer;
  connectTimer.setSingleShot(true);
  totalTimer.setSingleShot(true);
  // AUrl is captured by reference; the timers live only inside Get, so it outlives them.
  connect(&connectTimer, &QTimer::timeout, this, [this, &AUrl] {
    Fail(QStringLiteral("could not reach %1 within %2 s").arg(AUrl.host(), Seconds(FLimits.ConnectTimeoutMs)));
  });
  connect(&totalTimer, &QTimer::timeout, this, [this, &AUrl] {
    Fail(QStringLiteral("no complete answer from %1 within %2 s").arg(AUrl.host(), Seconds(FLimits.TotalTimeoutMs)));
  });

  FReply = manager.get(request);
  FReply->setReadBufferSize(kChunkBytes);
  // The connect timer covers only the time until the request goes out or the first headers or data
  // arrive.
  connect(FReply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
  connect(FReply, &QNetworkReply::metaDataChanged, this, [this, &connectTimer] {
    connectTimer.stop();
    CheckHeaders();
  });
  connect(FReply, &QNetworkReply::readyRead, this, [this, &connectTimer] {
    connectTimer.stop();
    ReadBody();
  });
  connect(FReply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  connectTimer.start(std::min(FLimits.ConnectTimeoutMs, FLimits.TotalTimeoutMs));
  totalTimer.start(FLimits.TotalTimeoutMs);
  // A reply that has already finished would never emit finished again, and the loop would never
  // quit.
  if (!FReply->isFinished()) loop.exec();
  connectTimer.stop();
  totalTimer.stop();

  // Data that came in together with finished may not have been read yet.
  if (!FFailed) ReadBody();
  if (!FFailed) {
    // The status is checked before Qt's error, so a 404 is reported by its status number. A reply
    // with no HTTP status gives 0 and falls through to the error branches.
    const int status = HttpStatus(*FReply);
    if (status >= 400)
      Fail(QStringLiteral("the server answered with HTTP status %1").arg(status));
    else if (FReply->error() == QNetworkReply::TooManyRedirectsError)
      Fail(QStringLiteral("more than %1 redirections").arg(FLimits.MaxRedirects));
    else if (FReply->error() != QNetworkReply::NoError)
      Fail(FReply->errorString());
    else if (status < 200 || status >= 300)  // no file either, such as a redirection not followed
      Fail(QStringLiteral("the server answered with HTTP status %1").arg(status));
    else
      FResult.Ok = true;
  }
  // Disconnecting first keeps the handlers from running on a reply that is being destroyed.
  FReply->disconnect(this);
  delete FReply;
  FReply = nullptr;
  FTarget = nullptr;
  return FResult;
}

void THttpDownload::Fail(const QString& AReason, bool ACancelled) {
  // Only the first reason counts: the error produced by abort after a timeout does not replace the
  // timeout message.
  if (FFailed) return;
  FFailed = true;
  FResult.Ok = false;
  FResult.Cancelled = ACancelled;
  FResult.Error = AReason;
  if (FReply && FReply->isRunning()) FReply->abort();  // finishes the reply, which ends the loop
}

void THttpDownload::CheckHeaders() {
  if (FFailed || !FReply) return;
  const int status = HttpStatus(*FReply);
  // For a redirect, the headers are ignored.
  if (IsRedirectStatus(status)) return;  // the headers of the answer that counts come later
  if (status >= 400) return Fail(QStringLiteral("the server answered with HTTP status %1").arg(status));
  bool known = false;
  const qint64 length = FReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  // A declared Content-Length over the limit fails before any body arrives. A missing length is
  // checked in ReadBody instead.
  if (known && length > FLimits.MaxBytes)
    Fail(QStringLiteral("the answer is larger than %1 KiB").arg(FLimits.MaxBytes / 1024));
}

void THttpDownload::ReadBody() {
  if (FFailed || !FReply || !FTarget) return;
  if (IsRedirectStatus(HttpStatus(*FReply))) {
    FReply->readAll();  // the body of a redirection is not the file
    return;
  }
  while (FReply->bytesAvailable() > 0) {
    const QByteArray chunk = FReply->read(kChunkBytes);
    if (chunk.isEmpty()) break;
    // With MaxBytes 65536, 60000 bytes received and a 16384-byte chunk: room is 5536, so those
    // 5536 bytes are written and then the download fails. The target holds exactly MaxBytes bytes.
    const qint64 room = FLimits.MaxBytes - FReceived;
    const qint64 keep = std::min<qint64>(room, chunk.size());
    if (keep > 0 && FTarget->write(chunk.constData(), keep) != keep)
      return Fail(QStringLiteral("cannot write the answer: %1").arg(FTarget->errorString()));
    FReceived += keep;
    if (chunk.size() > room)
      return Fail(QStringLiteral("the answer is larger than %1 KiB").arg(FLimits.MaxBytes / 1024));
  }
}

}  // namespace tw::app
