// The position bar as a user sees and uses it: drawn whole in the platform's style (groove, tick
// marks, progress, thumb) from the moment a file opens, a click on the groove seeks there at
// once, and the label shows where a dragged thumb would go.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>

#include "PlayerWindowFixture.h"

namespace tw::test {
namespace {

using TrackBarUse = PlayerWindowTest;

struct TBarParts {
  QRect Groove;
  QRect Handle;
};

TBarParts PartsOf(app::TTrackBar* ABar) {
  return {SliderPart(ABar, QStyle::SC_SliderGroove), SliderPart(ABar, QStyle::SC_SliderHandle)};
}

// How many pixels of AArea differ from the bar's background.
int DrawnPixels(const QImage& AImage, const QRect& AArea, QColor ABackground) {
  int drawn = 0;
  const QRect area = AArea.intersected(AImage.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (AImage.pixelColor(x, y) != ABackground) ++drawn;
  return drawn;
}

TEST_F(TrackBarUse, TheWholeBarIsDrawnWithOrWithoutProgress) {
  app::TTrackBar* bar = TrackBar();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.05));
  Button("btnPause")->click();
  const QColor background = bar->palette().color(bar->backgroundRole());
  // The first moments of a long film look like this: no progress to show yet.
  const struct {
    const char* name;
    int selEnd;
    int value;
  } states[] = {{"no progress, thumb at the start", 0, 0},
                {"progress to the middle", bar->maximum() / 2, bar->maximum() / 2},
                {"rewound after the end", 0, 0}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.name);
    bar->SetSelEnd(s.selEnd);
    {
      const QSignalBlocker quiet(bar);
      bar->setValue(s.value);
    }
    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const TBarParts parts = PartsOf(bar);
    // The groove, away from the thumb: its right quarter.
    const QRect grooveEnd(parts.Groove.left() + parts.Groove.width() * 3 / 4, parts.Groove.top(),
                          parts.Groove.width() / 4 - 2, parts.Groove.height());
    EXPECT_GT(DrawnPixels(image, grooveEnd, background), grooveEnd.width()) << "no groove";
    EXPECT_GT(DrawnPixels(image, parts.Handle, background), parts.Handle.width() * parts.Handle.height() / 4)
        << "no thumb";
    // The tick marks below the groove, between the groove and the bar's bottom.
    const QRect below(parts.Groove.left(), parts.Handle.bottom() + 1, parts.Groove.width(),
                      bar->height() - parts.Handle.bottom() - 1);
    if (below.height() > 0) {
      EXPECT_GT(DrawnPixels(image, below, background), 0) << "no tick marks";
    }
  }
}

TEST_F(TrackBarUse, AClickOnTheGrooveSeeksThereAtOnce) {
  app::TTrackBar* bar = TrackBar();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.2));
  const TBarParts parts = PartsOf(bar);
  const QPoint at(parts.Groove.left() + parts.Groove.width() * 3 / 4, parts.Handle.center().y());
  QTest::mousePress(bar, Qt::LeftButton, {}, at);
  // Still pressed: the playback is there already.
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > 5.0; }, 3000)) << "at " << Seconds() << " s";
  EXPECT_LT(Seconds(), 7.5);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
  const double after = Seconds();
  Pump(500);
  EXPECT_GE(Seconds(), after - 0.1) << "letting go seeks again";
}

TEST_F(TrackBarUse, TheLabelShowsWhereADraggedThumbGoes) {
  app::TTrackBar* bar = TrackBar();
  auto* label = Child<QLabel>("lblCurrentPTS");
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.2));
  const TBarParts parts = PartsOf(bar);
  QTest::mousePress(bar, Qt::LeftButton, {}, parts.Handle.center());
  ASSERT_TRUE(bar->isSliderDown());
  const QPoint to(parts.Groove.left() + parts.Groove.width() / 2, parts.Handle.center().y());
  for (int i = 1; i <= 4; ++i) {
    QTest::mouseMove(bar, parts.Handle.center() + (to - parts.Handle.center()) * i / 4);
    Pump(30);
  }
  Pump(300);  // position events come meanwhile
  const double target = 8.0 * bar->sliderPosition() / bar->maximum();
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  EXPECT_TRUE(label->text().startsWith(locale.toString(target, 'f', 2) + QLatin1Char('/')))
      << label->text().toStdString() << " for a target of " << target << " s";
  QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > target - 1.1 && Seconds() < target + 1.0; }, 5000))
      << "at " << Seconds() << " s";
}

}  // namespace
}  // namespace tw::test
