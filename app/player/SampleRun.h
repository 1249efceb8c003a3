// For a run without a person watching (the README's sample run): a picture of the main window is
// saved once the playback has passed its middle.
#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

namespace tw::app {

class TfrmPlayer;

class TSampleRun : public QObject {
  Q_OBJECT
 public:
  // Nothing happens for an empty AScreenshotFile.
  TSampleRun(TfrmPlayer& AWindow, const QString& AScreenshotFile);

 private:
  void Check();

  TfrmPlayer& FWindow;
  QString FFile;
  QTimer FTimer;
};

}  // namespace tw::app
