// Controls that keep their distances to the sides of their parent they are anchored to, as the
// parent is resized: anchored left and right, a control stretches; right only, it moves.
#pragma once
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace tw::app {

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8, akAll = 15 };

class TAnchors {
 public:
  // ADesignSize: the parent's client size the geometries below were given for.
  explicit TAnchors(QSize ADesignSize) : FDesign(ADesignSize) {}
  // Places AControl at ADesign and keeps it anchored by AAnchors (akLeft | akTop by default).
  void Add(QWidget* AControl, QRect ADesign, unsigned AAnchors = akLeft | akTop);
  // The geometry of a control designed at ADesign in a parent of ASize.
  QRect Place(QRect ADesign, unsigned AAnchors, QSize ASize) const;
  // Moves every control for the parent's new size; AExcept is left alone.
  void Apply(QSize ASize, const QWidget* AExcept = nullptr) const;

 private:
  struct TItem {
    QWidget* Control;
    QRect Design;
    unsigned Anchors;
  };
  QSize FDesign;
  std::vector<TItem> FItems;
};

}  // namespace tw::app
