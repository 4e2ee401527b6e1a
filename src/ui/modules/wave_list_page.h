#pragma once
// The wave radio device list on the wave page (TabSheet10): the tree under
// "Root board" of the radio devices a wave card reads and the repeaters each
// one is reached through, built by drag and drop, its addresses edited in
// place, exchanged with CSV and .devlist files, and sent to or read from the
// device over USB with the wave list engines (core/wave/wave_list_transfer.h).
//
// The tree is the page's own: it is not part of the module record. Its
// change flag (1 after any change, 0 after the page is opened or the device
// confirmed an upload) decides whether "Upload device list" is offered.
//
// Levels: the root is 0, its children 1; a device may sit at levels 1..4, a
// repeater at 1..3, so a device is reached through at most 3 repeaters.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/link/transfer.h"
#include "core/wave/wave_list.h"
#include "ui/firmware/bar_window.h"
#include "ui/modules/wave_device_tree.h"
#include "ui/base/bound_session.h"
#include "ui/base/user_prompt.h"

class QAction;
class QFrame;
class QLabel;
class QTimer;

namespace tarn::ui {

class TModuleWavePage;
class WaveTreeModel;

class TWaveListPage : public QObject {
  Q_OBJECT
 public:
  // Drag data: the kind of a new node from the two images, or the tree's own
  // selection.
  static constexpr const char* kNewNodeMime = "application/x-tarn-wave-kind";
  static constexpr const char* kMoveMime = "application/x-tarn-wave-move";
  static constexpr int kDeepestLevel = 4;

  struct Host {
    std::function<QAction*(const QString&)> action;
    // The link holding the device actions (null when none).
    std::function<BoundSession*()> link;
    // Another transfer of the program runs (a firmware transfer).
    std::function<bool()> otherTransfer;
    // A message after a receive event has returned.
    std::function<void(const QString&, MessageKind)> deferredMessage;
    std::function<void(const QString&)> status;
    // Something the update pass shows has changed.
    std::function<void()> changed;
  };

  TWaveListPage(QWidget* window, TModuleWavePage* page, Host host);
  ~TWaveListPage() override;

  QTreeWidget* tree() const { return tree_; }
  QTreeWidgetItem* root() const { return tree_->topLevelItemCount() ? tree_->topLevelItem(0) : nullptr; }
  // The change flag (the tree's tag).
  int changeFlag() const;
  // The page was opened: the flag clears.
  void pageOpened();
  // The enabled states of the list's actions (the main window's update pass).
  void updateStates();

  // --- The tree ---------------------------------------------------------
  static int Level(const QTreeWidgetItem* item);
  // Nodes in the tree, the root included.
  int nodeCount() const;
  // Removes every node and adds the root; the flag is set.
  void resetTree();
  // The tree as the list of radio devices. Nothing, with why and the node
  // selected, when an address is not 12 hexadecimal digits.
  std::optional<WaveTree> currentTree(QString& why);
  // Shows a tree (a download or an import): every node with children is a
  // repeater, the first device is selected, all expanded; the flag is set.
  void showTree(const WaveTree& tree);

  // --- Drag and drop ----------------------------------------------------
  // Whether something may be dropped over target at all (its level is at
  // most 3).
  static bool IsDropTarget(const QTreeWidgetItem* target);
  // A new node of this kind under target: a device onto levels 0..3, a
  // repeater onto levels 0..2.
  bool canDropNew(const QTreeWidgetItem* target, WaveKind kind, QString* why = nullptr) const;
  // Adds it (empty address, its editor opened at once); null when refused.
  QTreeWidgetItem* dropNew(QTreeWidgetItem* target, WaveKind kind);
  // Whether the selected nodes (with their subtrees) may become children of
  // target: none of them the root or above target, no node deeper than level
  // 4, no repeater deeper than level 3.
  bool canMoveSelection(const QTreeWidgetItem* target, QString* why = nullptr) const;
  // Moves them, last selected first, each to the end of target's children.
  bool moveSelection(QTreeWidgetItem* target);
  // While dragging over target: a collapsed target with children opens.
  void dragOver(QTreeWidgetItem* target);
  // Auto-scroll while dragging over the thin panels above (-1) and below
  // (+1) the tree: one node per tick; 0 stops.
  void autoScroll(int step);
  void scrollTick();
  bool scrolling() const;

  // Starts editing the address of a non-root node.
  bool editAddress(QTreeWidgetItem* item);
  // An address as typed: upper case, only 0-9 and A-F, at most 12 digits.
  static QString AddressText(const QString& typed);

  // --- The actions --------------------------------------------------------
  void deleteSelected();  // "Really need delete selected device?"
  void deleteAll();       // "Really need delete all devices?"
  void exportCsv();
  void importFile();
  // Import of a chosen file: a CSV or a .devlist by extension, otherwise by
  // the filter chosen (0 CSV, 1 .devlist). False, tree unchanged, on a bad file.
  bool importPath(const QString& path, int filterIndex);
  void upload();
  void download();
  // A wave list transfer of this page runs.
  bool transferRunning() const;
  TfmBarWindow1* progressWindow() const { return bar_; }
  // Ends the running transfer (as the progress window's Cancel does).
  void cancelTransfer();

 protected:
  // Drags over the auto-scroll panels and the two drag sources.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void build(TModuleWavePage* page);
  QAction* act(const char* name) const;
  // The bound USB link for a list transfer, or null after saying why not.
  BoundSession* usbLinkFor(const QString& what);
  void showProgress(const QString& caption, qint64 done, qint64 total);
  void endProgress();

  Host host_;
  QWidget* window_;
  TWaveDeviceTree* tree_ = nullptr;
  QFrame* pnDragUP_ = nullptr;
  QFrame* pnDragDown_ = nullptr;
  QTimer* ScrollTimer_ = nullptr;
  int scrollStep_ = 0;
  WaveTreeModel* model_ = nullptr;  // the tree's content, change flag and level rules
  QPointer<TfmBarWindow1> bar_;
  SessionGuard transferLink_;
  TransferEngine* transfer_ = nullptr;  // owned by the link while it runs
};

}  // namespace tarn::ui
