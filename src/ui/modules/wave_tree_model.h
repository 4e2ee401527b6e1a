#pragma once
// The content of the wave radio device list: the nodes under "Root board"
// (held as the items of the list's tree widget), their kinds, the level rules
// for adding and moving nodes, the conversion to and from the device list
// the device keeps (WaveTree), and the change flag. It handles no input and
// draws nothing; the view (TWaveDeviceTree) and the page act through it.
//
// Levels: the root is 0, its children 1; a device may sit at levels 1..4, a
// repeater at 1..3, so a device is reached through at most 3 repeaters.
#include <QIcon>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/wave/wave_list.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tarn::ui {

// A node's image: the root board (kWaveRootImage), a device or a repeater
// (the WaveKind's number).
constexpr int kWaveRootImage = 2;
QIcon WaveKindImage(int kind);

class WaveTreeModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDeepestLevel = 4;

  // Keeps the nodes as the items of tree.
  explicit WaveTreeModel(QTreeWidget* tree, QObject* parent = nullptr);

  QTreeWidgetItem* root() const;
  static int Level(const QTreeWidgetItem* item);
  // Nodes in the tree, the root included.
  int nodeCount() const;

  // The change flag: 1 after any change, 0 after the page is opened or the
  // device confirmed an upload.
  int changeFlag() const { return flag_; }
  void clearChangeFlag();
  // The tree holds changes no upload took (clearing the flag leaves this).
  bool unsent() const { return unsent_; }
  // Changes so far; an upload started at edits() that the device confirmed
  // clears the flag only if nothing changed meanwhile.
  uint64_t edits() const { return edits_; }
  void uploaded(uint64_t editsAtStart);
  // The tree is the device's list (a download).
  void downloaded(const WaveTree& tree);
  // Counts a change of the tree.
  void markEdited();

  // Removes every node and adds the root; the flag is set.
  void reset();
  // Shows a tree (a download or an import): every node with children is a
  // repeater, the first device is selected, all expanded; the flag is set.
  void show(const WaveTree& tree);
  // The tree as the list of radio devices. Nothing, with why and the node
  // selected, when an address is not 12 hexadecimal digits.
  std::optional<WaveTree> current(QString& why);

  // Whether something may be dropped over target at all (its level is at
  // most 3).
  static bool IsDropTarget(const QTreeWidgetItem* target);
  // A new node of this kind under target: a device onto levels 0..3, a
  // repeater onto levels 0..2.
  bool canAddNew(const QTreeWidgetItem* target, WaveKind kind, QString* why = nullptr) const;
  // Adds it with an empty address; null when refused.
  QTreeWidgetItem* addNew(QTreeWidgetItem* target, WaveKind kind);
  // The selected nodes that move (or go) with their subtrees: not the root,
  // nor a node whose ancestor is selected too.
  std::vector<QTreeWidgetItem*> selectedNodes() const;
  // Whether the selected nodes (with their subtrees) may become children of
  // target: none of them the root or above target, no node deeper than level
  // 4, no repeater deeper than level 3.
  bool canMoveSelection(const QTreeWidgetItem* target, QString* why = nullptr) const;
  // Moves them, last selected first, each to the end of target's children.
  bool moveSelection(QTreeWidgetItem* target);
  // Deletes the selected nodes with their subtrees.
  void removeSelected();

  // An address as typed: upper case, only 0-9 and A-F, at most 12 digits.
  static QString AddressText(const QString& typed);

 signals:
  // Something the update pass shows has changed (the tree or the flag).
  void changed();

 private:
  QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const QString& text, int kind);
  void addChildren(QTreeWidgetItem* parent, const std::vector<WaveNode>& nodes);
  void setKind(QTreeWidgetItem* item, int kind);

  QTreeWidget* tree_;
  int flag_ = 0;
  uint64_t edits_ = 0;  // changes since the list was made
  bool unsent_ = false;
  bool filling_ = false;
};

}  // namespace tarn::ui
