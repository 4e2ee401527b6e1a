#pragma once
// The directory's tree: place nodes (region, city, street) and device nodes,
// each device node holding its entry and, once used, its link. Kept sorted by text, ignoring case.
// Device nodes can be dragged (several at once) onto a place; every other
// drop is refused.
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "core/link/hello.h"

namespace tarn::net {
class TEthernet;
}

namespace tarn::ui {

class EthernetSession;

class DirectoryItem : public QTreeWidgetItem {
 public:
  enum Kind { Place = QTreeWidgetItem::UserType + 1, Device };
  explicit DirectoryItem(Kind kind) : QTreeWidgetItem(kind) {}
  // A device node takes its link (and the link's session), when it has one,
  // with it, which closes the link's connections.
  ~DirectoryItem() override;

  bool isDevice() const { return type() == Device; }
  bool isPlace() const { return type() == Place; }
  // 0 for a top-level node.
  int level() const;

  bool operator<(const QTreeWidgetItem& other) const override;

  // A device as the directory keeps it: what DeviceList.ini holds and what
  // discovery told. Its link is made the first time the device is used
  // (connected, logged, connected to by address); until then the entry
  // holds no socket and no timer.
  QString ADeviceName;
  QString ARegion;
  QString host;
  quint16 port = 0;
  QString DVersion;  // the version text last read from the device
  // Discovery mark: kDeviceAskFresh after an answer, counted down every 2 s
  // by the directory; the address the device reported.
  int32_t DeviceAsk = 0;
  t_hello_struct hello;

  net::TEthernet* link = nullptr;      // null until the device is used
  EthernetSession* session = nullptr;  // made with the link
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
