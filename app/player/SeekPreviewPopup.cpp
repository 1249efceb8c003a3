/*
 * Builds and places the seek bar's hover popup, a tooltip-style window with a picture label
 * stacked over a centred time label. ShowAt stores the anchor and the text, then places, shows and
 * raises the window. SetPicture swaps or hides the picture and places the window again only while
 * it is visible, because the picture changes the window's size. Place sizes the window from its
 * layout, puts its bottom centre on the stored anchor and pushes it back inside that point's
 * screen.
 */
#include "player/SeekPreviewPopup.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace tw::app {

TSeekPreviewPopup::TSeekPreviewPopup(QWidget* AParent)
    : QWidget(AParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("SeekPreviewPopup"));
  // The popup is shown without being activated and gets no mouse events, so the pointer's moves
  // and presses go on to reach the bar underneath.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
  setPalette(QPalette(QColor(32, 32, 32)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  // With a fixed-size constraint the window takes its layout's size hint, so it grows and shrinks
  // with the picture and the text.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  FPictureLabel = new QLabel(this);
  FPictureLabel->setObjectName(QStringLiteral("SeekPreviewPicture"));
  // The picture label stays hidden until SetPicture gets a non-null image, so a new popup shows
  // the time alone.
  FPictureLabel->setVisible(false);
  FTimeLabel = new QLabel(this);
  FTimeLabel->setObjectName(QStringLiteral("SeekPreviewTime"));
  FTimeLabel->setAlignment(Qt::AlignCenter);
  QPalette text = FTimeLabel->palette();
  text.setColor(QPalette::WindowText, Qt::white);
  FTimeLabel->setPalette(text);
  layout->addWidget(FPictureLabel, 0, Qt::AlignHCenter);
  layout->addWidget(FTimeLabel);
}

QString TSeekPreviewPopup::TimeText() const { return FTimeLabel->text(); }

void TSeekPreviewPopup::ShowAt(const QPoint& AGlobalAnchor, const QString& ATime) {
  FAnchor = AGlobalAnchor;
  FTimeLabel->setText(ATime);
  Place();
  if (!isVisible()) show();
  raise();
}

void TSeekPreviewPopup::SetPicture(const QImage& APicture, qint64 AFrameTime) {
  FPicture = APicture;
  // -1 marks "no picture", whatever AFrameTime was passed with a null image.
  FPictureTime = APicture.isNull() ? -1 : AFrameTime;
  if (APicture.isNull()) {
    FPictureLabel->clear();
    FPictureLabel->setVisible(false);
  } else {
    FPictureLabel->setPixmap(QPixmap::fromImage(APicture));
    FPictureLabel->setVisible(true);
  }
  // A hidden popup is not placed here; the next ShowAt places it.
  if (isVisible()) Place();
}

void TSeekPreviewPopup::Place() {
  // Activating the layout before adjustSize makes the label changes just made count in the new
  // size, so the frame is centred with its current width.
  if (layout()) layout()->activate();
  adjustSize();
  QRect frame(QPoint(0, 0), size());
  frame.moveBottom(FAnchor.y());
  // With a 200-pixel-wide popup and the anchor at x = 500, the frame spans x 400 to 599, and its
  // bottom row is the anchor's y.
  frame.moveLeft(FAnchor.x() - frame.width() / 2);
  // On the screen, whole: pushed in from its edges.
  if (const QScreen* screen = QGuiApplication::screenAt(FAnchor)) {
    const QRect area = screen->availableGeometry();
    // The right edge is tested before the left, so a frame wider than the screen area ends flush
    // with the left edge. Only the top is tested vertically because the bottom sits on the anchor.
    // When no screen contains the anchor, the frame is not moved at all.
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
  }
  move(frame.topLeft());
}

}  // namespace tw::app
