// What the window remembers between sessions: where files were left (and continuing there),
// the recent files and the desktop's list of them, and addresses typed into Open Address….
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "PlayerWindowFixture.h"
#include "player/DesktopRecent.h"
#include "player/History.h"

namespace tw::test {
namespace {

using app::TFileIdentity;

// Names come back latest first, and a name added again moves to the front instead of appearing
// twice. With a limit of 3 the five adds go [/a] → [odd, /a] → [http, odd, /a] → [/a, http, odd] →
// [/b c, /a, http], so the odd name is the one that drops out.
TEST(History, NamesOfAnyBytesComeBackInOrderAndWithinTheLimit) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string file = folder.filePath(QStringLiteral("state/names")).toStdString();
  app::TNameHistory history(file, 3);
  // The name holds a byte that is not valid UTF-8 on its own, a "%20" and a bare "%". It must
  // survive saving and loading exactly as bytes, with no decoding.
  const std::string odd = std::string("/m/caf\xE9 and%20 100%.mp4");
  for (const std::string& name : {std::string("/a.mp4"), odd, std::string("http://h/x?y=1&z"), std::string("/a.mp4"),
                                  std::string("/b c.mkv")})
    history.Add(name);
  const std::vector<std::string> expected{"/b c.mkv", "/a.mp4", "http://h/x?y=1&z"};
  EXPECT_EQ(history.Names(), expected);
  ASSERT_TRUE(history.Save());
  // A second object over the same file reads the saved list in the same order.
  app::TNameHistory again(file, 3);
  again.Load();
  EXPECT_EQ(again.Names(), expected);
  // The dropped name, added again, goes to the front. Load on an existing object replaces what it
  // held instead of merging.
  history.Add(odd);
  ASSERT_TRUE(history.Save());
  again.Load();
  EXPECT_EQ(again.Names().front(), odd);
  // Lines that are no names of ours are passed over.
  QFile damaged(QString::fromStdString(file));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // "/b c.mkv" round-trips while a raw "two words" line is rejected, so the saved form does not
  // hold names as plain text. A line with a raw blank, one whose escape gives a zero byte, and an
  // empty line are all skipped; only "/ok.mp4" is left.
  damaged.write("two words\n/ok.mp4\n%00zero\n\n");
  damaged.close();
  again.Load();
  EXPECT_EQ(again.Names(), std::vector<std::string>{"/ok.mp4"});
}

TEST(History, PositionsAreKeptPerFileStateAndBounded) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string file = folder.filePath(QStringLiteral("positions")).toStdString();
  // Keeps at most 2 files. The three numbers of an identity are path, size and a time, and
  // positions are in microseconds.
  app::TResumePositions positions(file, 2);
  const TFileIdentity a{"/m/a b.mp4", 1000, 111}, b{std::string("/m/\xE9.mkv"), 2000, 222}, c{"/m/c.mp4", 3, 3};
  positions.Remember(a, 7000000);
  positions.Remember(b, 8000000);
  ASSERT_TRUE(positions.Save());
  app::TResumePositions again(file, 2);
  again.Load();
  EXPECT_EQ(again.Find(a), std::optional<int64_t>(7000000));
  EXPECT_EQ(again.Find(b), std::optional<int64_t>(8000000));
  // The same path changed since (size or time): another file, and the old place is gone.
  EXPECT_EQ(again.Find(TFileIdentity{a.Path, 1001, 111}), std::nullopt);
  // Remembering the same path with a new time replaces a's entry: a is no longer found and the
  // count stays at 2.
  again.Remember(TFileIdentity{a.Path, 1000, 112}, 9000000);
  EXPECT_EQ(again.Find(a), std::nullopt);
  EXPECT_EQ(again.Count(), 2u);
  // The oldest goes when the list is full.
  again.Remember(c, 6000000);
  EXPECT_EQ(again.Find(b), std::nullopt);
  EXPECT_EQ(again.Count(), 2u);
  again.Forget(c);
  EXPECT_EQ(again.Find(c), std::nullopt);
}

TEST(History, WhatIsWorthContinuing) {
  struct TCase {
    int64_t Position, Duration;
    bool Worth;
  };
  // Continuing needs more than 5 s played and more than 5 s left, both strict. 6 s of 60 passes, 5
  // s fails, 54 s passes and 55 s leaves exactly 5, so it fails. 7 s of 11 passes the first test
  // but leaves only 4. A zero duration or a negative position never qualifies.
  const TCase cases[] = {{6000000, 60000000, true},  {5000000, 60000000, false}, {54000000, 60000000, true},
                         {55000000, 60000000, false}, {6000000, 0, false},        {-1, 60000000, false},
                         {7000000, 11000000, false}};
  for (const TCase& c : cases)
    EXPECT_EQ(app::WorthResuming(c.Position, c.Duration), c.Worth) << c.Position << " of " << c.Duration;
}

TEST(History, OnlyRegularLocalFilesHaveAnIdentity) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string fifo = folder.filePath(QStringLiteral("pipe")).toStdString();
  // A named pipe with mode 0600: it exists on disk but is not a regular file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TFileIdentity identity;
  EXPECT_FALSE(app::IdentityOf(fifo, identity));
  EXPECT_FALSE(app::IdentityOf(folder.path().toStdString(), identity));
  EXPECT_FALSE(app::IdentityOf("http://host/clip.mp4", identity));
  EXPECT_FALSE(app::IdentityOf(folder.filePath(QStringLiteral("missing")).toStdString(), identity));
  // A real media file gets an identity whose Size matches the size on disk.
  ASSERT_TRUE(app::IdentityOf(MediaFile("av.mkv"), identity));
  EXPECT_EQ(identity.Size, QFileInfo(QString::fromStdString(MediaFile("av.mkv"))).size());
}

// The desktop's list gets the file, keeps what else it lists, and is never started by us.
TEST(DesktopRecent, AddsTheFileToAListTheDesktopKeeps) {
  const std::string list = app::DesktopRecentFile();
  // With no list present, adding still reports success but creates nothing; the file is only
  // updated once something else has made it.
  QFile::remove(QString::fromStdString(list));
  EXPECT_TRUE(app::AddToDesktopRecent("/m/clip.mp4"));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(list)));

  // A list holding another program's bookmark, which must survive our additions untouched.
  QDir().mkpath(QFileInfo(QString::fromStdString(list)).absolutePath());
  QFile file(QString::fromStdString(list));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="file:///home/u/letter.odt" added="2026-01-01T10:00:00.000Z" modified="2026-01-01T10:00:00.000Z" visited="2026-01-01T10:00:00.000Z">
    <info><metadata owner="http://freedesktop.org"><mime:mime-type type="application/vnd.oasis.opendocument.text"/>
      <bookmark:applications><bookmark:application name="Writer" exec="'writer %u'" modified="2026-01-01T10:00:00Z" count="1"/></bookmark:applications>
    </metadata></info>
  </bookmark>
</xbel>
)");
  file.close();
  const std::string clip = std::string("/m/caf\xE9 clip.mp4");
  ASSERT_TRUE(app::AddToDesktopRecent(clip));
  // Added twice, the clip keeps one bookmark and our application entry counts 2.
  ASSERT_TRUE(app::AddToDesktopRecent(clip));
  QDomDocument document;
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Namespace processing is on so the bookmark and mime elements can be found by namespace below.
  ASSERT_TRUE(document.setContent(&file, true));
  const QDomNodeList bookmarks = document.documentElement().elementsByTagName(QStringLiteral("bookmark"));
  ASSERT_EQ(bookmarks.size(), 2);
  EXPECT_EQ(bookmarks.at(0).toElement().attribute(QStringLiteral("href")), QStringLiteral("file:///home/u/letter.odt"));
  const QDomElement ours = bookmarks.at(1).toElement();
  // The path's non-UTF-8 byte is written as %E9 and the blank as %20 in the file URL.
  EXPECT_EQ(ours.attribute(QStringLiteral("href")), QStringLiteral("file:///m/caf%E9%20clip.mp4"));
  const QDomNodeList applications = ours.elementsByTagNameNS(
      QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks"), QStringLiteral("application"));
  ASSERT_EQ(applications.size(), 1);
  EXPECT_EQ(applications.at(0).toElement().attribute(QStringLiteral("count")), QStringLiteral("2"));
  const QDomNodeList types =
      ours.elementsByTagNameNS(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"), QStringLiteral("mime-type"));
  ASSERT_EQ(types.size(), 1);
  EXPECT_EQ(types.at(0).toElement().attribute(QStringLiteral("type")), QStringLiteral("video/mp4"));
  file.close();
  // The list was written by this test, so it is removed again.
  QFile::remove(QString::fromStdString(list));
}

class HistoryWindow : public PlayerWindowTest {
 public:
  void SetUp() override {
    PlayerWindowTest::SetUp();
    // The base fixture may have skipped or failed; nothing here can run then.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(Folder.isValid());
    Film = Folder.filePath(QStringLiteral("film.mp4")).toStdString();
    // A copy in the test's own folder, so a case can change its file time without touching the
    // shared media.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(MediaFile("seek-30s.mp4")), QString::fromStdString(Film)));
  }
  // Plays Film from APosition seconds on, then opens another file: Film is left there.
  void LeaveFilmAt(double APosition) {
    OpenPathAndPlay(Film);
    Player().Seek(static_cast<int64_t>(APosition * 1e6), TSeekFlags{}, false);
    // The seek is accepted once playback is within 3 s after the target. Opening av.mkv afterwards
    // is what leaves Film with a remembered place.
    ASSERT_TRUE(WaitUntil([&] { return Seconds() >= APosition && Seconds() < APosition + 3; }, 10000)) << Seconds();
    OpenAndPlay("av.mkv");
  }
  QString Status() const { return Window->statusBar()->currentMessage(); }
  QPushButton* FromStart() const { return Button("btnFromStart"); }

  QTemporaryDir Folder;
  std::string Film;
};

TEST_F(HistoryWindow, AFileLeftMidwayContinuesThereAndHomeStartsItAgain) {
  LeaveFilmAt(12);
  OpenPathAndPlay(Film);
  // Half a second of slack allows the seek to land just before 12 s.
  EXPECT_TRUE(WaitUntil([&] { return Seconds() >= 11.5; }, 5000)) << Seconds();
  // The status gives the place as minutes and two-digit seconds.
  EXPECT_TRUE(Status().startsWith(QLatin1String("Continuing at 0:12"))) << Status().toStdString();
  EXPECT_TRUE(FromStart()->isVisible());
  // Home starts from the beginning and also hides the From Start button.
  QTest::keyClick(Window.get(), Qt::Key_Home);
  ASSERT_TRUE(WaitUntil([&] { return Seconds() < 3; }, 5000)) << Seconds();
  EXPECT_FALSE(FromStart()->isVisible());

  // Left again, it continues again; the button starts it from the beginning too.
  LeaveFilmAt(20);
  OpenPathAndPlay(Film);
  EXPECT_TRUE(WaitUntil([&] { return Seconds() >= 19.5; }, 5000)) << Seconds();
  ASSERT_TRUE(FromStart()->isVisible());
  FromStart()->click();
  ASSERT_TRUE(WaitUntil([&] { return Seconds() < 3; }, 5000)) << Seconds();

  // Closed with the window, it is there for the next one.
  Player().Seek(static_cast<int64_t>(15000000), TSeekFlags{}, false);
  ASSERT_TRUE(WaitUntil([&] { return Seconds() >= 15; }, 10000));
  Window->close();
  Window.reset();
  // A fresh window must pick up the place stored when the previous one closed.
  Window = std::make_unique<app::TfrmPlayer>();
  Window->show();
  OpenPathAndPlay(Film);
  EXPECT_TRUE(WaitUntil([&] { return Seconds() >= 14.5; }, 5000)) << Seconds();
}

TEST_F(HistoryWindow, NotContinuedNearTheEdgesForAChangedFileOrWhenTurnedOff) {
  struct TCase {
    const char* Name;
    double LeftAt;
    // A null Before means nothing happens between leaving and reopening.
    std::function<void()> Before;  // between leaving and opening again
  };
  const TCase cases[] = {
      {"left in the first seconds", 3, nullptr},
      {"left in the last seconds", 27, nullptr},
      {"changed since", 12,
       [&] {
         // Access and modification times set to a fixed moment change the identity, so the old
         // place no longer matches.
         struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
         ASSERT_EQ(utimes(Film.c_str(), times), 0);
       }},
      {"turned off", 12, [&] { Action("PMResume")->trigger(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts with continuing turned on; the end of the loop turns it back on after the
    // "turned off" case.
    ASSERT_TRUE(Action("PMResume")->isChecked());
    LeaveFilmAt(c.LeftAt);
    if (c.Before) c.Before();
    OpenPathAndPlay(Film);
    // Time for any wrong seek to happen before the position is checked.
    Pump(300);
    EXPECT_LT(Seconds(), 3);
    EXPECT_FALSE(FromStart()->isVisible());
    if (!Action("PMResume")->isChecked()) Action("PMResume")->trigger();
  }
  // The setting is kept for the next window.
  Action("PMResume")->trigger();
  Window.reset();
  Window = std::make_unique<app::TfrmPlayer>();
  // The setting off is read back by a new window; it is then turned on again for the tests that
  // follow.
  EXPECT_FALSE(Action("PMResume")->isChecked());
  Action("PMResume")->trigger();
}

TEST_F(HistoryWindow, RecentFilesLatestFirstAndCleared) {
  OpenAndPlay("colors.mp4");
  OpenPathAndPlay(Film);
  // colors.mp4 opened twice is listed once, at the top, and the menu shows only file names.
  OpenAndPlay("colors.mp4");
  auto* recent = Window->findChild<QMenu*>(QStringLiteral("PMRecent"));
  ASSERT_NE(recent, nullptr);
  // The menu is built when it is about to show, so the signal is emitted to fill it.
  emit recent->aboutToShow();
  QStringList shown;
  for (QAction* a : recent->actions())
    if (!a->isSeparator() && a->objectName() != QLatin1String("PMClearRecent")) shown << a->text();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("colors.mp4"), QStringLiteral("film.mp4")}));
  // Choosing one opens it.
  recent->actions().at(1)->trigger();
  ASSERT_TRUE(WaitUntil([&] { return Player().FileName() == Film && Seconds() > 0.05; }, 10000));
  // Kept for the next window; Clear empties it.
  Window.reset();
  Window = std::make_unique<app::TfrmPlayer>();
  // The list is kept for a new window.
  EXPECT_EQ(Window->RecentFiles().Names().size(), 2u);
  recent = Window->findChild<QMenu*>(QStringLiteral("PMRecent"));
  emit recent->aboutToShow();
  Window->findChild<QAction*>(QStringLiteral("PMClearRecent"))->trigger();
  emit recent->aboutToShow();
  EXPECT_TRUE(Window->RecentFiles().Names().empty());
  // With the list empty, Clear is disabled after the menu is rebuilt.
  EXPECT_FALSE(Window->findChild<QAction*>(QStringLiteral("PMClearRecent"))->isEnabled());
}

// A web server of the test's own that answers every request with AFile.
class TFileServer : public QObject {
 public:
  // If the file cannot be read, the body is empty. It listens on any free local port; Url reads
  // that port back.
  explicit TFileServer(const QString& AFile) {
    QFile f(AFile);
    if (f.open(QIODevice::ReadOnly)) FBody = f.readAll();
    FServer.listen(QHostAddress::LocalHost);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = FServer.nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // The answer is sent only once the chunk just read holds the blank line that ends the
          // request headers.
          if (!s->readAll().contains("\r\n\r\n")) return;
          s->write("HTTP/1.1 200 OK\r\nContent-Type: video/x-matroska\r\nContent-Length: " +
                   QByteArray::number(FBody.size()) + "\r\nConnection: close\r\n\r\n" + FBody);
          // The reply says Connection: close and the socket is closed after writing; each socket
          // deletes itself once disconnected.
          s->disconnectFromHost();
        });
      }
    });
  }
  QString Url(const char* APath) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(FServer.serverPort()).arg(QString::fromLatin1(APath)); }

 private:
  QTcpServer FServer;
  QByteArray FBody;
};

TEST_F(HistoryWindow, OpenAddressPlaysItKeepsItAndSaysWhyOneFails) {
  TFileServer server(QString::fromStdString(MediaFile("av.mkv")));
  // Types AAddress into the dialog of File → Open Address… and confirms; the dialog's choices.
  auto openAddress = [&](const QString& AAddress) {
    QStringList offered;
    // The zero timer fires inside the modal dialog's event loop started by the trigger below. That
    // is how the lambda reaches the dialog and accepts it.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_EQ(dialog->objectName(), QStringLiteral("OpenAddressDialog"));
      offered = dialog->comboBoxItems();
      dialog->setTextValue(AAddress);
      dialog->accept();
    });
    Action("O3")->trigger();
    // offered is filled by the timer before the trigger returns.
    return offered;
  };
  const QString good = server.Url("clip.mkv");
  // The first time, no address has been typed before, so nothing is offered.
  EXPECT_TRUE(openAddress(good).isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return Player().FileName() == good.toStdString() && Seconds() > 0.05; }, 10000))
      << Window->LogText().toStdString();
  // A refused connection: the status bar names the address and why.
  const QString refused = QStringLiteral("http://127.0.0.1:1/none.mp4");
  EXPECT_EQ(openAddress(refused), QStringList{good});
  // The status reads "address: reason". The size check requires more than the separator, so a
  // reason is actually given.
  ASSERT_TRUE(WaitUntil([&] { return Status().startsWith(refused + QStringLiteral(": ")); }, 15000))
      << Status().toStdString();
  EXPECT_GT(Status().size(), refused.size() + 3);
  // Both are offered next time, the latest first.
  EXPECT_EQ(openAddress(QString()), (QStringList{refused, good}));
}

}  // namespace
}  // namespace tw::test
