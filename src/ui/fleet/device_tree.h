#pragma once
// The directory window's tree: place nodes (region, city, street) and device
// nodes, each showing its entry of the device directory. Kept sorted by
// text (NaturalCompare).
// Device nodes can be dragged (several at once) onto a place; every other
// drop is refused.
#include <QTreeWidget>
#include <QTreeWidgetItem>


namespace tarn::ui {

class DirectoryEntry;

// A node of the directory window's tree: a place, or a device showing its
// directory entry.
class DirectoryItem : public QTreeWidgetItem {
 public:
  enum Kind { Place = QTreeWidgetItem::UserType + 1, Device };
  explicit DirectoryItem(Kind kind, DirectoryEntry* entry = nullptr) : QTreeWidgetItem(kind), entry(entry) {}

  bool isDevice() const { return type() == Device; }
  bool isPlace() const { return type() == Place; }
  // 0 for a top-level node.
  int level() const;

  bool operator<(const QTreeWidgetItem& other) const override;

  DirectoryEntry* const entry;  // a device's entry; null for a place
};

class TDeviceTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TDeviceTree(QWidget* parent = nullptr);

  // The place a drop at pos would land on, or null when it is refused.
  DirectoryItem* dropPlaceAt(const QPoint& pos) const;
  static const char* const kDragFormat;
  // A place name is being edited in the tree.
  bool isEditing() const { return state() == QAbstractItemView::EditingState; }

 signals:
  // Devices were dropped on place: the window moves the selected devices.
  void devicesDropped(tarn::ui::DirectoryItem* place);

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
};

}  // namespace tarn::ui
