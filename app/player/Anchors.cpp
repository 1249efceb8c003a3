/*
 * Records each control with its design rectangle and anchor flags. Apply recomputes every geometry
 * from the difference between the parent's current size and the design size, never from the
 * control's present geometry, so repeated resizes cannot drift.
 */
#include "player/Anchors.h"

#include <QWidget>

namespace tw::app {

void TAnchors::Add(QWidget* AControl, QRect ADesign, unsigned AAnchors) {
  FItems.push_back({AControl, ADesign, AAnchors});
  AControl->setGeometry(ADesign);
}

QRect TAnchors::Place(QRect ADesign, unsigned AAnchors, QSize ASize) const {
  const int dw = ASize.width() - FDesign.width();
  const int dh = ASize.height() - FDesign.height();
  int left = ADesign.left(), width = ADesign.width(), top = ADesign.top(), height = ADesign.height();
  // Example: design width 400 and new width 500 give a dw of 100. Anchored on both sides, a
  // 200-wide control becomes 300 wide. Anchored right only, a control at left 300 moves to 400.
  // Anchored on neither side, it moves by 50.
  if ((AAnchors & akLeft) && (AAnchors & akRight))
    width += dw;
  else if (AAnchors & akRight)
    left += dw;
  else if (!(AAnchors & akLeft))
    left += dw / 2;
  if ((AAnchors & akTop) && (AAnchors & akBottom))
    height += dh;
  else if (AAnchors & akBottom)
    top += dh;
  else if (!(AAnchors & akTop))
    top += dh / 2;
  // Sizes are clamped at zero when the parent shrinks below the design size.
  return QRect(left, top, std::max(width, 0), std::max(height, 0));
}

void TAnchors::Apply(QSize ASize, const QWidget* AExcept) const {
  for (const auto& item : FItems)
    if (item.Control != AExcept) item.Control->setGeometry(Place(item.Design, item.Anchors, ASize));
}

}  // namespace tw::app
