// The update check: a worker thread fetches the vendor's "ver.ini", reads the latest version number
// from it and keeps a copy of it in the data folder. The main window starts a check and takes its
// answer on the user-interface thread once the worker has finished (PlayerEvents.cpp).
#pragma once
#include <QString>
#include <QThread>
#include <QUrl>
#include <cstdint>
#include <mutex>
#include <string>

#include "player/HttpDownload.h"

namespace tw::app {

// What a finished check has to tell.
enum class TUpdateOutcome {
  None,          // nothing to show
  NewVersion,    // a version newer than this one exists: WM_NEW_VER_FOUND
  NoNewVersion,  // this is the latest version (told only when the user asked): WM_NO_NEW_VER
  Failed,        // the check found no version (told only when the user asked): WM_CHECK_FAILED
};

struct TUpdateAnswer {
  TUpdateOutcome Outcome = TUpdateOutcome::None;
  bool VersionRead = false;  // a version number was read from the update file (it becomes LatestVersion)
  std::string Version;
  QString Failure;  // why the check failed, in words for the user
};

// The address of the update file: "ver.ini" under the vendor's international web address, or
// under the base address in $TARNWICK_UPDATE_URL when that is set (such as a test server's).
QUrl UpdateFileUrl();

// The limits of the transfer; $TARNWICK_UPDATE_TIMEOUT_MS, when set, shortens the total
// time-out (and the connect time-out with it).
TDownloadLimits UpdateDownloadLimits();

// Reads the answer from the text of a fetched update file: the value of "ver" in section
// "Tarnwick_Media_Player" (0 when missing or empty) compared with this version. False when that
// value is not a number: the answer is then a failure that says so.
bool AnswerFromUpdateFile(const std::string& AText, TUpdateAnswer& AAnswer);

class TCheckNewVerThread : public QThread {
  Q_OBJECT
 public:
  // A check in grab mode AGrabMode whose copy of the update file goes to ADataFolder (ending
  // with "/"). Nothing runs before start().
  TCheckNewVerThread(uint8_t AGrabMode, std::string ADataFolder, QObject* AParent = nullptr);
  // Cancels the check and waits for its thread.
  ~TCheckNewVerThread() override;

  // Ends the check soon, telling nothing. Any thread.
  void Cancel();
  // What the check has to tell in its grab mode: the automatic check tells only of a newer
  // version. To be read once the thread has finished.
  TUpdateAnswer Answer() const;

  // 0: the automatic check at start-up; 1: asked for by the user. Only the thread that made the
  // check reads or sets it (never run()), so a user who asks while the automatic check runs can
  // raise it to 1 until the answer is read.
  uint8_t m_GrabMode = 0;

 protected:
  void run() override;

 private:
  // Ends the check as failed, for the reason AReason.
  void Fail(const QString& AReason);

  const std::string FDataFolder;
  const QUrl FUrl;
  const TDownloadLimits FLimits;
  std::mutex FCancelLock;  // guards FCancelled and FDownload
  bool FCancelled = false;
  THttpDownload* FDownload = nullptr;  // while the transfer runs
  TUpdateAnswer FAnswer;  // as a user who asked would be told
};

}  // namespace tw::app
