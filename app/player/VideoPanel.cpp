#include "player/VideoPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace tw::app {

TVideoPanel::TVideoPanel(QWidget* AParent) : QWidget(AParent) {
  // A window of its own for SDL, without making the parent native too.
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  FScreenUpdate.setSingleShot(true);
  FScreenUpdate.setInterval(0);
  connect(&FScreenUpdate, &QTimer::timeout, this, [this] { UpdateScreen(); });
}

void TVideoPanel::paintEvent(QPaintEvent* AEvent) {
  QPainter painter(this);
  painter.fillRect(AEvent->rect(), Qt::black);
  painter.end();
  // Whatever played is drawn again over the black once the player hears of it.
  ScheduleScreenUpdate();
}

void TVideoPanel::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  QWindow* window = windowHandle();
  if (window == FWatchedWindow) return;
  if (FWatchedWindow) FWatchedWindow->removeEventFilter(this);
  FWatchedWindow = window;
  if (window) window->installEventFilter(this);
}

bool TVideoPanel::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FWatchedWindow && AEvent->type() == QEvent::Expose) ScheduleScreenUpdate();
  return QWidget::eventFilter(AWatched, AEvent);
}

void TVideoPanel::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  ScheduleScreenUpdate();
}

QSize TVideoPanel::DeviceSize() const {
  const qreal ratio = devicePixelRatioF();
  return QSize(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
}

// The player draws into the panel's X window from a connection of its own, which the X server
// serves independently of Qt's. Told at once, it could draw before Qt's black and before the
// window's new size reach the server: the picture would then be painted over, or cut to the old
// size, and a paused picture would stay that way. So the report waits for the event loop and a
// round trip to the server (QGuiApplication::sync).
void TVideoPanel::ScheduleScreenUpdate() {
  if (FUpdating) {
    FUpdateAgain = true;  // handled by the update running now (sync runs the event loop)
    return;
  }
  FScreenUpdate.start();
}

void TVideoPanel::UpdateScreen() {
  const QPointer<TVideoPanel> alive(this);
  FUpdating = true;
  for (int pass = 0; pass < 3; ++pass) {
    FUpdateAgain = false;
    QGuiApplication::sync();
    if (!alive) return;  // the event loop that ran meanwhile destroyed the panel
    const QSize size = DeviceSize();
    if (size != FReportedSize && size.width() > 0 && size.height() > 0) {
      FReportedSize = size;
      if (OnResized) OnResized(size.width(), size.height());
    }
    if (OnExposed) OnExposed();
    if (!FUpdateAgain) break;
  }
  FUpdating = false;
  // Still changing after a few passes: once more from the event loop.
  if (FUpdateAgain) FScreenUpdate.start();
}

void TVideoPanel::RefreshScreen() {
  FReportedSize = QSize();
  ScheduleScreenUpdate();
}

QPoint TVideoPanel::DevicePoint(const QPointF& APos) const {
  const qreal ratio = devicePixelRatioF();
  return QPoint(static_cast<int>(std::floor(APos.x() * ratio)), static_cast<int>(std::floor(APos.y() * ratio)));
}

void TVideoPanel::mousePressEvent(QMouseEvent* AEvent) {
  const QPoint p = DevicePoint(AEvent->position());
  if (OnMouseDown) OnMouseDown(AEvent->button(), p.x(), p.y());
}

void TVideoPanel::mouseMoveEvent(QMouseEvent* AEvent) {
  const QPoint p = DevicePoint(AEvent->position());
  if (OnMouseMove) OnMouseMove(AEvent->buttons(), AEvent->modifiers(), p.x(), p.y());
}

void TVideoPanel::mouseReleaseEvent(QMouseEvent* AEvent) {
  const QPoint p = DevicePoint(AEvent->position());
  if (OnMouseUp) OnMouseUp(AEvent->button(), p.x(), p.y());
}

void TVideoPanel::mouseDoubleClickEvent(QMouseEvent* AEvent) {
  // The second press of a double click is a press as well.
  mousePressEvent(AEvent);
  if (OnDblClick) OnDblClick();
}

}  // namespace tw::app
