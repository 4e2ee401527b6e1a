#pragma once
// The directory window's tree: shows a device directory as place nodes
// (region, city, street) and device nodes, each device node showing its
// entry, and keeps them in step with the directory's signals. Kept sorted
// by text (NaturalCompare). Device nodes can be dragged (several at once)
// onto a place; every other drop is refused.
#include <QFont>
#include <QHash>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>
#include <optional>

#include "core/link/hello.h"


namespace tarn::ui {

class DirectoryEntry;
class DeviceDirectory;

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

  // A place's committed name (a rename in the tree is checked against it).
  static constexpr int kNameRole = Qt::UserRole;

  // Shows this directory and follows it.
  void setDirectory(DeviceDirectory* directory);
  DirectoryItem* itemOf(const DirectoryEntry* entry) const { return items_.value(entry); }
  QList<DirectoryItem*> devices() const;  // in tree order
  // Adds a device entry to the directory, its node under parent (a place,
  // or the top level when null).
  DirectoryItem* addDevice(QTreeWidgetItem* parent, const QString& region, const QString& version, int port,
                           const QString& host, const QString& name);
  DirectoryItem* newPlace(QTreeWidgetItem* parent, const QString& text);
  // The first place node (any level, tree order) with that text, ignoring
  // case.
  DirectoryItem* findPlace(const QString& text) const;
  // Moves a device node under parent and files its entry there.
  void moveDevice(DirectoryItem* device, QTreeWidgetItem* parent);
  // The place a node is filed under: region, city, street.
  static QStringList PlaceOf(const QTreeWidgetItem* item);

  // Colours, fonts and images: a device open (yellow), found by discovery in
  // a local network (blue) or outside (red); places with or without devices.
  void paintNode(DirectoryItem* item);
  void paintAll();
  // Whether a device's reported address is in a local network.
  std::function<bool(const Taddr&)> isLocal;
  // The tree is being filled or painted (item changes are no renames).
  bool filling() const { return filling_; }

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

 private:
  void showDirectory();
  DirectoryItem* deviceNode(DirectoryEntry* entry, QTreeWidgetItem* parent, const QFont& bold);
  // The place node of a path, made where missing.
  QTreeWidgetItem* placeItem(const QStringList& place);
  void paintNode(DirectoryItem* item, const QFont& bold);
  const QFont& boldFont();

  DeviceDirectory* directory_ = nullptr;
  QHash<const DirectoryEntry*, DirectoryItem*> items_;
  bool filling_ = false;
  // While a device is added here: the place node it goes under.
  bool adding_ = false;
  QTreeWidgetItem* addUnder_ = nullptr;
  QFont boldBase_;                  // the tree's font the bold one was made from
  std::optional<QFont> boldFont_;  // device and place nodes are drawn bold
};

}  // namespace tarn::ui
