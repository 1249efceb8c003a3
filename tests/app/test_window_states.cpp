// The main window end to end, with the real player on the tests' own display: full screen and
// back, stay on top following the play state, capturing the picture, the keys, where the media
// libraries come from, and closing while a file plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "AppTestSupport.h"
#include "AppXWindows.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/Player.h"
#include "Platform/Paths.h"
#include "player/AppGlobals.h"
#include "player/PlayerFrm.h"
#include "player/VideoPanel.h"

namespace tw::test {
namespace {

using app::TfrmPlayer;

// The controls that give way to the picture in full screen.
const char* const kBarControls[] = {"TrackBar1", "btnOpen",    "btnPause",      "btnStep",      "btnStop",
                                    "btnCapture", "btnWebSite", "tbnControlBox", "lblCurrentPTS"};

// A colour counts as red when red is above 150 and green and blue are both below 90, and as black
// when every channel is below 40. For example, rgb(220, 40, 35) is red, rgb(30, 30, 30) is black,
// and rgb(120, 60, 60) is neither, so it fails both checks.
bool IsRed(const QColor& AColour) { return AColour.red() > 150 && AColour.green() < 90 && AColour.blue() < 90; }
bool IsBlack(const QColor& AColour) { return AColour.red() < 40 && AColour.green() < 40 && AColour.blue() < 40; }

QString Describe(const QColor& AColour) {
  return QStringLiteral("rgb(%1, %2, %3)").arg(AColour.red()).arg(AColour.green()).arg(AColour.blue());
}

// The mean colour of a small square of AImage around APoint.
QColor MeanAround(const QImage& AImage, QPoint APoint) {
  // The 5x5 square centred on APoint is clipped to the image. At the corner (0, 0) only the 3x3
  // part inside the image remains, so the mean is taken over 9 pixels instead of 25.
  const QRect r = QRect(APoint - QPoint(2, 2), QSize(5, 5)).intersected(AImage.rect());
  long red = 0, green = 0, blue = 0, n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = AImage.pixel(x, y);
      red += qRed(p);
      green += qGreen(p);
      blue += qBlue(p);
      ++n;
    }
  // If the square lies wholly outside the image, n stays 0, and a default QColor is returned
  // instead of dividing by zero.
  if (n == 0) return {};
  // Integer division truncates the mean: a red sum of 1000 over 9 pixels gives 111.
  return QColor(static_cast<int>(red / n), static_cast<int>(green / n), static_cast<int>(blue / n));
}

// The first picture of colors.mp4 (flat red, 4:3) shown as large as APanel allows and centred:
// red at the centre and near each corner of that rectangle, black beside it.
testing::AssertionResult ShowsRedPicture(QWidget* APanel) {
  // Converting the grab to RGB32 means pixel() reads every grab in one format, whatever format
  // GrabWidget hands back.
  const QImage image = GrabWidget(APanel).convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return testing::AssertionFailure() << "no screenshot of the panel";
  const int w = image.width(), h = image.height();
  int pw = w, ph = h;
  // This fits a 4:3 rectangle into the panel. A panel wider than 4:3 (w*3 > h*4) keeps its height:
  // 800x450 gives 2400 > 1800, so pw = 600 and ph = 450. Otherwise the width is kept and ph =
  // w*3/4.
  if (w * 3 > h * 4)
    pw = h * 4 / 3;
  else
    ph = w * 3 / 4;
  // The rectangle is centred. For the 800x450 panel it is (100, 0, 600x450), which leaves a
  // 100-pixel bar on each side.
  const QRect picture((w - pw) / 2, (h - ph) / 2, pw, ph);
  const QPoint inset(8, 8);
  // Five points are checked: the centre and one point 8 pixels in from each corner. With the ±2
  // square, each sample stays 6 to 10 pixels inside the picture, so it never straddles the
  // picture's edge and the bar.
  const std::vector<QPoint> inside{picture.center(), picture.topLeft() + inset,
                                   picture.bottomRight() - inset, QPoint(picture.left() + 8, picture.bottom() - 8),
                                   QPoint(picture.right() - 8, picture.top() + 8)};
  for (const QPoint& p : inside) {
    const QColor c = MeanAround(image, p);
    if (!IsRed(c))
      return testing::AssertionFailure() << "panel " << w << "x" << h << ": " << Describe(c).toStdString() << " at ("
                                         << p.x() << ", " << p.y() << "), expected the red picture in ("
                                         << picture.x() << ", " << picture.y() << ", " << pw << "x" << ph << ")";
  }
  // The bars beside a picture that does not fill the panel.
  if (picture.left() > 16) {
    // Only the left bar is sampled, at its midpoint and half the panel's height: (50, 225) for the
    // 800x450 panel. It is checked only when the bar is wider than 16 pixels. A panel narrower
    // than 4:3 has its bars above and below, and these are not checked.
    const QColor c = MeanAround(image, QPoint(picture.left() / 2, h / 2));
    if (!IsBlack(c))
      return testing::AssertionFailure() << "panel " << w << "x" << h << ": " << Describe(c).toStdString()
                                         << " beside the picture, expected black";
  }
  return testing::AssertionSuccess();
}

// Waits until APanel shows the red picture; the last reason it did not otherwise.
testing::AssertionResult WaitForRedPicture(QWidget* APanel, int ATimeoutMs = 5000) {
  testing::AssertionResult last = testing::AssertionFailure();
  WaitUntil(
      [&] {
        // Each poll overwrites last. After a timeout, the message returned is the one from the
        // final attempt, which shows how the panel looked most recently.
        last = ShowsRedPicture(APanel);
        return bool(last);
      },
      ATimeoutMs);
  return last;
}

// Rejects the next modal dialog once it shows, and keeps its class name.
class TModalCatcher : public QObject {
 public:
  // The timer keeps firing while a modal dialog blocks in its own exec() loop, because that loop
  // still serves timers. So a click or key that opens a dialog returns once the catcher has
  // rejected it, and Seen already holds the dialog.
  TModalCatcher() {
    connect(&FTimer, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A tick with no modal widget up does nothing, so the catcher can sit through a whole test.
      if (!modal) return;
      // Each entry is "ClassName/objectName". The keys test expects "QFileDialog/OpenDialog1".
      Seen << QString::fromLatin1(modal->metaObject()->className()) + QLatin1Char('/') + modal->objectName();
      // A QDialog is rejected, so its exec() returns as cancelled. Any other modal widget is
      // closed.
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      else modal->close();
    });
    // The timer is a member, so it polls only while the catcher lives. Each test catches dialogs
    // only within the scope where it made one.
    FTimer.start(20);
  }
  // Every modal widget the catcher has seen, in order. An empty list means none appeared.
  QStringList Seen;

 private:
  QTimer FTimer;
};

class WindowStates : public testing::Test {
 protected:
  void SetUp() override {
    TW_REQUIRE_DISPLAY();
    window = std::make_unique<TfrmPlayer>();
    window->show();
    // The fixture waits for exposure so that the geometry and the grabs taken later belong to a
    // shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The panel belongs to the window and is valid only until window is reset.
    panel = window->VideoPanel();
  }
  // Resetting an already empty pointer does nothing, so tests that destroy the window themselves
  // still tear down.
  void TearDown() override { window.reset(); }

  QAction* Action(const char* AName) const {
    // A missing name is reported, with the name, as a non-fatal failure, and the null pointer is
    // still returned.
    auto* a = window->findChild<QAction*>(QString::fromLatin1(AName));
    EXPECT_NE(a, nullptr) << AName;
    return a;
  }
  template <class T = QWidget>
  T* Child(const char* AName) const {
    // Children are looked up by object name among all of the window's descendants. T narrows the
    // match to that type.
    T* w = window->findChild<T*>(QString::fromLatin1(AName));
    EXPECT_NE(w, nullptr) << AName;
    return w;
  }
  // Where a key press goes: the focused control of the window, else the window.
  QWidget* KeyTarget() const {
    // QTest::keyClick delivers to the widget it is given. A focused widget is used only if it
    // belongs to this window, and otherwise the window gets the key.
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window.get() ? focus : window.get();
  }

  // Opens AName (of the test media) paused on its first picture.
  void OpenPaused(const char* AName) {
    // The Open Paused item is checked for this one OpenFile only, then unchecked, so later opens
    // in the same test play. Because the ASSERT only returns from this helper, callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    Action("PMOpenPaused")->setChecked(true);
    ASSERT_TRUE(window->OpenFile(QString::fromStdString(MediaFile(AName)))) << window->LogText().toStdString();
    Action("PMOpenPaused")->setChecked(false);
  }
  void OpenPlaying(const char* AName) {
    ASSERT_TRUE(window->OpenFile(QString::fromStdString(MediaFile(AName)))) << window->LogText().toStdString();
    // Positions are in microseconds, so 200000 means the file has played 0.2 s.
    ASSERT_TRUE(WaitUntil([&] { return window->Player().CurrentPTS() > 200000; }, 10000))
        << "the file does not play; log:\n" << window->LogText().toStdString();
  }

  bool TopmostFlag() const {
    // windowHandle() is null until the native window exists, and then the window counts as not
    // flagged.
    return window->windowHandle() && window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
  }
  // The window manager keeps the window above the others.
  bool KeptAbove() const { return HasNetWmState(window->winId(), "_NET_WM_STATE_ABOVE"); }
  // Topmost needs both the Qt flag and the window manager's ABOVE state, and Normal needs neither.
  // A window where the two disagree is neither, so the WaitUntil calls built on them go on waiting
  // until the two agree.
  bool Topmost() const { return TopmostFlag() && KeptAbove(); }
  bool Normal() const { return !TopmostFlag() && !KeptAbove(); }

  // The log's lines that name the play state AState.
  qsizetype StateLines(const QString& AState) const {
    // QStringList::count counts elements equal to AState. Only whole lines reading exactly "Pause"
    // are counted, not lines that merely contain it.
    return window->LogText().split(QLatin1Char('\n')).count(AState);
  }

  // Runs the loop until the window's geometry has stayed the same for a while.
  void WaitForSteadyGeometry() {
    QRect last = window->geometry();
    QElapsedTimer steady;
    steady.start();
    WaitUntil(
        [&] {
          // Every change restarts the clock. The wait ends once 300 ms pass without a change, or
          // after 5 s, with the result ignored, so a window that keeps moving only makes later
          // checks fail.
          if (window->geometry() != last) {
            last = window->geometry();
            steady.restart();
          }
          return steady.elapsed() > 300;
        },
        5000);
  }

  // Owned here and destroyed in TearDown, unless a test resets it first.
  std::unique_ptr<TfrmPlayer> window;
  app::TVideoPanel* panel = nullptr;
};

// --- full screen ------------------------------------------------------------------------------

enum class TWay { Menu, DoubleClick, KeyF, Escape };

// One pass of the full-screen test: the window's state before, and the way it enters and leaves
// full screen.
struct TFullScreenCase {
  const char* Name;
  bool Maximised;
  TWay Enter;
  TWay Leave;
};

// The cases cover every entering way, and both leaving ways besides the menu, from both a normal
// and a maximised window.
const TFullScreenCase kFullScreenCases[] = {
    {"menu item, normal window", false, TWay::Menu, TWay::Menu},
    {"double click, maximised window", true, TWay::DoubleClick, TWay::DoubleClick},
    {"F then Escape, normal window", false, TWay::KeyF, TWay::Escape},
    {"menu item then Escape, maximised window", true, TWay::Menu, TWay::Escape},
    {"double click then F, normal window", false, TWay::DoubleClick, TWay::KeyF},
};

TEST_F(WindowStates, FullScreenOnAndOffRestoresTheWindowAndThePictureFollows) {
  if (!AppHasWindowManager()) GTEST_SKIP() << "no window manager: full screen needs one";
  QAction* item = Action("PMFullScreen");
  QWidget* client = window->centralWidget();
  // The screen's geometry is read once. Full screen must match it exactly in every case.
  const QRect screen = window->screen()->geometry();
  ASSERT_NO_FATAL_FAILURE(OpenPaused("colors.mp4"));

  auto act = [&](TWay AWay) {
    switch (AWay) {
      case TWay::Menu: item->trigger(); break;
      // The double click goes to the centre of the panel, where the picture is.
      case TWay::DoubleClick: QTest::mouseDClick(panel, Qt::LeftButton, {}, panel->rect().center()); break;
      case TWay::KeyF: QTest::keyClick(KeyTarget(), Qt::Key_F); break;
      case TWay::Escape: QTest::keyClick(KeyTarget(), Qt::Key_Escape); break;
    }
  };

  for (const auto& c : kFullScreenCases) {
    SCOPED_TRACE(c.Name);
    // Each case sets its own starting state. It does not rely on how the previous case left the
    // window.
    if (c.Maximised)
      window->showMaximized();
    else
      window->showNormal();
    ASSERT_TRUE(WaitUntil([&] { return window->isMaximized() == c.Maximised && !window->isFullScreen(); }, 5000));
    // Waiting for steady geometry keeps windowBefore from being a snapshot taken in the middle of
    // a resize.
    WaitForSteadyGeometry();
    ASSERT_TRUE(WaitForRedPicture(panel));
    const QRect windowBefore = window->geometry();
    const QRect panelBefore = panel->geometry();
    // The panel must start smaller than the client area, with the bar below it. Otherwise the
    // later check that it fills the client area would prove nothing.
    ASSERT_NE(panelBefore, client->rect()) << "the panel fills the window before full screen";

    act(c.Enter);
    // The mark changes at once on the call, before the window manager has done anything.
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(WaitUntil([&] { return window->isFullScreen() && window->geometry() == screen; }, 5000))
        << "window at " << window->geometry().x() << "," << window->geometry().y() << " "
        << window->geometry().width() << "x" << window->geometry().height();
    // All of the window but its menu.
    EXPECT_TRUE(WaitUntil(
        [&] {
          // Full screen means the panel fills the client area, the client area is as wide as the
          // screen, and the client area plus the menu bar is as tall as the screen. So no status
          // bar takes any height.
          return panel->geometry() == client->rect() && client->width() == screen.width() &&
                 client->height() + window->menuBar()->height() == screen.height();
        },
        5000))
        << "the panel does not fill the window: " << panel->width() << "x" << panel->height();
    // In full screen every control of the bar is hidden.
    for (const char* name : kBarControls) EXPECT_FALSE(Child(name)->isVisible()) << name << " in full screen";
    // HidePanel stays hidden both in full screen and after it.
    EXPECT_FALSE(Child("HidePanel")->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return Topmost(); }, 5000)) << "full screen is not kept above the others";
    EXPECT_TRUE(WaitForRedPicture(panel));

    act(c.Leave);
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(WaitUntil(
        [&] {
          // Leaving must bring back the exact geometry from before and the maximised state the
          // case started with.
          return !window->isFullScreen() && window->isMaximized() == c.Maximised && window->geometry() == windowBefore;
        },
        5000))
        << "window at " << window->geometry().x() << "," << window->geometry().y() << " "
        << window->geometry().width() << "x" << window->geometry().height() << ", before "
        << windowBefore.x() << "," << windowBefore.y() << " " << windowBefore.width() << "x"
        << windowBefore.height();
    WaitForSteadyGeometry();
    EXPECT_EQ(panel->geometry(), panelBefore);
    for (const char* name : kBarControls) EXPECT_TRUE(Child(name)->isVisible()) << name << " after full screen";
    EXPECT_FALSE(Child("HidePanel")->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return Normal(); }, 5000)) << "still kept above the others";
    EXPECT_TRUE(WaitForRedPicture(panel));
    // After the first failing case the loop stops, since later cases would start from a window
    // left in an unknown state.
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
}

// The mark set or cleared behind the window's back: selecting the item flips the mark only, the
// next selection switches.
TEST_F(WindowStates, FullScreenMarkOutOfStepWithThePanelOnlyFlipsTheMark) {
  if (!AppHasWindowManager()) GTEST_SKIP() << "no window manager: full screen needs one";
  QAction* item = Action("PMFullScreen");
  QWidget* client = window->centralWidget();
  WaitForSteadyGeometry();
  const QRect panelNormal = panel->geometry();

  // Mark on, panel in place.
  item->setChecked(true);
  // trigger() on a checkable action flips the check first. The window's handler therefore sees the
  // mark off while the window is not in full screen, and, as the following checks show, only the
  // mark moves: set on, then flipped back to off.
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  // The pump gives the window time to change its state, if it were going to, before the state is
  // checked.
  Pump(300);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_EQ(panel->geometry(), panelNormal);
  EXPECT_TRUE(Child("btnOpen")->isVisible());
  // In step again: the next selection enters full screen.
  item->trigger();
  // Mark and window now agree, so this trigger switches to full screen.
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(WaitUntil([&] { return window->isFullScreen() && panel->geometry() == client->rect(); }, 5000));

  // Mark off, panel filling the window.
  item->setChecked(false);
  // This is the same out-of-step case, the other way round: the mark was cleared while the window
  // is in full screen, so the trigger only sets the mark again.
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  Pump(300);
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_EQ(panel->geometry(), client->rect());
  EXPECT_FALSE(Child("btnOpen")->isVisible());
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_TRUE(WaitUntil([&] { return !window->isFullScreen() && panel->geometry() == panelNormal; }, 5000));
  EXPECT_TRUE(Child("btnOpen")->isVisible());
}

// The panel and the bar below it keep their distances to the client area's edges when only
// the client area changes (the status bar shows or hides, as it does around full screen).
TEST_F(WindowStates, ControlsFollowTheClientArea) {
  QWidget* client = window->centralWidget();
  auto* open = Child("btnOpen");
  WaitForSteadyGeometry();
  for (const bool statusBar : {false, true, false, true}) {
    SCOPED_TRACE(statusBar ? "status bar shown" : "status bar hidden");
    const int before = client->height();
    window->statusBar()->setVisible(statusBar);
    // The test first waits for the client area's height to change, so that the layout check below
    // cannot pass on the old geometry. The first pass hides the status bar, so the bar must be
    // visible when the window opens.
    ASSERT_TRUE(WaitUntil([&] { return client->height() != before; }, 3000)) << "the client area keeps its size";
    EXPECT_TRUE(WaitUntil(
        [&] {
          // The panel fills the client area except 40 pixels at the bottom, and the Open button's
          // bottom edge sits 9 pixels above the client area's bottom. For a 640x400 client area
          // that is a 640x360 panel and a button bottom at 391.
          return panel->geometry() == QRect(0, 0, client->width(), client->height() - 40) &&
                 open->geometry().bottom() == client->height() - 9;
        },
        3000))
        << "client " << client->width() << "x" << client->height() << ", panel " << panel->width() << "x"
        << panel->height() << ", Open at " << open->y();
  }
}

TEST_F(WindowStates, EscapeOutsideFullScreenDoesNothing) {
  WaitForSteadyGeometry();
  const QRect windowBefore = window->geometry();
  const QRect panelBefore = panel->geometry();
  const Qt::WindowStates stateBefore = window->windowState();
  Child("btnOpen")->setFocus();
  // The catcher reports any dialog Escape might open, for example a question on closing.
  TModalCatcher modal;
  QTest::keyClick(KeyTarget(), Qt::Key_Escape);
  Pump(300);
  EXPECT_FALSE(Action("PMFullScreen")->isChecked());
  EXPECT_EQ(window->windowState(), stateBefore);
  EXPECT_EQ(window->geometry(), windowBefore);
  EXPECT_EQ(panel->geometry(), panelBefore);
  // Escape must not close the window either.
  EXPECT_TRUE(window->isVisible());
  for (const char* name : kBarControls) EXPECT_TRUE(Child(name)->isVisible()) << name;
  EXPECT_TRUE(modal.Seen.isEmpty()) << modal.Seen.join(QStringLiteral(", ")).toStdString();
}

// --- stay on top --------------------------------------------------------------------------------

TEST_F(WindowStates, StayOnTopFollowsThePlayState) {
  if (!AppHasWindowManager()) GTEST_SKIP() << "no window manager: nothing keeps a window above the others";
  QAction* item = Action("PMStayOnTop");
  auto* pause = Child<QPushButton>("btnPause");
  ASSERT_NO_FATAL_FAILURE(OpenPlaying("seek-30s.mp4"));
  EXPECT_TRUE(Normal());

  // Checked while playing: above the others at once.
  item->trigger();
  ASSERT_TRUE(item->isChecked());
  EXPECT_TRUE(WaitUntil([&] { return Topmost(); }, 5000)) << "checked while playing, the window is not topmost";
  // Pause: normal; resume: above again.
  pause->click();
  // Pause takes effect at once on the player. The window's own reaction, which is watched below,
  // comes later.
  ASSERT_TRUE(window->Player().Paused());
  EXPECT_TRUE(WaitUntil([&] { return Normal(); }, 5000)) << "paused, the window is still topmost";
  pause->click();
  ASSERT_FALSE(window->Player().Paused());
  EXPECT_TRUE(WaitUntil([&] { return Topmost(); }, 5000)) << "resumed, the window is not topmost";

  // Unchecked while playing: normal.
  item->trigger();
  ASSERT_FALSE(item->isChecked());
  EXPECT_TRUE(WaitUntil([&] { return Normal(); }, 5000));

  // Checked while paused: normal until playback resumes.
  // (the pause has reached the window before the item is checked)
  const qsizetype pauses = StateLines(QStringLiteral("Pause"));
  pause->click();
  ASSERT_TRUE(window->Player().Paused());
  // A new "Pause" line in the log shows the window has handled the pause. Checking the item only
  // after that line appears makes it a check made while paused.
  ASSERT_TRUE(WaitUntil([&] { return StateLines(QStringLiteral("Pause")) > pauses; }, 5000));
  item->trigger();
  ASSERT_TRUE(item->isChecked());
  // Half a second gives a wrongly raised window time to become topmost before the check.
  Pump(500);
  EXPECT_TRUE(Normal()) << "checked while paused, the window became topmost";
  pause->click();
  EXPECT_TRUE(WaitUntil([&] { return Topmost(); }, 5000)) << "resumed, the window is not topmost";

  // A step is a pause.
  Child<QPushButton>("btnStep")->click();
  EXPECT_TRUE(WaitUntil([&] { return Normal(); }, 5000)) << "stepping, the window is still topmost";
}

// --- capture ------------------------------------------------------------------------------------

class Capture : public WindowStates {
 protected:
  void SetUp() override {
    WindowStates::SetUp();
    // If the base SetUp skipped the test, it returns before the data path is swapped.
    if (IsSkipped()) return;
    ASSERT_TRUE(root.isValid());
    // The path ends in a slash, so folder + name joins into a full path.
    folder = root.path() + QStringLiteral("/data/Tarnwick/MediaPlayer/");
    // Capture writes under app::AppDataPath. The real value is kept here and restored in TearDown,
    // so other tests see it unchanged.
    savedPath = app::AppDataPath;
    app::AppDataPath = folder.toStdString();
  }
  void TearDown() override {
    app::AppDataPath = savedPath;
    WindowStates::TearDown();
  }
  // Hidden and system entries count too, so any file the capture writes is seen.
  QStringList Files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

  QTemporaryDir root;
  QString folder;
  std::string savedPath;
};

TEST_F(Capture, WritesThePictureAsABitmapNamedByTheTime) {
  ASSERT_NO_FATAL_FAILURE(OpenPaused("colors.mp4"));
  ASSERT_TRUE(WaitForRedPicture(panel));
  // The capture folder must not exist yet, so the capture itself has to create it.
  ASSERT_FALSE(QFileInfo::exists(folder));

  const QDateTime before = QDateTime::currentDateTime();
  Child<QPushButton>("btnCapture")->click();
  const QDateTime after = QDateTime::currentDateTime();

  const QStringList files = Files();
  ASSERT_EQ(files.size(), 1) << files.join(QStringLiteral(", ")).toStdString();
  const QString name = files.constFirst();
  static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}\\.bmp$"));
  EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
  // chopped(4) drops ".bmp". What remains must parse in the same year-to-second format the pattern
  // above checks.
  const QDateTime stamp = QDateTime::fromString(name.chopped(4), QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
  ASSERT_TRUE(stamp.isValid()) << name.toStdString();
  // The stamp has whole-second resolution, so the window from before to after, compared in
  // seconds, has no margin to spare.
  EXPECT_GE(stamp.toSecsSinceEpoch(), before.toSecsSinceEpoch());
  EXPECT_LE(stamp.toSecsSinceEpoch(), after.toSecsSinceEpoch());

  QFile file(folder + name);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // "BM" are the first two bytes of every BMP file.
  EXPECT_EQ(file.read(2), QByteArray("BM"));
  file.close();
  const QImage picture(folder + name, "BMP");
  ASSERT_FALSE(picture.isNull());
  // The capture is 160x120 whatever size the panel has.
  EXPECT_EQ(picture.size(), QSize(160, 120));
  const QColor captured = MeanCentreColour(picture);
  const QColor shown = MeanCentreColour(GrabWidget(panel));
  EXPECT_TRUE(IsRed(captured)) << Describe(captured).toStdString();
  // The sum of the three channel differences must stay under 60. For example, captured rgb(230,
  // 20, 20) against shown rgb(210, 30, 25) differs by 35.
  EXPECT_LT(std::abs(captured.red() - shown.red()) + std::abs(captured.green() - shown.green()) +
                std::abs(captured.blue() - shown.blue()),
            60)
      << "captured " << Describe(captured).toStdString() << ", shown " << Describe(shown).toStdString();
  // Flat everywhere, not only in the middle.
  for (const QPoint p : {QPoint(1, 1), QPoint(158, 1), QPoint(1, 118), QPoint(158, 118)})
    EXPECT_TRUE(IsRed(picture.pixelColor(p))) << p.x() << "," << p.y() << ": "
                                               << Describe(picture.pixelColor(p)).toStdString();
}

// A clip stored on its side (a display matrix turning it a quarter clockwise) is captured as it
// is shown, upright: tall, with the box of the stored top left corner at the top right.
TEST_F(Capture, ATurnedClipIsCapturedUpright) {
  ASSERT_NO_FATAL_FAILURE(OpenPaused("turned-90.mp4"));
  ASSERT_TRUE(WaitUntil([&] { return window->Player().FrameWidth() > 0; }, 10000)) << window->LogText().toStdString();
  Pump(200);
  Child<QPushButton>("btnCapture")->click();
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 1) << files.join(QStringLiteral(", ")).toStdString();
  const QImage picture(folder + files.constFirst(), "BMP");
  ASSERT_FALSE(picture.isNull());
  // The turned clip is captured 90 wide and 160 tall.
  EXPECT_EQ(picture.size(), QSize(90, 160));
  // Any other size would make the fixed pixel positions below meaningless, and some could be
  // outside the image.
  if (picture.size() != QSize(90, 160)) return;
  // (80, 10) is near the top right, where the stored top-left box must land. The other three
  // corners must not be red.
  EXPECT_TRUE(IsRed(picture.pixelColor(80, 10))) << Describe(picture.pixelColor(80, 10)).toStdString();
  for (const QPoint p : {QPoint(9, 10), QPoint(9, 150), QPoint(80, 150)})
    EXPECT_FALSE(IsRed(picture.pixelColor(p))) << p.x() << "," << p.y();
}

// Quick captures each keep a picture of their own: those of one second are numbered after the
// first ("-2", "-3", ...), whichever second the clicks fall into.
TEST_F(Capture, QuickCapturesEachKeepAFileOfTheirOwn) {
  ASSERT_NO_FATAL_FAILURE(OpenPaused("colors.mp4"));
  ASSERT_TRUE(WaitForRedPicture(panel));
  auto* button = Child<QPushButton>("btnCapture");
  for (int i = 0; i < 4; ++i) {
    // With 150 ms between clicks, four captures take about 450 ms, and they may fall on both sides
    // of a second's boundary.
    if (i > 0) Pump(150);
    button->click();
  }
  const QStringList files = Files();
  ASSERT_EQ(files.size(), 4) << files.join(QStringLiteral(", ")).toStdString();
  static const QRegularExpression pattern(
      QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2})(?:-(\\d+))?\\.bmp$"));
  // The numbers are grouped by second. A name without a suffix counts as number 1.
  QMap<QString, QList<int>> counters;  // of each second, in the order of the names
  for (const QString& name : files) {
    const QRegularExpressionMatch m = pattern.match(name);
    ASSERT_TRUE(m.hasMatch()) << name.toStdString();
    counters[m.captured(1)].append(m.captured(2).isEmpty() ? 1 : m.captured(2).toInt());
    const QImage picture(folder + name, "BMP");
    EXPECT_EQ(picture.size(), QSize(160, 120)) << name.toStdString();
    EXPECT_TRUE(IsRed(MeanCentreColour(picture))) << name.toStdString();
  }
  for (auto second = counters.begin(); second != counters.end(); ++second) {
    QList<int> numbers = second.value();
    std::sort(numbers.begin(), numbers.end());
    // After sorting, each second's numbers must run 1, 2, ... without gaps. Two captures in one
    // second and two in the next give [1, 2] and [1, 2].
    for (int i = 0; i < numbers.size(); ++i)
      EXPECT_EQ(numbers[i], i + 1) << second.key().toStdString() << " has no capture " << i + 1;
  }
}

// A file of the capture's name is never written over, whoever made it.
TEST_F(Capture, AnExistingFileOfTheNameStaysAsItWas) {
  ASSERT_NO_FATAL_FAILURE(OpenPaused("colors.mp4"));
  ASSERT_TRUE(WaitForRedPicture(panel));
  ASSERT_TRUE(QDir().mkpath(folder));
  // Files of this second and the next few: the click falls into one of them.
  const QDateTime now = QDateTime::currentDateTime();
  QStringList taken;
  // Three files are made, for this second and the next two, so the click falls on a name that is
  // already taken.
  for (int s = 0; s < 3; ++s) {
    taken.append(now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")));
    QFile file(folder + taken.constLast() + QStringLiteral(".bmp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a capture");
  }
  Child<QPushButton>("btnCapture")->click();
  for (const QString& stem : taken) {
    QFile file(folder + stem + QStringLiteral(".bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << stem.toStdString();
    // Each existing file still holds its own bytes.
    EXPECT_EQ(file.readAll(), QByteArray("not a capture")) << stem.toStdString();
  }
  const QStringList files = Files();
  ASSERT_EQ(files.size(), taken.size() + 1) << files.join(QStringLiteral(", ")).toStdString();
  QStringList added;
  for (const QString& name : files)
    if (!taken.contains(name.chopped(4))) added.append(name);
  ASSERT_EQ(added.size(), 1) << files.join(QStringLiteral(", ")).toStdString();
  // The one new file has the suffix -2. chopped(6) removes "-2.bmp" and must leave one of the
  // taken stems.
  EXPECT_TRUE(added.constFirst().endsWith(QStringLiteral("-2.bmp"))) << added.constFirst().toStdString();
  EXPECT_TRUE(taken.contains(added.constFirst().chopped(6))) << added.constFirst().toStdString();
  EXPECT_TRUE(IsRed(MeanCentreColour(QImage(folder + added.constFirst(), "BMP"))));
}

TEST_F(Capture, WithoutAPictureWritesNothing) {
  auto* button = Child<QPushButton>("btnCapture");
  TModalCatcher modal;
  // Nothing opened yet.
  button->click();
  Pump(100);
  // With nothing opened there is no picture, and no file is written.
  EXPECT_TRUE(Files().isEmpty()) << Files().join(QStringLiteral(", ")).toStdString();
  // Sound only.
  ASSERT_TRUE(window->OpenFile(QString::fromStdString(MediaFile("tone.wav")))) << window->LogText().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return window->Player().CurrentPTS() > 100000; }, 10000));
  button->click();
  Pump(100);
  // A sound-only file has no picture either. Neither click writes a file or shows a dialog.
  EXPECT_TRUE(Files().isEmpty()) << Files().join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(modal.Seen.isEmpty()) << modal.Seen.join(QStringLiteral(", ")).toStdString();
}

// --- keys ---------------------------------------------------------------------------------------

// Keys go to the focused Open button; the window handles them first.
TEST_F(WindowStates, KeysControlThePlayback) {
  ASSERT_NO_FATAL_FAILURE(OpenPlaying("seek-30s.mp4"));
  auto* open = Child<QPushButton>("btnOpen");
  auto* pause = Child<QPushButton>("btnPause");
  open->setFocus();
  TRUDuzivu& player = window->Player();
  TModalCatcher modal;

  // Space pauses and resumes (and does not press the Open button).
  QTest::keyClick(open, Qt::Key_Space);
  // The pause is seen right after the key, and the button reads "Play".
  EXPECT_TRUE(player.Paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Play"));
  QTest::keyClick(open, Qt::Key_Space);
  EXPECT_FALSE(player.Paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
  Pump(200);
  EXPECT_TRUE(modal.Seen.isEmpty()) << "Space opened " << modal.Seen.join(QStringLiteral(", ")).toStdString();

  // Right and Left: 10 s on and back.
  const int64_t start = player.CurrentPTS();
  QTest::keyClick(open, Qt::Key_Right);
  // Right must move about 10 s: at least 9 s (9000000 µs) and less than 13 s, which leaves room
  // for the time spent playing and seeking.
  EXPECT_TRUE(WaitUntil([&] { return player.CurrentPTS() >= start + 9000000; }, 10000))
      << "from " << start << " to " << player.CurrentPTS();
  const int64_t ahead = player.CurrentPTS();
  EXPECT_LT(ahead, start + 13000000);
  QTest::keyClick(open, Qt::Key_Left);
  // Left must go back at least 8 s and at most 11 s from where Right landed.
  EXPECT_TRUE(WaitUntil([&] { return player.CurrentPTS() <= ahead - 8000000; }, 10000))
      << "from " << ahead << " to " << player.CurrentPTS();
  EXPECT_GE(player.CurrentPTS(), ahead - 11000000);

  // M mutes and unmutes.
  QTest::keyClick(open, Qt::Key_M);
  EXPECT_TRUE(Action("PMMute")->isChecked());
  EXPECT_TRUE(player.Mute());
  QTest::keyClick(open, Qt::Key_M);
  EXPECT_FALSE(Action("PMMute")->isChecked());
  EXPECT_FALSE(player.Mute());

  // S steps: paused, one picture (0.1 s) on per press.
  QTest::keyClick(open, Qt::Key_S);
  // The first S pauses. The pump lets that step settle before the next press is measured.
  EXPECT_TRUE(WaitUntil([&] { return player.Paused(); }, 5000));
  Pump(300);
  const int64_t stepped = player.CurrentPTS();
  QTest::keyClick(open, Qt::Key_S);
  EXPECT_TRUE(WaitUntil([&] { return player.CurrentPTS() > stepped; }, 5000));
  // One press moves one picture, 0.1 s, and the limit of 150000 µs leaves a margin.
  EXPECT_LE(player.CurrentPTS(), stepped + 150000);
  EXPECT_TRUE(player.Paused());

  // Ctrl+O shows the file dialog; cancelling it changes nothing.
  ASSERT_TRUE(modal.Seen.isEmpty()) << modal.Seen.join(QStringLiteral(", ")).toStdString();
  const int64_t before = player.CurrentPTS();
  QTest::keyClick(open, Qt::Key_O, Qt::ControlModifier);
  // By the time keyClick returns, the catcher has already rejected the dialog, because the
  // dialog's exec() loop served its timer.
  ASSERT_EQ(modal.Seen.size(), 1);
  EXPECT_EQ(modal.Seen.constFirst(), QStringLiteral("QFileDialog/OpenDialog1"));
  Pump(200);
  EXPECT_EQ(player.CurrentPTS(), before);
  // The title still names the file that was playing, so the cancel opened nothing.
  EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("seek-30s.mp4"))) << window->windowTitle().toStdString();
}

// --- the media libraries ------------------------------------------------------------------------

TEST_F(WindowStates, MediaLibrariesComeFromTheSystemWithoutALibAVFolder) {
  const std::string folder = platform::ProgramFolder();
  // The program folder is joined with "LibAV" without a separator, so it ends in one.
  ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "LibAV")))
      << "this test needs a program folder without LibAV";
  EXPECT_FALSE(window->Player().AVLibLoaded()) << "loaded before the first Open";
  ASSERT_NO_FATAL_FAILURE(OpenPlaying("av.mkv"));
  EXPECT_TRUE(window->Player().AVLibLoaded());
  const std::string codec = FFLoader().LoadedPath(avCodec);
  EXPECT_FALSE(codec.empty());
  // rfind(folder, 0) is 0 only when the path starts with the program folder. The codec must have
  // been loaded from somewhere else.
  EXPECT_NE(codec.rfind(folder, 0), 0u) << codec;
}

// A library that cannot be loaded: the reason goes to the log, no dialog shows, and the next
// Open tries again.
TEST_F(WindowStates, FailedLibraryLoadIsLoggedAndTheNextOpenTriesAgain) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString broken = dir.path() + QStringLiteral("/libavformat-broken.so");
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a shared library\n");
  }
  // The default name is kept so that it can be restored before the last Open.
  const std::string defaultName = FFLoader().GetLibraryName(avFormat);
  FFLoader().SetLibraryName(avFormat, broken.toStdString());
  TModalCatcher modal;
  const QString file = QString::fromStdString(MediaFile("av.mkv"));

  // The failed load makes OpenFile return false right away.
  EXPECT_FALSE(window->OpenFile(file));
  EXPECT_FALSE(window->Player().AVLibLoaded());
  const QString failure = QStringLiteral("Load library ") + broken;
  // One failing Open logs exactly one line naming the broken library.
  EXPECT_EQ(window->LogText().count(failure), 1) << window->LogText().toStdString();
  // Still failing: tried again, logged again.
  EXPECT_FALSE(window->OpenFile(file));
  // A second line after the second Open shows the failure is not remembered, and each Open tries
  // to load the library again.
  EXPECT_EQ(window->LogText().count(failure), 2) << window->LogText().toStdString();

  FFLoader().SetLibraryName(avFormat, defaultName);
  EXPECT_TRUE(window->OpenFile(file)) << window->LogText().toStdString();
  EXPECT_TRUE(window->Player().AVLibLoaded());
  // With the real library back, the same file plays.
  EXPECT_TRUE(WaitUntil([&] { return window->Player().CurrentPTS() > 100000; }, 10000));
  Pump(100);
  EXPECT_TRUE(modal.Seen.isEmpty()) << modal.Seen.join(QStringLiteral(", ")).toStdString();
}

// --- closing ------------------------------------------------------------------------------------

TEST_F(WindowStates, ClosingWhilePlayingDetachesTheEventsAndEndsThePlayback) {
  ASSERT_NO_FATAL_FAILURE(OpenPlaying("seek-30s.mp4"));
  auto* position = Child<QLabel>("lblCurrentPTS");
  ASSERT_TRUE(WaitUntil([&] { return position->text().contains(QLatin1Char('/')); }, 5000));

  // Exit hides the window, but the object lives until window.reset() below.
  Action("PMExit")->trigger();
  EXPECT_FALSE(window->isVisible());
  // A snapshot of the log and of the position label as they were when the window closed.
  const QString log = window->LogText();
  const QString shown = position->text();
  const int64_t closedAt = window->Player().CurrentPTS();
  // The playback goes on until the window goes, but the window hears nothing of it.
  window->Player().Pause();
  window->Player().Resume();
  // Playing another 0.3 s gives the position label time to move, if it were still being updated.
  EXPECT_TRUE(WaitUntil([&] { return window->Player().CurrentPTS() > closedAt + 300000; }, 5000));
  EXPECT_EQ(window->LogText().toStdString(), log.toStdString());
  EXPECT_EQ(position->text().toStdString(), shown.toStdString());

  QElapsedTimer timer;
  timer.start();
  window.reset();
  // The window and its player must be destroyed within 5 s while the file is playing.
  EXPECT_LT(timer.elapsed(), 5000) << "destroying the window took " << timer.elapsed() << " ms";
  // The pump lets events still queued after the window is destroyed run inside this test.
  Pump(200);
}

}  // namespace
}  // namespace tw::test
