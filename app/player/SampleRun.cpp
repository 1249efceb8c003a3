/*
 * Polls every 100 ms until playback has passed half of OpenedDuration. It then stops polling,
 * saves a picture of the window to the given file, and prints whether that worked.
 */
#include "player/SampleRun.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "FFPlay/Player.h"
#include "player/AppGlobals.h"
#include "player/PlayerFrm.h"

namespace tw::app {

TSampleRun::TSampleRun(TfrmPlayer& AWindow, const QString& AScreenshotFile)
    : FWindow(AWindow), FFile(AScreenshotFile) {
  if (FFile.isEmpty()) return;
  connect(&FTimer, &QTimer::timeout, this, [this] { Check(); });
  FTimer.start(100);
}

void TSampleRun::Check() {
  TRUDuzivu& player = FWindow.Player();
  // Nothing happens until a duration is known and the middle has been reached.
  if (OpenedDuration <= 0 || player.CurrentPTS() < OpenedDuration / 2) return;
  // The timer stops before the grab, so at most one picture is taken.
  FTimer.stop();
  QScreen* screen = FWindow.screen();
  const QPixmap shot = screen ? screen->grabWindow(FWindow.winId()) : QPixmap();
  if (!shot.isNull() && shot.save(FFile))
    std::printf("tarnwick-player: a picture of the window is in %s\n", FFile.toLocal8Bit().constData());
  else
    std::fprintf(stderr, "tarnwick-player: could not save a picture of the window to %s\n",
                 FFile.toLocal8Bit().constData());
  std::fflush(stdout);
}

}  // namespace tw::app
