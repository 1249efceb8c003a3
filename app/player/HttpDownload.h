// One HTTP(S) download into a file or another device, bounded in time and size: the transfer runs
// the calling thread's own event loop until it has ended, and another thread can cancel it.
#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>

class QIODevice;
class QNetworkReply;

namespace tw::app {

struct TDownloadLimits {
  int ConnectTimeoutMs = 10000;  // from the start until the request has gone out
  int TotalTimeoutMs = 20000;    // the whole transfer, redirects included
  qint64 MaxBytes = 64 * 1024;   // a longer body fails the download; nothing past it is kept
  int MaxRedirects = 5;          // followed only to http and https, never from https to http
};

struct TDownloadResult {
  bool Ok = false;         // the whole body arrived with a status below 400
  bool Cancelled = false;  // ended by Cancel
  QString Error;           // why it failed, in words for the user
};

class THttpDownload : public QObject {
  Q_OBJECT
 public:
  explicit THttpDownload(const TDownloadLimits& ALimits);
  ~THttpDownload() override;

  // Fetches AUrl and writes its body to ATarget (open for writing) as it arrives. Returns when the
  // transfer has ended. Call it on the thread the object lives in; its network objects are made
  // there and freed before it returns.
  TDownloadResult Get(const QUrl& AUrl, QIODevice& ATarget);
  // Ends the transfer as cancelled, or makes the next Get end at once. Any thread, as long as
  // the object exists.
  void Cancel();

 private:
  void Fail(const QString& AReason, bool ACancelled = false);
  void ReadBody();
  void CheckHeaders();

  const TDownloadLimits FLimits;
  std::atomic<bool> FCancelled{false};
  QNetworkReply* FReply = nullptr;
  QIODevice* FTarget = nullptr;
  qint64 FReceived = 0;
  bool FFailed = false;
  TDownloadResult FResult;
};

}  // namespace tw::app
