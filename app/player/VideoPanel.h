// The panel the video is drawn into: a native X11 window of its own that SDL draws on. Qt only
// paints it black (when nothing plays, or after a stop) and reports its mouse input, its size
// and its repaints to the window that owns it.
#pragma once
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace tw::app {

class TVideoPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TVideoPanel(QWidget* AParent);

  // Set by the owner: the panel's size in device pixels changed; the panel was repainted. Both
  // are reported once what Qt drew into the panel and its size have reached the X server, so
  // that the owner's player draws over them, not under them.
  std::function<void(int32_t AWidth, int32_t AHeight)> OnResized;
  std::function<void()> OnExposed;
  // Mouse input in panel coordinates (device pixels).
  std::function<void(Qt::MouseButton AButton, int32_t AX, int32_t AY)> OnMouseDown;
  std::function<void(Qt::MouseButtons AButtons, Qt::KeyboardModifiers AModifiers, int32_t AX, int32_t AY)>
      OnMouseMove;
  std::function<void(Qt::MouseButton AButton, int32_t AX, int32_t AY)> OnMouseUp;
  std::function<void()> OnDblClick;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;
  // The panel's own X window is exposed (a menu or window over it went away): Qt restores what
  // it painted from its backing store without a paint event, so the player hears of it here.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 public:
  // Reports the size (even when unchanged) and a repaint again: after a change of the window's
  // state the window manager may resize the window more than once, and a paused picture is only
  // drawn again when asked.
  void RefreshScreen();

 private:
  QPoint DevicePoint(const QPointF& APos) const;
  QSize DeviceSize() const;
  // Reports the size and the repaint after the X server has caught up with Qt.
  void ScheduleScreenUpdate();
  void UpdateScreen();

  QTimer FScreenUpdate;
  QSize FReportedSize;
  bool FUpdating = false;
  bool FUpdateAgain = false;
  QPointer<QWindow> FWatchedWindow;
};

}  // namespace tw::app
