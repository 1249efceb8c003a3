// The file a capture is written to: named after the time it was taken, and never one that
// exists already.
#pragma once
#include <QDateTime>
#include <QString>

namespace tw::app {

// Creates, empty, a new file in AFolder (ending with "/") named after ATime to the second:
// "yyyy-MM-dd-HH-mm-ss.bmp", or, when that name is taken, the first free one of
// "yyyy-MM-dd-HH-mm-ss-2.bmp", "-3.bmp", ... The file is created exclusively, so two captures
// never get the same name, whoever else writes there. Answers the file's name, or an empty
// name with the system's reason in AError.
QString CreateCaptureFile(const QString& AFolder, const QDateTime& ATime, QString& AError);

}  // namespace tw::app
