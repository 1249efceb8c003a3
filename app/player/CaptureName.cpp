#include "player/CaptureName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QtGlobal>

namespace tw::app {

namespace {

// How many names of one second are tried before giving up.
constexpr int kMaxCounter = 10000;

}  // namespace

QString CreateCaptureFile(const QString& AFolder, const QDateTime& ATime, QString& AError) {
  AError.clear();
  const QString stem = AFolder + ATime.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
  for (int counter = 1; counter <= kMaxCounter; ++counter) {
    const QString name =
        counter == 1 ? stem + QStringLiteral(".bmp") : stem + QStringLiteral("-%1.bmp").arg(counter);
    // O_EXCL: of two callers asking for one name, only one creates it; a link of that name,
    // even a dangling one, counts as taken.
    int fd;
    do fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      AError = qt_error_string(errno);
      return {};
    }
  }
  AError = QStringLiteral("no free name for a capture at ") + stem;
  return {};
}

}  // namespace tw::app
