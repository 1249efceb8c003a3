/*
 * Places a dialog by centring its size on the owner's window or the screen, then clamping the
 * top-left so the window stays within the screen's available area.
 */
#include "player/WindowPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tw::app {

void CentreOnOwner(QWidget* AWindow, QWidget* AOwner) {
  QWidget* owner = AOwner ? AOwner->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  const QPoint centre = owner ? owner->frameGeometry().center() : area.center();
  const QSize size = AWindow->frameGeometry().size().expandedTo(AWindow->size());
  QPoint topLeft(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
  if (area.isValid()) {
    // The std::max keeps the clamp range valid when the window is wider than the area: with left
    // 0, right 1919 and width 2000 the upper bound is max(0, -80) = 0, so the window sits at the
    // left edge.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  }
  AWindow->move(topLeft);
}

}  // namespace tw::app
