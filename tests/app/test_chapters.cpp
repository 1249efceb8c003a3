// A file's chapters in the window: where "previous" and "next" go, the marks on the seek bar,
// the Chapters menu that lists them and jumps, and Ctrl+Left / Ctrl+Right.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include <optional>
#include <vector>

#include "PlayerWindowFixture.h"
#include "player/Chapters.h"

namespace tw::test {
namespace {

TEST(ChapterSteps, PreviousAndNextFromAPosition) {
  const std::vector<app::TChapter> chapters{{0, "A"}, {10000000, "B"}, {20000000, "C"}};
  const std::optional<int64_t> none;
  struct TCase {
    int64_t Position;
    std::optional<int64_t> Previous, Next;
  };
  const TCase cases[] = {
      {0, 0, 10000000},                   // in the first chapter: its start, the second
      {1000000, 0, 10000000},             // early in the first: its own start (none before it)
      {10000000, 0, 20000000},            // at a chapter's start: the one before
      {11500000, 0, 20000000},            // 1.5 s into it: still the one before
      {12500000, 10000000, 20000000},     // 2.5 s into it: its own start
      {20000001, 10000000, none},         // just into the last: the one before, no next
      {35000000, 20000000, none},         // far into the last: its start
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(app::PreviousChapterStart(chapters, c.Position), c.Previous) << c.Position;
    EXPECT_EQ(app::NextChapterStart(chapters, c.Position), c.Next) << c.Position;
  }
  // Before the first chapter (one that does not start at 0), and no chapters at all.
  const std::vector<app::TChapter> late{{5000000, ""}};
  EXPECT_EQ(app::PreviousChapterStart(late, 1000000), none);
  EXPECT_EQ(app::NextChapterStart(late, 1000000), 5000000);
  EXPECT_EQ(app::PreviousChapterStart({}, 1000000), none);
  EXPECT_EQ(app::NextChapterStart({}, 1000000), none);
}

// Chapters that do not start on key frames: the seek lands before the start, and the next press
// still moves on from the chapter gone to instead of going to it again.
TEST(ChapterSteps, APositionJustBeforeTheChapterGoneToCountsAsItsStart) {
  QMenu menu;
  app::TTrackBar bar(nullptr);
  app::TChapterMenu chapters(&menu, &bar);
  std::vector<qint64> chosen;
  QObject::connect(&chapters, &app::TChapterMenu::ChapterChosen, [&](qint64 AStart) { chosen.push_back(AStart); });
  chapters.SetChapters({{0, "A"}, {10300000, "B"}, {20700000, "C"}}, 30000000);
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_TRUE(chapters.GoNext(1000000));     // to B; lands on the key frame at 10 s
  EXPECT_TRUE(chapters.GoNext(10000000));    // on to C, not B again
  EXPECT_TRUE(chapters.GoPrevious(20000000));  // landed at 20 s: just into C, so back to B
  menu.actions()[0]->trigger();              // A from the menu
  EXPECT_TRUE(chapters.GoNext(0));
  EXPECT_EQ(chosen, (std::vector<qint64>{10300000, 20700000, 10300000, 0, 10300000}));
  // Past where it went, or far before it (the user sought elsewhere): the position itself counts.
  EXPECT_TRUE(chapters.GoNext(15000000));
  EXPECT_EQ(chosen.back(), 20700000);
  EXPECT_TRUE(chapters.GoNext(5000000));
  EXPECT_EQ(chosen.back(), 10300000);
  EXPECT_FALSE(chapters.GoNext(25000000));
}

class WindowChapters : public PlayerWindowTest {
 public:
  QMenu* ChapterMenu() const { return Child<QMenu>("PMChapters"); }
  QStringList MenuTexts() const {
    QStringList texts;
    for (QAction* action : ChapterMenu()->actions()) texts << action->text();
    return texts;
  }
  // Pauses the playback and goes to ASeconds (a key frame's time: the seek lands on key frames),
  // waiting until the position is there.
  void PauseAt(double ASeconds) {
    if (!Player().Paused()) Button("btnPause")->click();
    Player().Seek(static_cast<int64_t>(ASeconds * 1e6), TSeekFlags{}, false);
    // Pictures are 0.1 s apart: the one at the time itself.
    ASSERT_TRUE(Reaches(ASeconds, 0.05)) << "at " << Seconds();
  }
  // Waits until the position is within ATolerance of ASeconds and the seek there has ended (the
  // player takes no other seek before).
  bool Reaches(double ASeconds, double ATolerance = 0.15) {
    return WaitUntil([&] { return std::abs(Seconds() - ASeconds) < ATolerance && !Player().Seeking(); }, 5000);
  }
  // Presses Ctrl+AKey and waits until the position is near ASeconds.
  bool KeyGoesTo(Qt::Key AKey, double ASeconds) {
    QTest::keyClick(Window.get(), AKey, Qt::ControlModifier);
    return Reaches(ASeconds);
  }
};

TEST_F(WindowChapters, TheMenuListsTheChaptersAndJumps) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-chapters.mkv"));
  ASSERT_TRUE(WaitUntil([&] { return ChapterMenu()->isEnabled(); }, 3000));
  EXPECT_EQ(MenuTexts().join(QLatin1Char('|')).toStdString(), "Start  (0:00:00)|Middle  (0:00:01)|0:00:03");
  ASSERT_NO_FATAL_FAILURE(PauseAt(0.5));
  for (const auto& [item, seconds] : {std::pair{"PMChapter3", 3.0}, std::pair{"PMChapter2", 1.5}}) {
    Action(item)->trigger();
    EXPECT_TRUE(Reaches(seconds))
        << item << ": at " << Seconds() << " s";
  }
}

TEST_F(WindowChapters, CtrlLeftAndRightMoveBetweenChapters) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-chapters.mkv"));
  ASSERT_NO_FATAL_FAILURE(PauseAt(0.5));
  EXPECT_TRUE(KeyGoesTo(Qt::Key_Right, 1.5)) << Seconds();
  EXPECT_TRUE(KeyGoesTo(Qt::Key_Right, 3.0)) << Seconds();
  // Less than 2 s into a chapter (they are 1.5 s long here): the one before.
  EXPECT_TRUE(KeyGoesTo(Qt::Key_Left, 1.5)) << Seconds();
  ASSERT_NO_FATAL_FAILURE(PauseAt(4.0));
  EXPECT_TRUE(KeyGoesTo(Qt::Key_Left, 1.5)) << Seconds();
  EXPECT_TRUE(KeyGoesTo(Qt::Key_Left, 0.0)) << Seconds();
  // Nothing before the first: it stays.
  EXPECT_TRUE(KeyGoesTo(Qt::Key_Left, 0.0)) << Seconds();
}

TEST_F(WindowChapters, MarksOnTheBarAtTheChapterStarts) {
  app::TTrackBar* bar = TrackBar();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-chapters.mkv"));
  ASSERT_NO_FATAL_FAILURE(PauseAt(0.0));
  // 1.5 s and 3 s of 4.5 s: a third and two thirds of the bar (the start is the thumb's).
  const std::vector<int> expected{bar->maximum() / 3, bar->maximum() * 2 / 3};
  ASSERT_EQ(bar->Marks().size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(bar->Marks()[i], expected[i], 1);
  // Drawn there: the marks' colour just above the groove at each mark, and not between them.
  bar->repaint();
  const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect groove = SliderPart(bar, QStyle::SC_SliderGroove);
  const QRgb mark = bar->palette().color(QPalette::WindowText).rgb() | 0xFF000000u;
  const int y = groove.center().y() - 4;
  for (const int value : bar->Marks()) {
    const int x = bar->PositionOf(value);
    EXPECT_EQ(image.pixel(x, y) | 0xFF000000u, mark) << "no mark at x " << x;
  }
  const int between = (bar->PositionOf(bar->Marks()[0]) + bar->PositionOf(bar->Marks()[1])) / 2;
  EXPECT_NE(image.pixel(between, y) | 0xFF000000u, mark);

  // Another file without chapters: no marks, the menu disabled and empty, the keys do nothing.
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  EXPECT_TRUE(bar->Marks().empty());
  EXPECT_FALSE(ChapterMenu()->isEnabled());
  EXPECT_EQ(MenuTexts().size(), 0);
  ASSERT_NO_FATAL_FAILURE(PauseAt(4.0));
  QTest::keyClick(Window.get(), Qt::Key_Right, Qt::ControlModifier);
  QTest::keyClick(Window.get(), Qt::Key_Left, Qt::ControlModifier);
  QTest::qWait(300);
  EXPECT_NEAR(Seconds(), 4.0, 0.15);
}

TEST_F(WindowChapters, NoFileNoChapters) {
  EXPECT_FALSE(ChapterMenu()->isEnabled());
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-chapters.mkv"));
  EXPECT_TRUE(ChapterMenu()->isEnabled());
  Button("btnStop")->click();
  EXPECT_TRUE(WaitUntil([&] { return !ChapterMenu()->isEnabled(); }, 3000));
  EXPECT_TRUE(TrackBar()->Marks().empty());
}

}  // namespace
}  // namespace tw::test
