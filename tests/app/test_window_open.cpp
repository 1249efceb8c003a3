// Opening through the main window: the window keeps painting and answering while a file opens,
// and gives a slow or stuck attempt up at once when the user stops, closes or opens another file;
// names open as the bytes they are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include "FFLoad/FFLoad.h"
#include "PlayerWindowFixture.h"
#include "player/FileNames.h"

namespace tw::test {
namespace {

using WindowOpen = PlayerWindowTest;

// A named pipe nobody writes: opening it for reading blocks in open(2). A watchdog lets a stuck
// reader go after a while, so a window that waits for it fails the test instead of hanging it.
class TSilentPipe {
 public:
  explicit TSilentPipe(const QString& AFolder) : FPath(QFile::encodeName(AFolder + QStringLiteral("/silent.mkv"))) {
    FMade = mkfifo(FPath.constData(), 0600) == 0;
    FWatchdog = std::thread([this] {
      for (int i = 0; i < 100 && !FDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Release();
    });
  }
  ~TSilentPipe() {
    FDone = true;
    FWatchdog.join();
    Release();
    unlink(FPath.constData());
  }
  bool Made() const { return FMade; }
  QString Path() const { return QFile::decodeName(FPath); }
  // A writer comes and goes: a reader blocked in open(2) goes on and reads the end of the input.
  void Release() const {
    const int fd = open(FPath.constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }

 private:
  QByteArray FPath;
  bool FMade = false;
  std::atomic<bool> FDone{false};
  std::thread FWatchdog;
};

// Until the attempt is given up, the window is not waiting for it: OpenFile returns at once, and
// timers, painting and input are served. Each way of giving up is prompt and says why.
TEST_F(WindowOpen, AStuckOpenNeverFreezesTheWindowAndIsGivenUpAtOnce) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  enum class TWay { StopButton, OpenAnother, CloseWindow };
  for (const TWay way : {TWay::StopButton, TWay::OpenAnother, TWay::CloseWindow}) {
    SCOPED_TRACE(static_cast<int>(way));
    if (!Window) SetUp();
    TSilentPipe pipe(dir.path());
    ASSERT_TRUE(pipe.Made());
    int finished = 0;
    bool opened = true;
    QObject::connect(Window.get(), &app::TfrmPlayer::OpenFinished, Window.get(), [&](bool AOpened) {
      ++finished;
      opened = AOpened;
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Window->OpenFile(pipe.Path()));
    EXPECT_LT(clock.elapsed(), 1000) << "OpenFile waited for the input";
    EXPECT_TRUE(Window->statusBar()->currentMessage().startsWith(QStringLiteral("Opening silent.mkv")))
        << Window->statusBar()->currentMessage().toStdString();
    // The event loop runs: a timer fires, and the window repaints.
    bool fired = false;
    QTimer::singleShot(50, Window.get(), [&] { fired = true; });
    EXPECT_TRUE(WaitUntil([&] { return fired; }, 1000));
    Window->resize(Window->width() + 20, Window->height());
    EXPECT_TRUE(WaitUntil([&] { return Window->VideoPanel()->width() > 0 && fired; }, 1000));
    EXPECT_TRUE(Window->Player().OpenPending());
    EXPECT_EQ(finished, 0);

    clock.restart();
    switch (way) {
      case TWay::StopButton:
        Button("btnStop")->click();
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(opened);
        EXPECT_TRUE(Window->statusBar()->currentMessage().contains(QStringLiteral("canceled")))
            << Window->statusBar()->currentMessage().toStdString();
        break;
      case TWay::OpenAnother:
        ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(Window->windowTitle(), QStringLiteral("window-grey.mkv - Tarnwick Media Player"));
        break;
      case TWay::CloseWindow:
        Window->close();
        Window.reset();
        EXPECT_LT(clock.elapsed(), 1500) << "the window's end waited for the input";
        break;
    }
    pipe.Release();
    if (Window) Window->Player().Stop(true);
    // The input left behind gives its use of the libraries up once its call returns.
    EXPECT_TRUE(WaitUntil([] { return FFLoader().Users() == 0; }, 5000)) << FFLoader().Users();
  }
}

// Names from the command line or a drop open as the bytes they are: one with a colon
// in it is no protocol, one in another character set is found, and a file URL with a zero byte
// is refused rather than cut short.
TEST_F(WindowOpen, NamesOpenAsTheirBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray folder = QFile::encodeName(dir.path());
  const QByteArray latin1 = folder + "/caf\xe9.mkv";
  const QByteArray colon = folder + "/2024-05-01T10:30.mkv";
  for (const QByteArray& target : {latin1, colon}) {
    std::error_code error;
    ASSERT_TRUE(std::filesystem::copy_file(MediaFile("window-grey.mkv"), target.toStdString(), error))
        << target.constData() << ": " << error.message();
  }

  // A dropped URL keeps the bytes its escapes stand for; "%00" names nothing.
  EXPECT_EQ(app::LocalFileOfUrl(QUrl::fromEncoded("file://" + folder.toPercentEncoding("/") + "/caf%E9.mkv")),
            latin1.toStdString());
  EXPECT_EQ(app::LocalFileOfUrl(QUrl::fromEncoded("file://" + folder + "/window-grey.mkv%00.txt")), "");
  EXPECT_EQ(app::FileOfArgumentBytes("file://" + folder.toStdString() + "/caf%E9.mkv"), latin1.toStdString());
  EXPECT_EQ(app::FileOfArgumentBytes("file:///tmp/a.mkv%00.txt"), "");

  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  for (const std::string& name : {std::string("2024-05-01T10:30.mkv"), latin1.toStdString()}) {
    SCOPED_TRACE(name);
    bool done = false, opened = false;
    const auto c = QObject::connect(Window.get(), &app::TfrmPlayer::OpenFinished, [&](bool AOpened) {
      done = true;
      opened = AOpened;
    });
    EXPECT_TRUE(Window->OpenFileName(name));
    EXPECT_TRUE(WaitUntil([&] { return done; }, 10000));
    QObject::disconnect(c);
    EXPECT_TRUE(opened) << Window->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Seconds() > 0.1; }, 10000));
  }
  QDir::setCurrent(saved);
  Window->Player().Stop(true);
  // A name Qt cannot decode is one it cannot remove either.
  unlink(latin1.constData());
}

}  // namespace
}  // namespace tw::test
