#include "player/DesktopEntry.h"

#include <QByteArray>
#include <QFile>

#include "player/FileNames.h"

namespace tw::app {

QString FileOfArgument(const QString& AArgument) {
  // The same rules as for the argument's bytes, for a name that has a QString.
  return QFile::decodeName(QByteArray::fromStdString(FileOfArgumentBytes(AArgument.toUtf8().toStdString())));
}

}  // namespace tw::app
