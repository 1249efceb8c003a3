// The application's tests run in one QApplication per test process, on an X server of their
// own with a window manager (window states need one), so that tests running side by side do not
// see each other's windows.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "AppTestSupport.h"
#include "WindowSession.h"
#include "player/MainLoop.h"

namespace tw::test {
namespace {
bool GHasDisplay = false;
bool GHasWindowManager = false;
std::string GDisplayName;
}  // namespace

bool AppHasDisplay() { return GHasDisplay; }
bool AppHasWindowManager() { return GHasWindowManager; }
std::string AppDisplayName() { return GDisplayName; }

bool WaitUntil(const std::function<bool()>& APredicate, int ATimeoutMs) {
  QDeadlineTimer deadline(ATimeoutMs);
  while (!APredicate()) {
    if (deadline.hasExpired()) return APredicate();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void Pump(int AMs) {
  QDeadlineTimer deadline(AMs);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QImage GrabWidget(QWidget* AWidget) {
  QScreen* screen = AWidget->screen();
  if (!screen) return {};
  if (AWidget->internalWinId()) return screen->grabWindow(AWidget->winId()).toImage();
  const QPoint origin = AWidget->mapToGlobal(QPoint(0, 0));
  return screen->grabWindow(0, origin.x(), origin.y(), AWidget->width(), AWidget->height()).toImage();
}

QColor MeanCentreColour(const QImage& AImage) {
  if (AImage.isNull()) return {};
  const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
  const int x0 = img.width() / 4, x1 = img.width() * 3 / 4, y0 = img.height() / 4, y1 = img.height() * 3 / 4;
  double r = 0, g = 0, b = 0;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const QRgb p = img.pixel(x, y);
      r += qRed(p);
      g += qGreen(p);
      b += qBlue(p);
      ++n;
    }
  if (n == 0) return {};
  return QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
}

}  // namespace tw::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The display outlives the application (declared first, destroyed last).
  static tw::test::TPrivateDisplay display;
  if (!GTEST_FLAG_GET(list_tests)) {
    std::string error;
    if (display.Start(error)) {
      setenv("DISPLAY", display.Name().c_str(), 1);
      tw::test::GHasDisplay = true;
      tw::test::GHasWindowManager = display.HasWindowManager();
      tw::test::GDisplayName = display.Name();
    }
  }
  setenv("QT_QPA_PLATFORM", tw::test::GHasDisplay ? "xcb" : "offscreen", 1);
  if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  // The update check that every shown main window starts, in this process and in the programs
  // the tests start, asks a closed port on this machine instead of the vendor's server.
  setenv("TARNWICK_UPDATE_URL", "http://127.0.0.1:1/", 0);
  // What the windows remember (places in files, recent files, settings) goes to folders of this
  // process's own, never to the user's.
  static QTemporaryDir userFolders;
  if (userFolders.isValid()) {
    for (const char* name : {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const QString folder = userFolders.path() + QLatin1Char('/') + QString::fromLatin1(name);
      QDir().mkpath(folder);
      setenv(name, folder.toLocal8Bit().constData(), 1);
    }
  }
  int qargc = 1;
  QApplication app(qargc, argv);
  std::setlocale(LC_NUMERIC, "C");
  tw::app::ServeMainThreadCallsFromQt();
  const int rc = RUN_ALL_TESTS();
  tw::app::StopServingMainThreadCalls();
  return rc;
}
