/*
 * Shows the window's play queue in a dock list and turns the user's actions on it into signals.
 * Each row keeps its entry's Id, so every signal carries Ids, never row numbers. Show rebuilds the
 * list from the queue, and FFilling marks that time so the rebuild is not taken for a drag by the
 * user. Double click or Enter asks to play an entry, Delete asks to remove the selected ones, and
 * a finished drag reports the whole new order.
 */
#include "player/QueuePanel.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QTimer>

#include "player/FileNames.h"
#include "player/PlayQueue.h"

namespace tw::app {

namespace {

// The role under which each row keeps its queue entry's Id.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

TQueuePanel::TQueuePanel(QWidget* AParent) : QDockWidget(QStringLiteral("Play Queue"), AParent) {
  setObjectName(QStringLiteral("QueuePanel"));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lstQueue"));
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FList->setDragDropMode(QAbstractItemView::InternalMove);
  FList->setDefaultDropAction(Qt::MoveAction);
  FList->installEventFilter(this);
  setWidget(FList);
  connect(FList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* AItem) { emit PlayRequested(AItem->data(kIdRole).toULongLong()); });
  // A drag ends in a move of rows: the queue takes the list's order once the move is done.
  connect(FList->model(), &QAbstractItemModel::rowsMoved, this, [this] {
    // Rows filled in by Show are not a drag by the user, so no new order is reported.
    if (FFilling) return;
    QTimer::singleShot(0, this, [this] {
      std::vector<quint64> ids;
      for (int i = 0; i < FList->count(); ++i) ids.push_back(FList->item(i)->data(kIdRole).toULongLong());
      emit Reordered(ids);
    });
  });
}

void TQueuePanel::Show(const TPlayQueue& AQueue) {
  FFilling = true;
  std::vector<quint64> selected;
  // The selection is kept by Id because clear() drops the items. With Ids 7 and 9 selected and 7
  // gone from the queue, only 9 is selected again.
  for (const QListWidgetItem* item : FList->selectedItems()) selected.push_back(item->data(kIdRole).toULongLong());
  FList->clear();
  const auto& entries = AQueue.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    auto* item = new QListWidgetItem(ShownName(entries[i].Name), FList);
    item->setData(kIdRole, static_cast<quint64>(entries[i].Id));
    item->setToolTip(QFile::decodeName(QByteArray::fromStdString(entries[i].Name)));
    QFont font = item->font();
    // Only the row whose index equals AQueue.Current() is bold.
    font.setBold(static_cast<int>(i) == AQueue.Current());
    item->setFont(font);
    for (quint64 id : selected)
      if (id == entries[i].Id) item->setSelected(true);
  }
  FFilling = false;
}

bool TQueuePanel::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == FList && AEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(AEvent);
    if (key->key() == Qt::Key_Delete) {
      std::vector<quint64> ids;
      for (const QListWidgetItem* item : FList->selectedItems()) ids.push_back(item->data(kIdRole).toULongLong());
      if (!ids.empty()) emit RemoveRequested(ids);
      // Delete is taken even with nothing selected, so the list never handles it itself.
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter plays the item that has focus, not the whole selection.
      if (QListWidgetItem* item = FList->currentItem()) emit PlayRequested(item->data(kIdRole).toULongLong());
      return true;
    }
  }
  return QDockWidget::eventFilter(AWatched, AEvent);
}

}  // namespace tw::app
