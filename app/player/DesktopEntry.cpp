#include "player/DesktopEntry.h"

#include <QFileInfo>
#include <QUrl>

namespace tw::app {

QString FileOfArgument(const QString& AArgument) {
  // A file that exists is opened by that name, even when the name reads like a URL.
  if (!AArgument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || QFileInfo::exists(AArgument))
    return AArgument;
  const QUrl url(AArgument, QUrl::StrictMode);
  if (!url.isValid() || !url.isLocalFile()) return AArgument;
  // A file on another host has no local path ("//host/..." would name a local file).
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return AArgument;
  QUrl local(url);
  local.setHost(QString());
  return local.toLocalFile();
}

}  // namespace tw::app
