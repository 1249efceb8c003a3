// tarnwick-player: the desktop application. One instance runs per login; it creates the main
// window and the About window and runs the event loop until the main window is closed.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

#include "Platform/InstanceLock.h"
#include "player/AboutWin.h"
#include "player/AppGlobals.h"
#include "player/AppIcon.h"
#include "player/DesktopEntry.h"
#include "player/FileNames.h"
#include "player/MainLoop.h"
#include "player/Mpris.h"
#include "player/PlayerFrm.h"
#include "player/SampleRun.h"

using namespace tw::app;

namespace {

// The bytes of the command-line argument that Qt shows as AShown (the first that does).
std::string ArgumentBytes(int argc, char** argv, const QString& AShown) {
  for (int i = 1; i < argc; ++i)
    if (QString::fromLocal8Bit(argv[i]) == AShown) return argv[i];
  const QByteArray encoded = AShown.toLocal8Bit();
  return std::string(encoded.constData(), static_cast<size_t>(encoded.size()));
}

bool Asked(int argc, char** argv, const char* AOption) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], AOption) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The window is drawn into by SDL through its X11 id: run on X11 (XWayland under Wayland).
  if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  const bool informational = Asked(argc, argv, "--help") || Asked(argc, argv, "-h") || Asked(argc, argv, "--version");
  // Help and version need no screen (a terminal without a display, a packaging script).
  if (informational && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // One instance per login: a second start ends at once, silently.
  tw::platform::TInstanceLock instance;
  if (!informational && !instance.TryAcquire(kProductName)) return 0;

  QApplication app(argc, argv);
  // Qt switched the C library to the user's locale; the media libraries read and write numbers
  // with ".", and so does this program where it does not show them to the user.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("tarnwick-player"));
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  QApplication::setWindowIcon(AppIcon());
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryName));

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8(kProductName));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A file to play."), QStringLiteral("[file]"));
  const QCommandLineOption quitAtEnd(QStringLiteral("quit-at-end"),
                                     QStringLiteral("Close the window when the file has played to its end."));
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Save a picture of the window to <file> halfway through."),
                                      QStringLiteral("file"));
  const QCommandLineOption logFile(QStringLiteral("log-file"),
                                   QStringLiteral("Append every line of the window's log to <file> as well."),
                                   QStringLiteral("file"));
  parser.addOption(quitAtEnd);
  parser.addOption(screenshot);
  parser.addOption(logFile);
  parser.process(app);

  AppDataPath = DataFolderIn(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
                             QDir::homePath().toStdString());
  ServeMainThreadCallsFromQt();
  int rc = 0;
  {
    TfrmPlayer frmPlayer;
    TAboutWin AboutWin(&frmPlayer);
    frmPlayer.SetAboutWin(&AboutWin);
    frmPlayer.SetQuitAtEnd(parser.isSet(quitAtEnd));
    if (!frmPlayer.SetLogFile(parser.value(logFile)))
      std::fprintf(stderr, "tarnwick-player: cannot write the log to %s\n", parser.value(logFile).toLocal8Bit().constData());
    frmPlayer.show();
    // Media keys and the desktop's media panels (when there is a session bus).
    TMpris mpris(frmPlayer);
    TSampleRun sampleRun(frmPlayer, parser.value(screenshot));
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
      // The argument's own bytes: a name in another character set has no exact QString.
      const std::string argument = ArgumentBytes(argc, argv, files.constFirst());
      const std::string file = FileOfArgumentBytes(argument);
      QTimer::singleShot(0, &frmPlayer, [&frmPlayer, file, shown = files.constFirst()] {
        if (file.empty())
          frmPlayer.ShowOpenFailure(shown, QStringLiteral("a file address with a zero byte (%00) is not opened."));
        else
          frmPlayer.OpenFileName(file);
      });
    }
    rc = QApplication::exec();
  }
  StopServingMainThreadCalls();
  return rc;
}
