// The picture in the panel survives whatever covers it for a while: a menu, a dialog, another
// window. When the cover goes, the uncovered part shows the picture again, also while paused, when
// no new picture comes to paint over it.
#include <gtest/gtest.h>

#include <QMenu>
#include <QWidget>

#include "PlayerWindowFixture.h"

namespace tw::test {
namespace {

using WindowExpose = PlayerWindowTest;

TEST_F(WindowExpose, APausedPictureIsWholeAgainOnceUncovered) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.3));
  Button("btnPause")->click();
  ASSERT_TRUE(WaitUntil([&] { return Player().Paused(); }, 3000));
  QImage shot;
  const auto centre = [](const QImage& AImage) {
    return QRect(AImage.width() / 4, AImage.height() / 4, AImage.width() / 2, AImage.height() / 2);
  };
  ASSERT_TRUE(WaitForPanel(
      [&](const QImage& AImage) {
        const double luma = MeanLuma(AImage, centre(AImage));
        return luma > 80 && luma < 140;
      },
      shot))
      << MeanLuma(shot, centre(shot));

  // A menu (a window of its own, as a pop-up is) and a plain top-level window in turn cover the
  // middle of the panel, then go.
  const QRect panel(Window->VideoPanel()->mapToGlobal(QPoint(0, 0)), Window->VideoPanel()->size());
  enum class TCover { Menu, TopLevel };
  for (const TCover kind : {TCover::Menu, TCover::TopLevel}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::unique_ptr<QWidget> cover;
    if (kind == TCover::Menu) {
      auto menu = std::make_unique<QMenu>();
      for (int i = 0; i < 12; ++i) menu->addAction(QStringLiteral("An item that takes some room %1").arg(i));
      menu->popup(panel.center() - QPoint(60, 60));
      cover = std::move(menu);
    } else {
      cover = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
      QPalette white;
      white.setColor(QPalette::Window, Qt::white);
      cover->setPalette(white);
      cover->setAutoFillBackground(true);
      cover->setGeometry(QRect(panel.center() - QPoint(80, 60), QSize(160, 120)));
      cover->show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cover.get(), 3000));
    Pump(300);
    // Where the cover stood over the picture (grey fills the panel's height; bars may be at the
    // sides).
    const QRect covered = QRect(Window->VideoPanel()->mapFromGlobal(cover->geometry().topLeft()), cover->size())
                              .intersected(centre(shot));
    ASSERT_FALSE(covered.isEmpty());
    cover->hide();
    cover.reset();
    // The whole panel is grey again, where the cover stood too.
    EXPECT_TRUE(WaitForPanel(
        [&](const QImage& AImage) {
          const double luma = MeanLuma(AImage, covered);
          return luma > 80 && luma < 140;
        },
        shot, 3000))
        << "where the cover stood the panel shows luma " << MeanLuma(shot, covered);
  }
  EXPECT_TRUE(Player().Paused());
}

}  // namespace
}  // namespace tw::test
