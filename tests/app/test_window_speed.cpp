// The playback speed through the main window: the Speed submenu's set speeds and its Slower and
// Faster items, the keys [ and ], the check mark on the speed that plays, the status bar's word
// on a change, and the speed kept for the next file opened.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>

#include <string>
#include <vector>

#include "PlayerWindowFixture.h"

namespace tw::test {
namespace {

using WindowSpeed = PlayerWindowTest;

const char* const kSpeedItems[] = {"PMSpeed050", "PMSpeed075", "PMSpeed100", "PMSpeed125", "PMSpeed150", "PMSpeed200"};

QString SpeedStatus(const char* AFigure) {
  QString figure = QString::fromLatin1(AFigure);
  figure.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
  return QStringLiteral("Speed: ") + figure + QStringLiteral("×");
}

// How many seconds of the file the window's player moves through in AMs of the wall clock.
double MediaSecondsIn(TRUDuzivu& APlayer, int AMs) {
  const int64_t from = APlayer.CurrentPTS();
  QElapsedTimer wall;
  wall.start();
  QTest::qWait(AMs);
  const int64_t to = APlayer.CurrentPTS();
  return static_cast<double>(to - from) / 1e6 * AMs / static_cast<double>(wall.elapsed());
}

}  // namespace

// The submenu sits in the Actions menu; each set speed becomes the player's, with a check mark on
// it alone; Slower and Faster step by a tenth within the player's range, and a speed between the
// set ones has no mark.
TEST_F(WindowSpeed, MenuSetsTheSpeedAndMarksIt) {
  auto* speedMenu = Window->findChild<QMenu*>(QStringLiteral("PMSpeed"));
  ASSERT_NE(speedMenu, nullptr);
  EXPECT_EQ(speedMenu->menuAction()->text(), QStringLiteral("Speed"));
  auto* actions = Window->findChild<QMenu*>(QStringLiteral("A1"));
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->actions().contains(speedMenu->menuAction())) << "under Actions";
  EXPECT_TRUE(Action("PMSpeed100")->isChecked()) << "normal speed at the start";
  QSignalSpy changes(Window.get(), &app::TfrmPlayer::SpeedChanged);

  struct TStep {
    const char* Item;
    double Speed;
    const char* Checked;  // the marked set speed, or null
    const char* Shown;
  } steps[] = {
      {"PMSpeed150", 1.5, "PMSpeed150", "1.5"}, {"PMFaster", 1.6, nullptr, "1.6"},
      {"PMSlower", 1.5, "PMSpeed150", "1.5"},   {"PMSpeed200", 2.0, "PMSpeed200", "2"},
      {"PMFaster", 2.0, "PMSpeed200", "2"},     {"PMSpeed050", 0.5, "PMSpeed050", "0.5"},
      {"PMSlower", 0.5, "PMSpeed050", "0.5"},   {"PMSpeed075", 0.75, "PMSpeed075", "0.75"},
      {"PMFaster", 0.85, nullptr, "0.85"},      {"PMSpeed125", 1.25, "PMSpeed125", "1.25"},
      {"PMSpeed100", 1.0, "PMSpeed100", "1"},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Item);
    Window->statusBar()->clearMessage();
    Action(s.Item)->trigger();
    EXPECT_EQ(Player().PlaybackSpeed(), s.Speed);
    EXPECT_EQ(Window->PlaybackSpeed(), s.Speed);
    for (const char* item : kSpeedItems)
      EXPECT_EQ(Action(item)->isChecked(), s.Checked && std::string(item) == s.Checked) << item;
    EXPECT_EQ(Window->statusBar()->currentMessage(), SpeedStatus(s.Shown));
  }
  // A change is told once; a step against the end of the range changes nothing.
  EXPECT_EQ(changes.count(), 9);
  EXPECT_EQ(changes.constLast().at(0).toDouble(), 1.0);
}

// ] and [ are Faster and Slower, pressed on any of the window's controls; with Ctrl or Alt they
// are not the window's.
TEST_F(WindowSpeed, BracketKeysStepTheSpeed) {
  QWidget* keys = Button("btnOpen");
  keys->setFocus();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int presses;
    double speed;
  } cases[] = {
      {Qt::Key_BracketRight, Qt::NoModifier, 3, 1.3},   {Qt::Key_BracketLeft, Qt::NoModifier, 1, 1.2},
      {Qt::Key_BracketRight, Qt::NoModifier, 20, 2.0},  {Qt::Key_BracketLeft, Qt::NoModifier, 30, 0.5},
      {Qt::Key_BracketRight, Qt::ControlModifier, 1, 0.5}, {Qt::Key_BracketRight, Qt::AltModifier, 1, 0.5},
      {Qt::Key_BracketRight, Qt::NoModifier, 5, 1.0},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.presses; ++i) QTest::keyClick(keys, c.key, c.modifiers);
    EXPECT_EQ(Player().PlaybackSpeed(), c.speed) << c.presses << " x key " << c.key;
  }
  EXPECT_TRUE(Action("PMSpeed100")->isChecked());
}

// The speed set in the menu plays at once (the position moves twice as fast), and the next file
// opened plays at it too, with the menu still marking it.
TEST_F(WindowSpeed, TheSpeedPlaysAndStaysForTheNextFile) {
  OpenAndPlay("window-grey.mkv");
  EXPECT_NEAR(MediaSecondsIn(Player(), 800), 1.0, 0.25) << "normal speed first";
  Action("PMSpeed200")->trigger();
  QTest::qWait(200);  // the sound the device holds plays out
  EXPECT_NEAR(MediaSecondsIn(Player(), 1000), 2.0, 0.35);

  OpenAndPlay("window-tone-6s.wav");
  EXPECT_EQ(Player().PlaybackSpeed(), 2.0);
  EXPECT_TRUE(Action("PMSpeed200")->isChecked());
  QTest::qWait(300);
  EXPECT_NEAR(MediaSecondsIn(Player(), 1000), 2.0, 0.35) << "the sound plays at the speed";
  Action("PMSpeed050")->trigger();
  QTest::qWait(300);
  EXPECT_NEAR(MediaSecondsIn(Player(), 1000), 0.5, 0.15);
}

}  // namespace tw::test
