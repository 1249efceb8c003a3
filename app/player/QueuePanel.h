// The play queue as the window shows it: a list beside the picture, one line per entry with the
// playing one in bold. A double click plays an entry, Delete removes the selected ones and a
// drag puts an entry elsewhere; the window's queue does the work and the list shows it again.
#pragma once
#include <QDockWidget>
#include <cstdint>
#include <vector>

class QListWidget;

namespace tw::app {

class TPlayQueue;

class TQueuePanel : public QDockWidget {
  Q_OBJECT
 public:
  explicit TQueuePanel(QWidget* AParent);
  // Shows the entries of AQueue (the names without their folders; addresses whole).
  void Show(const TPlayQueue& AQueue);
  QListWidget* List() const { return FList; }

 signals:
  void PlayRequested(quint64 AId);
  void RemoveRequested(std::vector<quint64> AIds);
  // The user has dragged entries: the queue in the list's new order.
  void Reordered(std::vector<quint64> AIds);

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  QListWidget* FList = nullptr;
  bool FFilling = false;
};

}  // namespace tw::app
