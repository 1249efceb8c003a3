// tarnwick-player: the desktop application. One instance runs per login; it creates the main
// window and the About window and runs the event loop until the main window is closed.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
#include "player/HandOff.h"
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


// The program's options, on AParser.
struct TOptions {
  explicit TOptions(QCommandLineParser& AParser) {
    AParser.setApplicationDescription(QString::fromUtf8(kProductName));
    AParser.addHelpOption();
    AParser.addVersionOption();
    AParser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Files or addresses to play, one after another (to the player that runs, if one does)."),
        QStringLiteral("[files...]"));
    AParser.addOption(QuitAtEnd);
    AParser.addOption(Screenshot);
    AParser.addOption(LogFile);
  }
  const QCommandLineOption QuitAtEnd{QStringLiteral("quit-at-end"),
                                     QStringLiteral("Close the window when the last file has played to its end.")};
  const QCommandLineOption Screenshot{QStringLiteral("screenshot"),
                                      QStringLiteral("Save a picture of the window to <file> halfway through."),
                                      QStringLiteral("file")};
  const QCommandLineOption LogFile{QStringLiteral("log-file"),
                                   QStringLiteral("Append every line of the window's log to <file> as well."),
                                   QStringLiteral("file")};
};
}  // namespace

int main(int argc, char** argv) {
  // The window is drawn into by SDL through its X11 id: run on X11 (XWayland under Wayland).
  if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  const bool informational = Asked(argc, argv, "--help") || Asked(argc, argv, "-h") || Asked(argc, argv, "--version");
  // Help and version need no screen (a terminal without a display, a packaging script).
  if (informational && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // One instance per login: a second start hands its files (or nothing: the window comes to the
  // front) to the running one and ends.
  tw::platform::TInstanceLock instance;
  if (!informational && !instance.TryAcquire(kProductName)) {
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    TOptions options(parser);
    parser.process(core);
    std::vector<std::string> names;
    std::error_code ignored;
    const std::string folder = std::filesystem::current_path(ignored).string();
    for (const QString& shown : parser.positionalArguments()) {
      const std::string name = HandOffName(ArgumentBytes(argc, argv, shown), folder);
      if (name.empty())
        std::fprintf(stderr, "tarnwick-player: %s: a file address with a zero byte (%%00) is not opened.\n",
                     shown.toLocal8Bit().constData());
      else
        names.push_back(name);
    }
    QString error;
    if (HandOff(names, 5000, error)) return 0;
    std::fprintf(stderr, "tarnwick-player: the player that runs did not take the files: %s\n",
                 error.toLocal8Bit().constData());
    return 1;
  }

  QApplication app(argc, argv);
  // Qt switched the C library to the user's locale; the media libraries read and write numbers
  // with ".", and so does this program where it does not show them to the user.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("tarnwick-player"));
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  QApplication::setWindowIcon(AppIcon());
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryName));

  QCommandLineParser parser;
  const TOptions options(parser);
  parser.process(app);

  AppDataPath = DataFolderIn(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
                             QDir::homePath().toStdString());
  ServeMainThreadCallsFromQt();
  int rc = 0;
  {
    TfrmPlayer frmPlayer;
    TAboutWin AboutWin(&frmPlayer);
    frmPlayer.SetAboutWin(&AboutWin);
    frmPlayer.SetQuitAtEnd(parser.isSet(options.QuitAtEnd));
    if (!frmPlayer.SetLogFile(parser.value(options.LogFile)))
      std::fprintf(stderr, "tarnwick-player: cannot write the log to %s\n", parser.value(options.LogFile).toLocal8Bit().constData());
    frmPlayer.show();
    // Media keys and the desktop's media panels (when there is a session bus).
    TMpris mpris(frmPlayer);
    TSampleRun sampleRun(frmPlayer, parser.value(options.Screenshot));
    // Files handed over by later starts join the queue and play; the window comes to the front.
    THandOffServer handOff([&frmPlayer](const std::vector<std::string>& ANames) {
      if (!ANames.empty()) frmPlayer.EnqueueAndPlay(ANames);
      frmPlayer.Raise();
    });
    std::vector<std::string> files;
    for (const QString& shown : parser.positionalArguments()) {
      // The argument's own bytes: a name in another character set has no exact QString.
      const std::string file = FileOfArgumentBytes(ArgumentBytes(argc, argv, shown));
      if (file.empty())
        QTimer::singleShot(0, &frmPlayer, [&frmPlayer, shown] {
          frmPlayer.ShowOpenFailure(shown, QStringLiteral("a file address with a zero byte (%00) is not opened."));
        });
      else
        files.push_back(file);
    }
    // Several files form the play queue.
    if (!files.empty()) QTimer::singleShot(0, &frmPlayer, [&frmPlayer, files] { frmPlayer.OpenFiles(files); });
    rc = QApplication::exec();
  }
  StopServingMainThreadCalls();
  return rc;
}
