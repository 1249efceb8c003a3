// The program as a user starts it: tarnwick-player run as child processes on the tests' display.
// One instance per login (a second start ends at once, a killed first one does not block the
// next), a broken media library beside the program, and a German locale.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "AppXWindows.h"
#include "FFLoad/FFLoad.h"
#include "Platform/InstanceLock.h"
#include "PrivateBus.h"

extern char** environ;

namespace tw::test {
namespace {

const std::string kPlayer = std::string(TW_BIN_DIR) + "/tarnwick-player";

// A child process with an environment of its own; killed when the object goes.
class TChild {
 public:
  TChild() = default;
  ~TChild() { Kill(); }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // AEnv's entries replace or add to this process's environment; standard output and error go
  // to AOutput.
  bool Start(const std::string& AProgram, const std::vector<std::string>& AArgs,
             const std::map<std::string, std::string>& AEnv, const std::string& AOutput,
             const std::string& AFolder = std::string()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (!AEnv.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : AEnv) env.push_back(name + "=" + value);
    std::vector<std::string> args{AProgram};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, AOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!AFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, AFolder.c_str());
    const int rc = posix_spawn(&FPid, AProgram.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) FPid = 0;
    return rc == 0;
  }

  pid_t Pid() const { return FPid; }

  bool Running() {
    Reap(false);
    return FPid > 0 && !FDone;
  }

  // The exit code (128 + the signal for a killed process), or -1 when still running after
  // ATimeoutMs.
  int Wait(int ATimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (Running() && timer.elapsed() < ATimeoutMs) usleep(20000);
    if (!FDone) return -1;
    if (WIFEXITED(FStatus)) return WEXITSTATUS(FStatus);
    if (WIFSIGNALED(FStatus)) return 128 + WTERMSIG(FStatus);
    return -1;
  }

  void Kill() {
    if (!Running()) return;
    ::kill(FPid, SIGKILL);
    Reap(true);
  }

 private:
  void Reap(bool ABlock) {
    if (FPid <= 0 || FDone) return;
    if (waitpid(FPid, &FStatus, ABlock ? 0 : WNOHANG) == FPid) FDone = true;
  }

  pid_t FPid = 0;
  int FStatus = 0;
  bool FDone = false;
};

bool HasLocale(const char* AName) {
  locale_t l = newlocale(LC_ALL_MASK, AName, static_cast<locale_t>(nullptr));
  if (!l) return false;
  freelocale(l);
  return true;
}

QString ReadText(const QString& AFileName) {
  QFile f(AFileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

class PlayerProgram : public testing::Test {
 protected:
  void SetUp() override {
    TW_REQUIRE_DISPLAY();
    ASSERT_TRUE(QFileInfo(QString::fromStdString(kPlayer)).isExecutable()) << kPlayer;
    ASSERT_TRUE(runtime.isValid() && otherRuntime.isValid() && home.isValid() && files.isValid());
  }

  // The environment of a start in the login whose runtime folder is ARuntime.
  std::map<std::string, std::string> Env(const QTemporaryDir& ARuntime) const {
    return {{"DISPLAY", AppDisplayName()},
            {"XDG_RUNTIME_DIR", ARuntime.path().toStdString()},
            {"HOME", home.path().toStdString()},
            {"XDG_CONFIG_HOME", home.path().toStdString() + "/.config"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"QT_QPA_PLATFORM", "xcb"}};
  }
  std::string File(const char* AName) const { return files.filePath(QString::fromLatin1(AName)).toStdString(); }
  bool Start(TChild& AChild, const std::vector<std::string>& AArgs, const QTemporaryDir& ARuntime,
             const char* AOutput, std::map<std::string, std::string> AExtraEnv = {},
             const std::string& AProgram = kPlayer, const std::string& AFolder = std::string()) const {
    auto env = Env(ARuntime);
    for (const auto& [name, value] : AExtraEnv) env[name] = value;
    return AChild.Start(AProgram, AArgs, env, File(AOutput), AFolder);
  }
  // Waits for a window of AChild whose title contains AText.
  static bool WaitForWindow(TChild& AChild, const std::string& AText, int ATimeoutMs) {
    return WaitUntil(
        [&] {
          for (const auto& title : ViewableWindowTitles(AChild.Pid()))
            if (title.find(AText) != std::string::npos) return true;
          return !AChild.Running();
        },
        ATimeoutMs) &&
           AChild.Running();
  }
  std::string Output(const char* AName) const { return ReadText(QString::fromStdString(File(AName))).toStdString(); }

  QTemporaryDir runtime, otherRuntime, home, files;
};

// A second start (a double click in the file manager) hands its files to the first, over the
// session bus when there is one, else over the local socket; the first plays them at once and
// the second ends at once. A start without files only brings the first to the front.
TEST_F(PlayerProgram, SecondStartHandsItsFilesToTheFirstAndEnds) {
  struct TCase {
    const char* Name;
    bool Bus;
  };
  for (const TCase c : {TCase{"bus", true}, TCase{"socket", false}}) {
    SCOPED_TRACE(c.Name);
    TPrivateBus bus;
    std::map<std::string, std::string> env;
    if (c.Bus) {
      QString error;
      ASSERT_TRUE(bus.Start(error)) << error.toStdString();
      env["DBUS_SESSION_BUS_ADDRESS"] = bus.Address().toStdString();
    } else {
      // A bus address where nobody listens: no session bus, and none started for the program.
      env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + File("no-bus");
    }
    const std::string name = c.Name;
    TChild first;
    ASSERT_TRUE(Start(first, {"--log-file", File((name + "-first.log").c_str()), MediaFile("seek-30s.mp4")}, runtime,
                      (name + "-first.out").c_str(), env));
    ASSERT_TRUE(WaitForWindow(first, "seek-30s.mp4", 20000)) << Output((name + "-first.out").c_str());
    const QString socket = runtime.filePath(QStringLiteral("tarnwick-player.socket"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(socket); }, 5000));
    // Over the bus, the socket is not needed.
    if (c.Bus) {
      ASSERT_TRUE(QFile::remove(socket));
    }

    // A name relative to the second start's folder.
    TChild second;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(Start(second, {"av.mkv", "tone.wav"}, runtime, (name + "-second.out").c_str(), env, kPlayer,
                      MediaFile("")));
    EXPECT_EQ(second.Wait(10000), 0) << Output((name + "-second.out").c_str());
    EXPECT_LT(timer.elapsed(), 3000) << "the second start took " << timer.elapsed() << " ms to end";
    EXPECT_EQ(Output((name + "-second.out").c_str()), "");
    EXPECT_TRUE(WaitForWindow(first, "av.mkv", 10000)) << Output((name + "-first.out").c_str());
    // The queue goes on with the second file once the first has played.
    EXPECT_TRUE(WaitForWindow(first, "tone.wav", 15000)) << Output((name + "-first.out").c_str());

    TChild third;
    ASSERT_TRUE(Start(third, {}, runtime, (name + "-third.out").c_str(), env));
    EXPECT_EQ(third.Wait(10000), 0) << Output((name + "-third.out").c_str());
    usleep(300000);
    ASSERT_TRUE(first.Running());
    const auto titles = ViewableWindowTitles(first.Pid());
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_NE(titles.front().find("tone.wav"), std::string::npos) << titles.front();
    first.Kill();
  }
}

// Nobody takes the files (a player that holds the lock but does not answer): the second start
// says so and fails instead of hanging or dropping them silently.
TEST_F(PlayerProgram, SecondStartWhoseFilesNobodyTakesSaysSo) {
  tw::platform::TInstanceLock holder;
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  const bool held = holder.TryAcquire("Tarnwick Media Player");
  if (before.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", before);
  ASSERT_TRUE(held && holder.Held());
  TChild second;
  ASSERT_TRUE(Start(second, {MediaFile("av.mkv")}, runtime, "second.out", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + File("no-bus")}}));
  EXPECT_EQ(second.Wait(20000), 1) << Output("second.out");
  EXPECT_NE(Output("second.out").find("did not take the files"), std::string::npos) << Output("second.out");
}

// The lock is per login: a start with a runtime folder of its own runs beside the first.
TEST_F(PlayerProgram, StartInAnotherLoginRuns) {
  TChild first, other;
  ASSERT_TRUE(Start(first, {MediaFile("seek-30s.mp4")}, runtime, "first.out"));
  ASSERT_TRUE(WaitForWindow(first, "seek-30s.mp4", 20000)) << Output("first.out");
  ASSERT_TRUE(Start(other, {MediaFile("av.mkv")}, otherRuntime, "other.out"));
  EXPECT_TRUE(WaitForWindow(other, "av.mkv", 20000)) << Output("other.out");
  EXPECT_TRUE(first.Running());
}

TEST_F(PlayerProgram, KilledFirstInstanceDoesNotBlockTheNext) {
  TChild first;
  ASSERT_TRUE(Start(first, {MediaFile("seek-30s.mp4")}, runtime, "first.out"));
  ASSERT_TRUE(WaitForWindow(first, "seek-30s.mp4", 20000)) << Output("first.out");
  first.Kill();
  ASSERT_FALSE(first.Running());

  TChild next;
  ASSERT_TRUE(Start(next, {"--quit-at-end", "--log-file", File("next.log"), MediaFile("av.mkv")}, runtime,
                    "next.out"));
  EXPECT_TRUE(WaitForWindow(next, "av.mkv", 20000)) << Output("next.out");
  EXPECT_EQ(next.Wait(30000), 0) << Output("next.out");
  const QString log = ReadText(QString::fromStdString(File("next.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("\nPlay\n"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\nEnd\n"))) << log.toStdString();
}

// Numbers shown to the user follow the locale; numbers the media libraries read do not. The
// playlist's segment durations ("0.500000") are read with the C library: under a decimal comma
// they would read as 0 and the file would last 0 s.
TEST_F(PlayerProgram, PlaysUnderAGermanLocale) {
  const char* locale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
    if (HasLocale(name)) {
      locale = name;
      break;
    }
  if (!locale) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps.sh makes it)";
  TChild player;
  ASSERT_TRUE(Start(player,
                    {"--quit-at-end", "--screenshot", File("shot.png"), "--log-file", File("player.log"),
                     MediaFile("decimal-durations.m3u8")},
                    runtime, "player.out", {{"LC_ALL", locale}, {"LANG", locale}, {"LANGUAGE", "de"}}));
  EXPECT_EQ(player.Wait(30000), 0) << Output("player.out");
  const QString log = ReadText(QString::fromStdString(File("player.log")));
  EXPECT_FALSE(QImage(QString::fromStdString(File("shot.png"))).isNull()) << Output("player.out");
  EXPECT_TRUE(log.contains(QStringLiteral("\nduration: 1,00, frame size: 160x120\n"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\naspect ratio: 1,33\n"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\nPlay\n"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("\nEnd\n"))) << log.toStdString();
  // The picture went through the program's filters, and nothing complained (levels 0 to 3).
  EXPECT_TRUE(log.contains(QStringLiteral(": Parse filters: nativeeq=0:0:"))) << log.toStdString();
  static const QRegularExpression error(QStringLiteral("^#\\d+\\.[0-3]: .*$"), QRegularExpression::MultilineOption);
  const auto match = error.match(log);
  EXPECT_FALSE(match.hasMatch()) << match.captured().toStdString();
}

// A "LibAV" folder beside the program whose library is broken: the program logs why and waits;
// no dialog shows.
TEST_F(PlayerProgram, BrokenLibraryInTheLibAVFolderIsLogged) {
  const QString bin = files.filePath(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(bin + QStringLiteral("/LibAV")));
  const QString program = bin + QStringLiteral("/tarnwick-player");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kPlayer), program));
  const QString library = bin + QStringLiteral("/LibAV/") + QString::fromLatin1(LibraryInfo(avCodec).DefaultFile);
  {
    QFile f(library);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a shared library\n");
  }
  TChild player;
  ASSERT_TRUE(Start(player, {"--log-file", File("player.log"), MediaFile("av.mkv")}, runtime, "player.out", {},
                    program.toStdString()));
  ASSERT_TRUE(WaitUntil([&] { return ReadText(QString::fromStdString(File("player.log"))).contains(library); }, 20000))
      << "log:\n" << Output("player.log") << "\noutput:\n" << Output("player.out");
  usleep(300000);
  EXPECT_TRUE(player.Running()) << Output("player.out");
  const auto titles = ViewableWindowTitles(player.Pid());
  ASSERT_EQ(titles.size(), 1u) << "a window besides the main one: " << testing::PrintToString(titles);
  EXPECT_EQ(titles.front(), "Tarnwick Media Player");
}

}  // namespace
}  // namespace tw::test
