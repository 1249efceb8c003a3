// The play queue: its entries and order, playlists in M3U, and the window playing through it
// (files opened together play one after another, Next and Previous, the queue panel).
#include <gtest/gtest.h>

#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "PlayerWindowFixture.h"
#include "player/PlayQueue.h"
#include "player/QueuePanel.h"

namespace tw::test {
namespace {

using app::TPlayQueue;

std::vector<std::string> NamesOf(const TPlayQueue& AQueue) {
  std::vector<std::string> names;
  for (const auto& entry : AQueue.Entries()) names.push_back(entry.Name);
  return names;
}

TEST(PlayQueue, CurrentEntryFollowsRemovalAndReordering) {
  TPlayQueue queue;
  queue.Replace({"a", "b", "c", "d"});
  EXPECT_EQ(queue.Current(), -1);
  EXPECT_TRUE(queue.CanGoNext());
  EXPECT_FALSE(queue.CanGoPrevious());
  ASSERT_TRUE(queue.SetCurrent(1));
  EXPECT_TRUE(queue.CanGoPrevious());
  // Removing an entry before the current one keeps the same entry current.
  ASSERT_TRUE(queue.Remove(0));
  ASSERT_NE(queue.CurrentEntry(), nullptr);
  EXPECT_EQ(queue.CurrentEntry()->Name, "b");
  // Reordered by the entries' numbers: "b" stays current wherever it goes.
  const auto ids = [&] {
    std::vector<uint64_t> v;
    for (const auto& e : queue.Entries()) v.push_back(e.Id);
    return v;
  }();  // b c d
  ASSERT_TRUE(queue.Reorder({ids[2], ids[1], ids[0]}));
  EXPECT_EQ(NamesOf(queue), (std::vector<std::string>{"d", "c", "b"}));
  EXPECT_EQ(queue.Current(), 2);
  EXPECT_FALSE(queue.CanGoNext());
  // Anything but a permutation is refused and changes nothing.
  EXPECT_FALSE(queue.Reorder({ids[0], ids[0], ids[1]}));
  EXPECT_FALSE(queue.Reorder({ids[0], ids[1]}));
  EXPECT_EQ(NamesOf(queue), (std::vector<std::string>{"d", "c", "b"}));
  // The current entry removed: the one after it plays next.
  ASSERT_TRUE(queue.SetCurrent(1));
  ASSERT_TRUE(queue.Remove(1));
  EXPECT_EQ(queue.CurrentEntry()->Name, "d");
  EXPECT_EQ(queue.Entries()[static_cast<size_t>(queue.NextIndex())].Name, "b");
  // Appending gives the index of the first new entry; the numbers stay unique.
  EXPECT_EQ(queue.Append({"e", "f"}), 2);
  std::set<uint64_t> unique;
  for (const auto& e : queue.Entries()) unique.insert(e.Id);
  EXPECT_EQ(unique.size(), queue.Entries().size());
}

TEST(PlayQueue, ReadsPlaylistsOfEveryKind) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {"extended, CRLF, BOM", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:12,Title\r\nclip one.mp4\r\n\r\n/abs/two.mkv\r\n",
       {"/base/clip one.mp4", "/abs/two.mkv"}},
      {"plain list without a last line end", "a.mp3\nsub/b.mp3", {"/base/a.mp3", "/base/sub/b.mp3"}},
      {"file URLs keep their bytes", "file:///m/caf%E9.mp4\nfile:///m/zero%00.mp4\n", {std::string("/m/caf\xE9.mp4")}},
      {"addresses stay as they are", "  http://host/a.m3u8  \nrtsp://cam/1\n", {"http://host/a.m3u8", "rtsp://cam/1"}},
      {"only comments", "#EXTM3U\n# nothing\n", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(app::ReadM3U(c.Text, "/base/"), c.Names);
  }
  // A stream's own index is played, not read as a list of files.
  EXPECT_FALSE(app::IsNameList("#EXTM3U\n#EXT-X-TARGETDURATION:2\nseg0.ts\n"));
  EXPECT_TRUE(app::IsNameList("#EXTM3U\n#EXTINF:1,x\nx.mp4\n"));
  // Written and read back, the names are the same; one with a line break cannot be written.
  const std::vector<std::string> names{"/a/b c.mp4", std::string("/a/\xE9t\xE9.mkv"), "https://h/x.mp4"};
  std::vector<std::string> withBreak = names;
  withBreak.push_back("/a/two\nlines.mp4");
  const std::string text = app::WriteM3U(withBreak);
  EXPECT_EQ(text.rfind("#EXTM3U\n", 0), 0u);
  EXPECT_EQ(app::ReadM3U(text, "/elsewhere/"), names);
}

class PlayQueueWindow : public PlayerWindowTest {
 public:
  std::string Playing() const { return Player().FileName(); }
  bool WaitForPlaying(const std::string& AName, int ATimeoutMs = 10000) const {
    return WaitUntil([&] { return Playing() == MediaFile(AName) && Seconds() > 0.05; }, ATimeoutMs);
  }
  QListWidget* List() const { return Window->findChild<QListWidget*>(QStringLiteral("lstQueue")); }
  std::vector<std::string> Files(std::initializer_list<const char*> ANames) const {
    std::vector<std::string> files;
    for (const char* name : ANames) files.push_back(MediaFile(name));
    return files;
  }
};

// Files opened together play one after another; after the last, the window waits at its start.
TEST_F(PlayQueueWindow, FilesPlayOneAfterAnotherAndTheLastWaitsAtItsStart) {
  ASSERT_TRUE(Window->OpenFiles(Files({"av.mkv", "tone.wav"})));
  ASSERT_TRUE(WaitForPlaying("av.mkv")) << Playing();
  EXPECT_TRUE(Window->CanGoNext());
  EXPECT_FALSE(Window->CanGoPrevious());
  ASSERT_TRUE(WaitForPlaying("tone.wav", 15000)) << Playing();
  EXPECT_EQ(Window->Queue().Current(), 1);
  EXPECT_TRUE(Window->CanGoPrevious());
  EXPECT_FALSE(Window->CanGoNext());
  // The last one ends as a single file does: paused at its start, still open.
  ASSERT_TRUE(WaitUntil([&] { return Player().Paused() && LogHasLine(QStringLiteral("End")); }, 15000));
  Pump(500);
  EXPECT_EQ(Playing(), MediaFile("tone.wav"));
  EXPECT_LT(Seconds(), 0.5);
}

TEST_F(PlayQueueWindow, NextAndPreviousByKeyAndMenu) {
  ASSERT_TRUE(Window->OpenFiles(Files({"seek-30s.mp4", "two-streams.mkv", "colors.mp4"})));
  ASSERT_TRUE(WaitForPlaying("seek-30s.mp4"));
  EXPECT_FALSE(Action("PMPrevious")->isEnabled());
  QTest::keyClick(Window.get(), Qt::Key_N);
  ASSERT_TRUE(WaitForPlaying("two-streams.mkv")) << Playing();
  Action("PMNext")->trigger();
  ASSERT_TRUE(WaitForPlaying("colors.mp4")) << Playing();
  EXPECT_FALSE(Action("PMNext")->isEnabled());
  // At the end of the queue, Next has nowhere to go: the file plays on.
  QTest::keyClick(Window.get(), Qt::Key_N);
  Pump(300);
  EXPECT_EQ(Playing(), MediaFile("colors.mp4"));
  QTest::keyClick(Window.get(), Qt::Key_MediaPrevious);
  ASSERT_TRUE(WaitForPlaying("two-streams.mkv")) << Playing();
  QTest::keyClick(Window.get(), Qt::Key_P);
  ASSERT_TRUE(WaitForPlaying("seek-30s.mp4")) << Playing();
  QTest::keyClick(Window.get(), Qt::Key_MediaNext);
  ASSERT_TRUE(WaitForPlaying("two-streams.mkv")) << Playing();
}

// The panel lists the queue, the playing entry in bold; a double click plays an entry, Delete
// removes the selected ones and a drag (a move of the list's rows) reorders the queue.
TEST_F(PlayQueueWindow, ThePanelPlaysRemovesAndReorders) {
  Action("PMPlayQueue")->trigger();
  QListWidget* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }, 3000));
  ASSERT_TRUE(Window->OpenFiles(Files({"seek-30s.mp4", "two-streams.mkv", "colors.mp4", "av.mkv"})));
  ASSERT_TRUE(WaitForPlaying("seek-30s.mp4"));
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("seek-30s.mp4"));
  EXPECT_TRUE(list->item(0)->font().bold());
  EXPECT_FALSE(list->item(1)->font().bold());

  emit list->itemDoubleClicked(list->item(2));
  ASSERT_TRUE(WaitForPlaying("colors.mp4")) << Playing();
  EXPECT_TRUE(list->item(2)->font().bold());

  list->clearSelection();
  list->item(0)->setSelected(true);
  list->item(1)->setSelected(true);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("colors.mp4"));
  EXPECT_EQ(Window->Queue().Current(), 0);
  EXPECT_FALSE(Window->CanGoPrevious());

  // What a drag does to the list: the last row moved to the top.
  list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0);
  ASSERT_TRUE(WaitUntil([&] { return Window->Queue().Entries().front().Name == MediaFile("av.mkv"); }, 2000));
  EXPECT_EQ(Window->Queue().Current(), 1);
  EXPECT_TRUE(Window->CanGoPrevious());
  EXPECT_FALSE(Window->CanGoNext());
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("av.mkv"));
  EXPECT_TRUE(list->item(1)->font().bold());
}

// A queue saved as a playlist and opened again is the same queue; the playlist opens as its
// files, not as a file of its own.
TEST_F(PlayQueueWindow, SavedQueueOpensAgainAsTheSameQueue) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::vector<std::string> files = Files({"colors.mp4", "av.mkv", "tone.wav"});
  ASSERT_TRUE(Window->OpenFiles(files));
  ASSERT_TRUE(WaitForPlaying("colors.mp4"));
  const QString playlist = folder.filePath(QStringLiteral("saved.m3u"));
  QString error;
  ASSERT_TRUE(Window->SaveQueue(playlist, error)) << error.toStdString();

  Window->Enqueue({MediaFile("seek-30s.mp4")});
  ASSERT_EQ(Window->Queue().Count(), 4);
  ASSERT_TRUE(Window->OpenFile(playlist));
  ASSERT_TRUE(WaitForPlaying("colors.mp4")) << Playing();
  EXPECT_EQ(NamesOf(Window->Queue()), files);
  EXPECT_EQ(Window->Queue().Current(), 0);

  // A playlist with relative names, elsewhere: they are the playlist's folder's.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(MediaFile("av.mkv")), folder.filePath(QStringLiteral("here.mkv"))));
  QFile relative(folder.filePath(QStringLiteral("relative.m3u8")));
  ASSERT_TRUE(relative.open(QIODevice::WriteOnly));
  relative.write("#EXTM3U\n#EXTINF:2,here\nhere.mkv\n");
  relative.close();
  ASSERT_TRUE(Window->OpenFile(relative.fileName()));
  ASSERT_TRUE(WaitUntil([&] { return Playing() == folder.filePath(QStringLiteral("here.mkv")).toStdString(); }, 10000))
      << Playing();
  // An empty playlist says so and leaves the queue as it was.
  QFile empty(folder.filePath(QStringLiteral("empty.m3u")));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.write("#EXTM3U\n");
  empty.close();
  EXPECT_FALSE(Window->OpenFile(empty.fileName()));
  EXPECT_TRUE(Window->statusBar()->currentMessage().contains(QLatin1String("names no file")))
      << Window->statusBar()->currentMessage().toStdString();
  EXPECT_EQ(Window->Queue().Count(), 1);
}

// Files dropped together form the queue, in the order they came; subtitle files among them
// go with the first.
TEST_F(PlayQueueWindow, DroppedFilesFormTheQueue) {
  ASSERT_NO_FATAL_FAILURE(Drop(Window.get(), {QString::fromStdString(MediaFile("colors.mp4")),
                                              QString::fromStdString(MediaFile("text.srt")),
                                              QString::fromStdString(MediaFile("av.mkv"))}));
  ASSERT_TRUE(WaitForPlaying("colors.mp4")) << Playing();
  EXPECT_EQ(NamesOf(Window->Queue()), Files({"colors.mp4", "av.mkv"}));
  ASSERT_TRUE(WaitUntil([&] { return Player().SubtitleFiles().size() == 1; }, 5000));
  ASSERT_TRUE(WaitForPlaying("av.mkv", 10000)) << Playing();
}

// Handed over while one plays: the files join the queue and the first of them plays at once.
TEST_F(PlayQueueWindow, HandedOverFilesJoinTheQueueAndPlayAtOnce) {
  ASSERT_TRUE(Window->OpenFiles(Files({"seek-30s.mp4", "colors.mp4"})));
  ASSERT_TRUE(WaitForPlaying("seek-30s.mp4"));
  ASSERT_TRUE(Window->EnqueueAndPlay(Files({"two-streams.mkv", "av.mkv"})));
  ASSERT_TRUE(WaitForPlaying("two-streams.mkv")) << Playing();
  EXPECT_EQ(NamesOf(Window->Queue()), Files({"seek-30s.mp4", "colors.mp4", "two-streams.mkv", "av.mkv"}));
  EXPECT_EQ(Window->Queue().Current(), 2);
}

}  // namespace
}  // namespace tw::test
