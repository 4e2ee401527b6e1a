#pragma once
// The directory's tree: place nodes (region, city, street) and device nodes,
// each device node holding its link. Kept sorted by text, ignoring case.
// Device nodes can be dragged (several at once) onto a place; every other
// drop is refused.
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace tarn::net {
class TEthernet;
}

namespace tarn::ui {

class EthernetSession;

class DirectoryItem : public QTreeWidgetItem {
 public:
  enum Kind { Place = QTreeWidgetItem::UserType + 1, Device };
  explicit DirectoryItem(Kind kind) : QTreeWidgetItem(kind) {}
  // A device node takes its link (and the link's session) with it, which
  // closes the link's connections.
  ~DirectoryItem() override;

  bool isDevice() const { return type() == Device; }
  bool isPlace() const { return type() == Place; }
  // 0 for a top-level node.
  int level() const;

  bool operator<(const QTreeWidgetItem& other) const override;

  net::TEthernet* link = nullptr;      // device nodes
  EthernetSession* session = nullptr;  // device nodes
  // A device shown for this run only (the demo device): never written to
  // the directory file.
  bool transient = false;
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
