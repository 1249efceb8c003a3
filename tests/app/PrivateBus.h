// A session bus of a test's own: a private dbus-daemon, ended with the object.
#pragma once
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

namespace tw::test {

// Owns one dbus-daemon child process and the address it announced; Address is empty until Start
// succeeds.
class TPrivateBus {
 public:
  ~TPrivateBus() { Stop(); }

  bool Start(QString& AError) {
    // --nofork keeps the daemon as the direct child, so terminate reaches it; --print-address=1
    // writes the address to stdout, where readLine finds it.
    FDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!FDaemon.waitForStarted(10000)) {
      AError = FDaemon.errorString();
      return false;
    }
    QDeadlineTimer deadline(10000);
    // Waits up to 10 s for a whole line, and gives up early if the daemon exits.
    while (!FDaemon.canReadLine() && FDaemon.state() == QProcess::Running && !deadline.hasExpired())
      FDaemon.waitForReadyRead(100);
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    if (FAddress.isEmpty()) AError = QString::fromUtf8(FDaemon.readAllStandardError());
    return !FAddress.isEmpty();
  }

  void Stop() {
    // Terminate is tried first; kill follows only after 5 s without an exit.
    if (FDaemon.state() == QProcess::NotRunning) return;
    FDaemon.terminate();
    if (!FDaemon.waitForFinished(5000)) {
      FDaemon.kill();
      FDaemon.waitForFinished(5000);
    }
  }

  QString Address() const { return FAddress; }

 private:
  QProcess FDaemon;
  QString FAddress;
};

}  // namespace tw::test
