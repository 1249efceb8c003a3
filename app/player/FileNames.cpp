#include "player/FileNames.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "player/PlayQueue.h"

namespace tw::app {

namespace {

bool Exists(const std::string& APath) {
  struct stat info {};
  return !APath.empty() && lstat(APath.c_str(), &info) == 0;
}

}  // namespace

std::string NativeFileName(const QString& AName) {
  const QByteArray encoded = QFile::encodeName(AName);
  return std::string(encoded.constData(), static_cast<size_t>(encoded.size()));
}

std::string LocalFileOfUrl(const QUrl& AUrl) {
  if (!AUrl.isValid() || !AUrl.isLocalFile()) return {};
  // A file on another host has no local path ("//host/..." would name a local file).
  const QString host = AUrl.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return {};
  // The encoded path keeps escapes that are no valid UTF-8 as they are: undone here, byte for byte.
  const QByteArray path = QByteArray::fromPercentEncoding(AUrl.path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty() || path.contains('\0')) return {};
  return std::string(path.constData(), static_cast<size_t>(path.size()));
}

QString ShownName(const std::string& AName) {
  if (IsAddress(AName)) return QString::fromUtf8(AName.c_str());
  return QFileInfo(QFile::decodeName(QByteArray::fromStdString(AName))).fileName();
}

std::string FileOfArgumentBytes(const std::string& AArgument) {
  // A file that exists is opened by that name, even when the name reads like a URL.
  const bool url = AArgument.size() >= 5 && QByteArray(AArgument.c_str(), 5).toLower() == "file:";
  if (!url || Exists(AArgument)) return AArgument;
  const QUrl parsed(QString::fromUtf8(AArgument.c_str(), static_cast<qsizetype>(AArgument.size())), QUrl::StrictMode);
  if (!parsed.isValid() || !parsed.isLocalFile()) return AArgument;
  const QString host = parsed.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return AArgument;
  return LocalFileOfUrl(parsed);
}

}  // namespace tw::app
