// The main window with its real player, shown on the tests' display: what the tests of its
// commands, its event handlers and its control box share. A test opens files through the window,
// presses its buttons, triggers its menu items by name and looks at the video panel through
// screenshots (what SDL drew into the panel's own X window).
#pragma once
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QUrl>
#include <QMimeData>
#include <QDropEvent>
#include <QDragEnterEvent>
#include <QDir>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AppTestSupport.h"
#include "AppXWindows.h"
#include "FFPlay/Player.h"
#include "player/History.h"
#include "player/PlayerFrm.h"
#include "player/TrackBar.h"
#include "player/VideoPanel.h"

namespace tw::test {

// Mean luma (0..255, from RGB) of AArea of AImage; -1 for an empty area.
inline double MeanLuma(const QImage& AImage, const QRect& AArea) {
  const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
  const QRect area = AArea.intersected(img.rect());
  if (area.isEmpty()) return -1;
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) sum += qGray(img.pixel(x, y));
  return sum / (static_cast<double>(area.width()) * area.height());
}

// The bounding box of the pixels brighter than AThreshold: where the picture is, when it is
// lighter than the black around it.
inline QRect LitArea(const QImage& AImage, int AThreshold = 40) {
  const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
  int left = img.width(), top = img.height(), right = -1, bottom = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) > AThreshold) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return {};
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Where part APart (groove, handle) of the horizontal slider ABar is now, in its coordinates.
inline QRect SliderPart(const QSlider* ABar, QStyle::SubControl APart) {
  QStyleOptionSlider opt;
  opt.initFrom(ABar);
  opt.orientation = ABar->orientation();
  opt.maximum = ABar->maximum();
  opt.minimum = ABar->minimum();
  opt.sliderPosition = ABar->sliderPosition();
  opt.sliderValue = ABar->value();
  opt.tickPosition = ABar->tickPosition();
  opt.tickInterval = ABar->tickInterval();
  opt.subControls = QStyle::SC_All;
  return ABar->style()->subControlRect(QStyle::CC_Slider, &opt, APart, ABar);
}

// Drops the local files APaths on the window, as a file manager does: the drag enters the
// window, which takes it, and is let go there.
inline void Drop(QWidget* AWindow, const std::vector<QString>& APaths) {
  QList<QUrl> urls;
  for (const QString& path : APaths) urls << QUrl::fromLocalFile(path);
  QMimeData mime;
  mime.setUrls(urls);
  const QPoint where(AWindow->width() / 2, AWindow->height() / 2);
  QDragEnterEvent enter(where, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(AWindow, &enter);
  ASSERT_TRUE(enter.isAccepted()) << "the window refuses the drag";
  QDropEvent drop(QPointF(where), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(AWindow, &drop);
  EXPECT_TRUE(drop.isAccepted());
}

class PlayerWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    TW_REQUIRE_DISPLAY();
    // Each test's window starts without memories of the ones before.
    QDir(QString::fromStdString(app::StateFolder())).removeRecursively();
    Window = std::make_unique<app::TfrmPlayer>();
    // A window mapped while the window manager is still starting up can stay unmapped for good;
    // mapped again, it appears.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      Window->show();
      shown = QTest::qWaitForWindowExposed(Window.get(), 2000);
      if (!shown) Window->hide();
    }
    ASSERT_TRUE(shown);
  }

  void TearDown() override { Window.reset(); }

  template <typename T>
  T* Child(const char* AName) const {
    T* child = Window->findChild<T*>(QString::fromLatin1(AName));
    EXPECT_NE(child, nullptr) << AName;
    return child;
  }
  QAction* Action(const char* AName) const { return Child<QAction>(AName); }
  QPushButton* Button(const char* AName) const { return Child<QPushButton>(AName); }
  QComboBox* Combo(const char* AName) const { return Child<QComboBox>(AName); }
  app::TTrackBar* TrackBar() const { return Child<app::TTrackBar>("TrackBar1"); }
  TRUDuzivu& Player() const { return Window->Player(); }
  QImage Panel() const { return GrabWidget(Window->VideoPanel()); }
  double Seconds() const { return static_cast<double>(Player().CurrentPTS()) / 1e6; }

  // Opens AName of the test media through the window and waits until it plays: the file-open
  // event has come (its duration line is in the log) and the position has moved past ASeconds.
  void OpenAndPlay(const std::string& AName, double ASeconds = 0.1) { OpenPathAndPlay(MediaFile(AName), ASeconds); }
  // The same for the file at APath.
  void OpenPathAndPlay(const std::string& APath, double ASeconds = 0.1) {
    const qsizetype logLength = Window->LogText().size();
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(APath))) << Window->LogText().toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] { return Window->LogText().indexOf(QLatin1String("\nduration: "), logLength - 1) >= 0 && Seconds() > ASeconds; },
        10000))
        << APath << " does not play; log:\n" << Window->LogText().toStdString();
  }

  // Waits until the panel's screenshot satisfies APredicate; the last screenshot in ALast.
  bool WaitForPanel(const std::function<bool(const QImage&)>& APredicate, QImage& ALast, int ATimeoutMs = 5000) {
    return WaitUntil(
        [&] {
          ALast = Panel();
          return !ALast.isNull() && APredicate(ALast);
        },
        ATimeoutMs);
  }

  bool LogHasLine(const QString& ALine) const { return Window->LogText().split(QLatin1Char('\n')).contains(ALine); }

  // Opens the control box with the "Control" button, lets AChange work on it while it is shown
  // (modal), then closes it. False when the box did not show. Returns once the box is off the
  // screen and the panel has drawn over where it stood: a screenshot taken before that shows the
  // box's own pixels in the panel.
  bool UseControlBox(const std::function<void(QDialog& ABox)>& AChange) {
    bool used = false;
    unsigned long boxWindow = 0;
    QTimer poll;
    QDeadlineTimer deadline(10000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (box && box->objectName() == QLatin1String("frmControlBox") && box->isVisible()) {
        poll.stop();
        used = true;
        boxWindow = box->winId();
        AChange(*box);
        box->close();
      } else if (deadline.hasExpired()) {
        poll.stop();
        if (box) box->close();
      }
    });
    poll.start(10);
    Button("tbnControlBox")->click();  // returns when the box has closed
    poll.stop();
    if (used) {
      // Where the box stood, the panel keeps the box's pixels until its expose event has gone
      // through the event loop and the player has drawn again: a picture or two more (none come
      // while paused; the wait then ends on its own).
      EXPECT_TRUE(WaitUntil([&] { return !TopLevelViewable(boxWindow); }, 5000)) << "the control box stays on screen";
      const int64_t shown = Player().LastShownPicture().Count;
      WaitUntil([&] { return Player().LastShownPicture().Count >= shown + 2; }, 300);
    }
    return used;
  }

  // The control box's controls.
  template <typename T>
  static T* BoxChild(QDialog& ABox, const char* AName) {
    T* child = ABox.findChild<T*>(QString::fromLatin1(AName));
    EXPECT_NE(child, nullptr) << AName;
    return child;
  }
  // Chooses item AIndex of a combo box as the user does (the lists react to `activated`).
  static void Choose(QComboBox* ACombo, int AIndex) {
    ACombo->setCurrentIndex(AIndex);
    emit ACombo->activated(AIndex);
  }

  std::unique_ptr<app::TfrmPlayer> Window;
};

}  // namespace tw::test
