// The update check through the real main window: a web server of the test's own on 127.0.0.1
// answers the request for ver.ini as each case needs (a file, an error status, a redirection, a
// huge body, a delay, no answer at all), $TARNWICK_UPDATE_URL points the window at it and the data
// folder is a temporary one. The window's message boxes are read and answered as a user would.
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "AppTestSupport.h"
#include "player/AppGlobals.h"
#include "player/PlayerFrm.h"
#include "player/PrivateMessages.h"

namespace tw::test {

// Records the addresses the window hands to the desktop.
class TUpdateUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void Open(const QUrl& AUrl) { Urls << AUrl; }
};

namespace {

// How the server answers one path.
struct TAnswer {
  int Status = 200;
  QByteArray Body;
  QByteArray Location;        // sent as the Location header (a redirection)
  bool AnnounceLength = true;  // with a Content-Length header; otherwise the body ends at the close
  bool Never = false;          // reads the request and never answers
  bool Hold = false;           // answers once Release() has been called
  bool Endless = false;        // redirects to /hop/1, which redirects to /hop/2, and so on
};

TAnswer Ini(const QByteArray& ABody) {
  TAnswer answer;
  answer.Body = ABody;
  return answer;
}

// A small HTTP/1.1 server on 127.0.0.1 that counts the requests for each path.
class TUpdateServer : public QObject {
 public:
  bool Start() {
    connect(&FServer, &QTcpServer::newConnection, this, &TUpdateServer::Accept);
    return FServer.listen(QHostAddress::LocalHost, 0);
  }
  QByteArray Base() const { return "http://127.0.0.1:" + QByteArray::number(FServer.serverPort()) + "/"; }
  void Set(const QByteArray& APath, const TAnswer& AAnswer) { FAnswers[APath] = AAnswer; }
  int Requests(const QByteArray& APath = "/ver.ini") const {
    const auto it = FRequests.find(APath);
    return it == FRequests.end() ? 0 : it->second;
  }
  int AllRequests() const {
    int n = 0;
    for (const auto& [path, count] : FRequests) n += count;
    return n;
  }
  // Answers the held requests, and from now on every request at once.
  void Release() {
    FReleased = true;
    for (auto& [socket, path] : FHeld)
      if (socket) Reply(*socket, FAnswers[path]);
    FHeld.clear();
  }

 private:
  void Accept() {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(*socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }
  void Read(QTcpSocket& ASocket) {
    // The request so far is kept on the socket until its head is complete.
    const QByteArray request = ASocket.property("request").toByteArray() + ASocket.readAll();
    ASocket.setProperty("request", request.contains("\r\n\r\n") ? QByteArray() : request);
    if (!request.contains("\r\n\r\n")) return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray path = words.size() >= 2 ? words[1] : QByteArray("?");
    ++FRequests[path];
    TAnswer answer;
    if (const auto it = FAnswers.find(path); it != FAnswers.end()) {
      answer = it->second;
    } else {
      answer.Status = 404;
      answer.Body = "not here";
    }
    const bool hop = path.startsWith("/hop/");
    if (hop || answer.Endless) {
      answer = TAnswer{};
      answer.Status = 302;
      answer.Location = "/hop/" + QByteArray::number((hop ? path.mid(5).toInt() : 0) + 1);
    }
    if (answer.Never) return;
    if (answer.Hold && !FReleased) {
      FHeld.emplace_back(QPointer<QTcpSocket>(&ASocket), path);
      return;
    }
    Reply(ASocket, answer);
  }
  static void Reply(QTcpSocket& ASocket, const TAnswer& AAnswer) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(AAnswer.Status) + " Answer\r\n";
    head += "Content-Type: text/plain\r\nConnection: close\r\n";
    if (AAnswer.AnnounceLength) head += "Content-Length: " + QByteArray::number(AAnswer.Body.size()) + "\r\n";
    if (!AAnswer.Location.isEmpty()) head += "Location: " + AAnswer.Location + "\r\n";
    ASocket.write(head + "\r\n" + AAnswer.Body);
    ASocket.disconnectFromHost();  // once everything is written
  }

  QTcpServer FServer;
  std::map<QByteArray, TAnswer> FAnswers;
  std::map<QByteArray, int> FRequests;
  std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> FHeld;
  bool FReleased = false;
};

// A message box as the user saw it.
struct TSeenBox {
  QMessageBox::Icon Icon;
  QString Text;
  QMessageBox::StandardButtons Buttons;
};

// Answers every message box that comes up while it exists, noting what it showed: Yes to a
// question when told so, otherwise No, or OK.
class TBoxWatcher {
 public:
  explicit TBoxWatcher(bool AAnswerYes = false) : FAnswerYes(AAnswerYes) {
    QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
    FPoll.start(20);
  }
  std::vector<TSeenBox> Seen;

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    Seen.push_back({box->icon(), box->text(), box->standardButtons()});
    QAbstractButton* button = nullptr;
    if (FAnswerYes) button = box->button(QMessageBox::Yes);
    if (!button) button = box->button(QMessageBox::No);
    if (!button) button = box->button(QMessageBox::Ok);
    if (button)
      button->click();
    else
      box->reject();
  }
  bool FAnswerYes;
  QTimer FPoll;
};

const QString kLatestText = QStringLiteral("Your Tarnwick Media Player is the latest version.");
const QString kFailedStart = QStringLiteral("The update check failed: ");

QString QuestionText(const QString& AVersion) {
  return QStringLiteral("Find the latest version:") + AVersion + QStringLiteral("\nDo you want to download it?");
}

// What the window should tell after a check.
enum class TTold { Nothing, Question, Latest, Failed };

const char* Name(TTold ATold) {
  switch (ATold) {
    case TTold::Nothing: return "nothing";
    case TTold::Question: return "the question about the newer version";
    case TTold::Latest: return "\"latest version\"";
    case TTold::Failed: return "\"the update check failed\"";
  }
  return "?";
}

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    TW_REQUIRE_DISPLAY();
    ASSERT_TRUE(FFolder.isValid());
    ASSERT_TRUE(Server.Start());
    FSavedUrl = qgetenv("TARNWICK_UPDATE_URL");
    qputenv("TARNWICK_UPDATE_URL", Server.Base());
    qunsetenv("TARNWICK_UPDATE_TIMEOUT_MS");
    FSavedDataPath = app::AppDataPath;
    DataFolder = FFolder.path() + QStringLiteral("/data/");
    app::AppDataPath = DataFolder.toStdString();
    app::LatestVersion.clear();
    // Not shown: the automatic check at the first show is left to the tests that want it.
    Window = std::make_unique<app::TfrmPlayer>();
  }

  void TearDown() override {
    Window.reset();
    EXPECT_FALSE(app::UpdateCheckBusy);
    app::UpdateCheckBusy = false;
    app::AppDataPath = FSavedDataPath;
    qputenv("TARNWICK_UPDATE_URL", FSavedUrl);
    qunsetenv("TARNWICK_UPDATE_TIMEOUT_MS");
  }

  // Shows the window (its first show starts the automatic check).
  bool Show() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Window->show();
      if (QTest::qWaitForWindowExposed(Window.get(), 2000)) return true;
      Window->hide();
    }
    return false;
  }

  // Asks for a check in grab mode AMode as the window's own message does; true when a check
  // started.
  bool Request(uintptr_t AMode) {
    QCoreApplication::postEvent(Window.get(), new app::TPrivateMessage(app::WM_CHECK_NEW_VER, AMode));
    QCoreApplication::sendPostedEvents(Window.get(), 0);
    return app::UpdateCheckBusy;
  }

  // Waits until the running check has ended and the window has shown what it tells.
  bool Finish(int ATimeoutMs = 15000) {
    const bool ended = WaitUntil([] { return !app::UpdateCheckBusy; }, ATimeoutMs);
    QCoreApplication::sendPostedEvents(Window.get(), 0);  // the answer, posted when the check ended
    return ended;
  }

  // One check in grab mode AMode from request to answer; the boxes it brought up.
  std::vector<TSeenBox> Check(uintptr_t AMode, bool AAnswerYes = false) {
    TBoxWatcher watcher(AAnswerYes);
    EXPECT_TRUE(Request(AMode)) << "no check started";
    EXPECT_TRUE(Finish()) << "the check did not end";
    return watcher.Seen;
  }

  QString DataFile(const char* AName) const { return DataFolder + QString::fromLatin1(AName); }
  static bool WriteFile(const QString& APath, const QByteArray& AData) {
    QFile file(APath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(AData) == AData.size();
  }
  static QByteArray ReadFile(const QString& APath) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Compares the boxes seen with what should have been told.
  static void ExpectTold(const std::vector<TSeenBox>& ASeen, TTold ATold, const QString& AVersion = {}) {
    if (ATold == TTold::Nothing) {
      EXPECT_TRUE(ASeen.empty()) << "told \"" << ASeen.front().Text.toStdString() << "\" instead of nothing";
      return;
    }
    ASSERT_EQ(ASeen.size(), 1u) << "expected " << Name(ATold);
    const TSeenBox& box = ASeen.front();
    switch (ATold) {
      case TTold::Question:
        EXPECT_EQ(box.Text, QuestionText(AVersion));
        EXPECT_EQ(box.Icon, QMessageBox::Question);
        EXPECT_EQ(box.Buttons, QMessageBox::Yes | QMessageBox::No);
        break;
      case TTold::Latest:
        EXPECT_EQ(box.Text, kLatestText);
        EXPECT_EQ(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        break;
      case TTold::Failed:
        EXPECT_TRUE(box.Text.startsWith(kFailedStart)) << box.Text.toStdString();
        EXPECT_EQ(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        break;
      case TTold::Nothing: break;
    }
  }

  TUpdateServer Server;
  QString DataFolder;
  std::unique_ptr<app::TfrmPlayer> Window;

 private:
  QTemporaryDir FFolder;
  QByteArray FSavedUrl;
  std::string FSavedDataPath;
};

// --- what the update file says ---

struct TVersionCase {
  const char* Name;
  QByteArray Body;
  uintptr_t Mode;
  TTold Told;
  const char* Latest;  // LatestVersion afterwards (and the version in the question)
  bool Valid;          // a version number: the file replaces the copy, and news.ini goes
};

const char* const kSection = "[Tarnwick_Media_Player]\n";

const TVersionCase kVersionCases[] = {
    {"newer, asked", QByteArray(kSection) + "ver=1.1\n", 1, TTold::Question, "1.1", true},
    {"newer, automatic", QByteArray(kSection) + "ver=1.1\n", 0, TTold::Question, "1.1", true},
    {"same, asked", QByteArray(kSection) + "ver=1.0\n", 1, TTold::Latest, "1.0", true},
    {"same, automatic", QByteArray(kSection) + "ver=1.0\n", 0, TTold::Nothing, "1.0", true},
    {"integer same, asked", QByteArray(kSection) + "ver=1\n", 1, TTold::Latest, "1", true},
    {"integer same, automatic", QByteArray(kSection) + "ver=1\n", 0, TTold::Nothing, "1", true},
    {"older, asked", QByteArray(kSection) + "ver=0.9\n", 1, TTold::Latest, "0.9", true},
    {"same with more digits", QByteArray(kSection) + "ver=1.00\n", 1, TTold::Latest, "1.00", true},
    {"compared as numbers", QByteArray(kSection) + "ver=10\n", 0, TTold::Question, "10", true},
    {"blanks around", QByteArray(kSection) + "ver= 2.0 \n", 0, TTold::Question, "2.0", true},
    {"tab, CR LF, byte-order mark", "\xEF\xBB\xBF[Tarnwick_Media_Player]\r\nver=\t2.0\r\n", 1, TTold::Question, "2.0",
     true},
    {"blanks around the name and =", "[ Tarnwick_Media_Player ]\n ver = 1.05 \n", 1, TTold::Question, "1.05", true},
    {"comments", "; ver=9\n[Tarnwick_Media_Player]\n# ver=9\nver=1.0\n", 1, TTold::Latest, "1.0", true},
    {"names in other letter case", "[TARNWICK_media_PLAYER]\nVer=1.1\n", 1, TTold::Question, "1.1", true},
    {"missing key", QByteArray(kSection) + "version=3\n", 1, TTold::Latest, "0", true},
    {"missing section", "[Other]\nver=3\n", 1, TTold::Latest, "0", true},
    {"key of other sections", "[Other]\nver=3\n[Tarnwick_Media_Player]\nver=1.0\n[More]\nver=4\n", 1,
     TTold::Latest, "1.0", true},
    {"empty value", QByteArray(kSection) + "ver=\n", 1, TTold::Latest, "0", true},
    {"empty file", "", 1, TTold::Latest, "0", true},
    // Not a version: the user who asked hears so, the copy from before stays.
    {"not a number, asked", QByteArray(kSection) + "ver=abc\n", 1, TTold::Failed, "before", false},
    {"not a number, automatic", QByteArray(kSection) + "ver=abc\n", 0, TTold::Nothing, "before", false},
    {"decimal comma", QByteArray(kSection) + "ver=1,1\n", 1, TTold::Failed, "before", false},
};

TEST_F(UpdateCheck, TellsWhatTheUpdateFileSays) {
  for (const TVersionCase& c : kVersionCases) {
    SCOPED_TRACE(c.Name);
    Server.Set("/ver.ini", Ini(c.Body));
    ASSERT_TRUE(QDir().mkpath(DataFolder));
    // A longer copy from before must not leave anything behind.
    const QByteArray before(300, '#');
    ASSERT_TRUE(WriteFile(DataFile("ver.ini"), before));
    ASSERT_TRUE(WriteFile(DataFile("news.ini"), "[news]\n"));
    app::LatestVersion = "before";
    const int requests = Server.Requests();

    const std::vector<TSeenBox> seen = Check(c.Mode);
    EXPECT_EQ(Server.Requests(), requests + 1);
    ExpectTold(seen, c.Told, QString::fromLatin1(c.Latest));
    if (c.Told == TTold::Failed && !seen.empty()) {
      EXPECT_TRUE(seen.front().Text.contains(QStringLiteral("not a number"))) << seen.front().Text.toStdString();
    }
    EXPECT_EQ(app::LatestVersion, c.Latest);
    EXPECT_EQ(ReadFile(DataFile("ver.ini")), c.Valid ? c.Body : before);
    EXPECT_EQ(QFile::exists(DataFile("news.ini")), !c.Valid);
    EXPECT_EQ(QDir(DataFolder).entryList(QDir::Files | QDir::Hidden).size(), c.Valid ? 1 : 2)
        << "files left behind in the data folder";
  }
}

TEST_F(UpdateCheck, ReadsTheVersionWithAPointInACommaLocale) {
  const QLocale oldQt;
  const std::string oldC = std::setlocale(LC_ALL, nullptr);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
    if (std::setlocale(LC_ALL, name)) break;
  struct TCase {
    QByteArray Value;
    uintptr_t Mode;
    TTold Told;
  };
  const TCase cases[] = {{"1.1", 0, TTold::Question}, {"1.05", 1, TTold::Question}, {"0.95", 1, TTold::Latest}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value.toStdString());
    Server.Set("/ver.ini", Ini(QByteArray(kSection) + "ver=" + c.Value + "\n"));
    ExpectTold(Check(c.Mode), c.Told, QString::fromLatin1(c.Value));
  }
  std::setlocale(LC_ALL, oldC.c_str());
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(oldQt);
}

TEST_F(UpdateCheck, YesOpensTheDownloadPage) {
  TUpdateUrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
  Server.Set("/ver.ini", Ini(QByteArray(kSection) + "ver=1.1\n"));
  ExpectTold(Check(1, /*AAnswerYes=*/true), TTold::Question, QStringLiteral("1.1"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
  ASSERT_EQ(recorder.Urls.size(), 1);
  EXPECT_EQ(recorder.Urls.front(),
            QUrl(QString::fromUtf8(app::kInternationalWebSite) + QStringLiteral("download.htm")));

  // No leaves it at the question.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
  ExpectTold(Check(1), TTold::Question, QStringLiteral("1.1"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  EXPECT_EQ(recorder.Urls.size(), 1);
}

TEST_F(UpdateCheck, MakesTheDataFolderAndKeepsTheFileThere) {
  DataFolder = QDir(DataFolder).filePath(QStringLiteral("deeper/still/"));
  app::AppDataPath = DataFolder.toStdString();
  const QByteArray body = QByteArray(kSection) + "ver=1.0\n";
  Server.Set("/ver.ini", Ini(body));
  ExpectTold(Check(1), TTold::Latest);
  EXPECT_EQ(ReadFile(DataFile("ver.ini")), body);
}

// A data folder that cannot take the file: the check goes no further (no request), and says so
// when the user asked.
TEST_F(UpdateCheck, ADataFolderThatCannotTakeTheFileIsToldOnlyWhenAsked) {
  struct TCase {
    const char* Name;
    const char* Folder;               // the data folder under a fresh temporary folder
    bool (*Prepare)(const QString&);  // given the temporary folder, ending with "/"
    bool RootWritesAnyway;            // only permissions stand in the way, and root passes them
  };
  const TCase cases[] = {
      {"to be made inside a file", "data/inner/",
       [](const QString& ARoot) { return WriteFile(ARoot + "data", "a file"); }, false},
      {"ver.ini is a folder", "data/", [](const QString& ARoot) { return QDir().mkpath(ARoot + "data/ver.ini"); },
       false},
      {"read-only folder", "data/",
       [](const QString& ARoot) {
         return QDir().mkpath(ARoot + "data") &&
                QFile::setPermissions(ARoot + "data", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
       },
       true},
  };
  Server.Set("/ver.ini", Ini(QByteArray(kSection) + "ver=1.1\n"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.RootWritesAnyway && geteuid() == 0) continue;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(c.Prepare(root.path() + "/"));
    const QString folder = root.path() + "/" + QString::fromLatin1(c.Folder);
    app::AppDataPath = folder.toStdString();
    for (const uintptr_t mode : {uintptr_t{1}, uintptr_t{0}}) {
      SCOPED_TRACE(mode == 1 ? "asked" : "automatic");
      const std::vector<TSeenBox> seen = Check(mode);
      ExpectTold(seen, mode == 1 ? TTold::Failed : TTold::Nothing);
      if (!seen.empty()) {
        EXPECT_TRUE(seen.front().Text.contains(folder.chopped(1))) << seen.front().Text.toStdString();
      }
    }
    // Writable again, so that the temporary folder can be removed.
    QFile::setPermissions(root.path() + "/data",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  EXPECT_EQ(Server.AllRequests(), 0);
}

TEST_F(UpdateCheck, FollowsARedirectionWithinTheWeb) {
  TAnswer moved;
  moved.Status = 301;
  moved.Location = "/files/ver.ini";
  moved.Body = "[Tarnwick_Media_Player]\nver=7\n";  // the redirection's own page: not the file
  Server.Set("/ver.ini", moved);
  const QByteArray body = QByteArray(kSection) + "ver=1.2\n";
  Server.Set("/files/ver.ini", Ini(body));
  ExpectTold(Check(1), TTold::Question, QStringLiteral("1.2"));
  EXPECT_EQ(Server.Requests("/files/ver.ini"), 1);
  EXPECT_EQ(ReadFile(DataFile("ver.ini")), body);
}

// --- transfers that fail ---

struct TFailureCase {
  const char* Name;
  TAnswer Answer;
  bool Refused;       // nothing listens on the port
  int TimeoutMs;      // $TARNWICK_UPDATE_TIMEOUT_MS, 0 for the default
  const char* Reason;  // words the reason in the box contains
};

QByteArray Huge(const QByteArray& AStart) { return AStart + QByteArray(1024 * 1024, 'x'); }

TAnswer Status(int AStatus) {
  TAnswer answer;
  answer.Status = AStatus;
  answer.Body = QByteArray(kSection) + "ver=9\n";  // an error page that looks like the file
  return answer;
}

TAnswer Never() {
  TAnswer answer;
  answer.Never = true;
  return answer;
}

TAnswer HugeBody(bool AAnnounced) {
  TAnswer answer;
  answer.Body = Huge(QByteArray(kSection) + "ver=9\n");
  answer.AnnounceLength = AAnnounced;
  return answer;
}

TAnswer Redirect(const QByteArray& ATarget) {
  TAnswer answer;
  answer.Status = 302;
  answer.Location = ATarget;
  return answer;
}

TAnswer Endless() {
  TAnswer answer;
  answer.Endless = true;
  return answer;
}

const TFailureCase kFailureCases[] = {
    {"server error", Status(500), false, 0, "HTTP status 500"},
    {"not found", Status(404), false, 0, "HTTP status 404"},
    {"never answers", Never(), false, 1500, "within"},
    {"huge body, announced", HugeBody(true), false, 0, "64 KiB"},
    {"huge body, not announced", HugeBody(false), false, 0, "64 KiB"},
    {"redirection out of the web", Redirect("file:///etc/hostname"), false, 0, ""},
    {"endless redirections", Endless(), false, 0, "redirections"},
    {"redirection to itself", Redirect("/ver.ini"), false, 0, "redirections"},
    {"nothing listens", Ini(QByteArray(kSection) + "ver=9\n"), true, 0, ""},
};

// A failed transfer is told only when the user asked, and leaves the copy from the last good
// check as it was.
TEST_F(UpdateCheck, AFailedTransferIsToldOnlyWhenAskedAndKeepsTheCopy) {
  const QByteArray good = QByteArray(kSection) + "ver=1.0\n";
  ASSERT_TRUE(QDir().mkpath(DataFolder));
  for (const TFailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.Name);
    TUpdateServer server;  // a fresh one for each case: the port of a refused case is closed
    ASSERT_TRUE(server.Start());
    server.Set("/ver.ini", c.Answer);
    if (c.Refused) {
      QTcpServer closed;
      ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
      const quint16 port = closed.serverPort();
      closed.close();
      qputenv("TARNWICK_UPDATE_URL", "http://127.0.0.1:" + QByteArray::number(port) + "/");
    } else {
      qputenv("TARNWICK_UPDATE_URL", server.Base());
    }
    if (c.TimeoutMs > 0)
      qputenv("TARNWICK_UPDATE_TIMEOUT_MS", QByteArray::number(c.TimeoutMs));
    else
      qunsetenv("TARNWICK_UPDATE_TIMEOUT_MS");
    app::LatestVersion = "before";

    for (const uintptr_t mode : {uintptr_t{1}, uintptr_t{0}}) {
      SCOPED_TRACE(mode == 1 ? "asked" : "automatic");
      ASSERT_TRUE(WriteFile(DataFile("ver.ini"), good));
      QElapsedTimer took;
      took.start();
      const std::vector<TSeenBox> seen = Check(mode);
      if (c.TimeoutMs > 0) {
        EXPECT_LT(took.elapsed(), c.TimeoutMs + 10000);
      }
      ExpectTold(seen, mode == 1 ? TTold::Failed : TTold::Nothing);
      if (mode == 1 && !seen.empty()) {
        EXPECT_TRUE(seen.front().Text.contains(QString::fromLatin1(c.Reason))) << seen.front().Text.toStdString();
      }
      EXPECT_EQ(app::LatestVersion, "before");
      EXPECT_EQ(ReadFile(DataFile("ver.ini")), good);
      EXPECT_EQ(QDir(DataFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ver.ini")})
          << "files left behind in the data folder";
    }
    if (!c.Refused) {
      EXPECT_GE(server.AllRequests(), 2);
    }
  }
}

// --- one check at a time, and the end of the window ---

// The user who asks while the automatic check runs gets the answer of that check, which goes on
// alone; whatever it finds is told, as to any check the user asked for.
TEST_F(UpdateCheck, TheUsersRequestDuringTheAutomaticCheckIsAnswered) {
  struct TCase {
    const char* Name;
    TAnswer Answer;
    TTold Told;
    const char* Version;
  };
  const TCase cases[] = {
      {"latest", Ini(QByteArray(kSection) + "ver=1.0\n"), TTold::Latest, ""},
      {"newer", Ini(QByteArray(kSection) + "ver=1.4\n"), TTold::Question, "1.4"},
      {"failed", Status(503), TTold::Failed, ""},
      {"not a number", Ini(QByteArray(kSection) + "ver=soon\n"), TTold::Failed, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!Window) Window = std::make_unique<app::TfrmPlayer>();  // a first show for each case
    TUpdateServer server;
    ASSERT_TRUE(server.Start());
    qputenv("TARNWICK_UPDATE_URL", server.Base());
    TAnswer held = c.Answer;
    held.Hold = true;
    server.Set("/ver.ini", held);
    TBoxWatcher watcher;
    // The first show starts the automatic check; the server holds its answer.
    ASSERT_TRUE(Show());
    ASSERT_TRUE(WaitUntil([&] { return server.Requests() == 1; }, 15000));
    ASSERT_TRUE(app::UpdateCheckBusy);
    // Help → Check for updates, twice, and the window's own message: no second check runs.
    QAction* checkAction = Window->findChild<QAction*>(QStringLiteral("C1"));
    ASSERT_NE(checkAction, nullptr);
    checkAction->trigger();
    checkAction->trigger();
    QCoreApplication::sendPostedEvents(Window.get(), 0);
    EXPECT_TRUE(Request(1));  // still the first check
    Pump(300);                // time for a second request to reach the server, were there one
    EXPECT_EQ(server.Requests(), 1);

    server.Release();
    ASSERT_TRUE(Finish());
    Pump(200);  // a second answer, were there one
    EXPECT_EQ(server.Requests(), 1);
    ExpectTold(watcher.Seen, c.Told, QString::fromLatin1(c.Version));

    // Once it has ended, the user's request starts a check of its own.
    checkAction->trigger();
    QCoreApplication::sendPostedEvents(Window.get(), 0);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_EQ(watcher.Seen.size(), 2u);
    Window.reset();
  }
}

TEST_F(UpdateCheck, TheFirstShowStartsOneAutomaticCheck) {
  Server.Set("/ver.ini", Ini(QByteArray(kSection) + "ver=1.3\n"));
  TBoxWatcher watcher;
  ASSERT_TRUE(Show());
  ASSERT_TRUE(WaitUntil([&] { return Server.Requests() == 1; }, 15000));
  ASSERT_TRUE(Finish());
  ExpectTold(watcher.Seen, TTold::Question, QStringLiteral("1.3"));
  // Shown again (as changing the window's flags does): no second check.
  Window->hide();
  ASSERT_TRUE(Show());
  QCoreApplication::sendPostedEvents(Window.get(), 0);
  EXPECT_FALSE(app::UpdateCheckBusy);
  EXPECT_EQ(Server.Requests(), 1);
}

TEST_F(UpdateCheck, ClosingTheWindowEndsARunningCheckAtOnce) {
  struct TCase {
    const char* Name;
    bool Close;  // closed before it is destroyed, as the program ends
  };
  for (const TCase c : {TCase{"closed", true}, TCase{"destroyed", false}}) {
    SCOPED_TRACE(c.Name);
    if (!Window) Window = std::make_unique<app::TfrmPlayer>();
    Server.Set("/ver.ini", Never());  // and the default time-outs: only a cancel ends it soon
    const int requests = Server.Requests();
    TBoxWatcher watcher;
    ASSERT_TRUE(Request(1));
    ASSERT_TRUE(WaitUntil([&] { return Server.Requests() == requests + 1; }, 15000));
    QElapsedTimer took;
    took.start();
    if (c.Close) {
      Window->close();
      EXPECT_FALSE(app::UpdateCheckBusy);
    }
    Window.reset();
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_FALSE(app::UpdateCheckBusy);
    Pump(200);  // whatever the ended check might still have sent
    EXPECT_TRUE(watcher.Seen.empty());
  }
}

TEST_F(UpdateCheck, AClosedWindowCanCheckAgain) {
  Server.Set("/ver.ini", Never());
  ASSERT_TRUE(Request(1));
  ASSERT_TRUE(WaitUntil([&] { return Server.Requests() == 1; }, 15000));
  Window->close();
  ASSERT_FALSE(app::UpdateCheckBusy);
  Server.Set("/ver.ini", Ini(QByteArray(kSection) + "ver=1.0\n"));
  ExpectTold(Check(1), TTold::Latest);
  EXPECT_EQ(Server.Requests(), 2);
}

}  // namespace
}  // namespace tw::test

#include "test_update_check.moc"
