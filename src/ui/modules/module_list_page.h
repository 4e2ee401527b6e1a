#pragma once
// What the M-Bus, MODBUS Reader and MODBUS pages share: the selected slot's
// block in the record being edited, the script and event list groups with
// their row actions, and the edits every list has (remove, move, the event
// dialog). Each page's type-specific region is a subclass.
//
// Every edit goes straight into the selected slot's block of the record
// being edited; the lists are refilled from the block after each edit,
// keeping the selection and the scroll position.
#include <QObject>
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>

#include "core/modules/module_config.h"
#include "core/modules/module_scripts.h"
#include "ui/base/action_catalog.h"

class QAction;
class QGroupBox;
class QTreeWidget;
class QWidget;

namespace tarn::ui {

class ModuleListPage : public QObject {
  Q_OBJECT
 public:
  struct Host {
    std::function<TFullModuleConfig*()> record;
    std::function<int()> slot;
    std::function<QAction*(const QString&)> action;
    // Whether the bound link serves the device action.
    std::function<bool(const QString&)> bound;
    // The bound device's firmware revision (0 when none is known).
    std::function<int()> firmwareRevision;
    // The register display setting "FormatInteger".
    std::function<bool()> formatInteger;
    std::function<void(bool)> setFormatInteger;
    // The record was edited.
    std::function<void()> changed;
    // Show the selected slot's page again (after primary search changes).
    std::function<void()> reloadPage;
    // Counts the records shown: a record replaced while a dialog was open
    // (a read answered meanwhile) changes it.
    std::function<unsigned()> shownRecord;
  };

  ModuleListPage(QWidget* window, Host host);

  // Enabled and visible states of the page and its actions.
  virtual void updateStates() = 0;

 protected:
  TModuleBlock block() const;
  unsigned type() const;
  // The held record and slot a dialog was opened on; after the dialog the
  // block is read again only while they still stand.
  struct Held {
    unsigned shown;
    int slot;
    unsigned type;
  };
  Held held() const;
  bool stillHeld(const Held& h) const;
  void store(const TModuleBlock& b);

  QAction* action(ActionId id) const;
  void enable(ActionId id, bool on) const;
  bool bound(ActionId id) const;
  // Runs f when the action is chosen.
  void onAction(ActionId id, std::function<void()> f);
  // A double click on a row runs the edit action (when it may run).
  void editOnDoubleClick(QTreeWidget* list, ActionId edit);
  // Edit and remove need a selected row; up and down a row that can move.
  void rowActions(QTreeWidget* list, ActionId edit, ActionId remove, std::optional<ActionId> up,
                  std::optional<ActionId> down, bool page) const;

  QWidget* listGroup(QGroupBox*& group, QTreeWidget*& list, const char* groupName, const char* listName,
                     const QString& title, const std::vector<std::string>& columns,
                     std::initializer_list<ActionId> actions);
  void fill(QTreeWidget* list, QGroupBox* group, const QString& title, const std::vector<ListRow>& rows,
            bool damaged, std::size_t stored, int select);
  // The shared event dialog (M-Bus and MODBUS Reader events).
  void eventDialog(bool add, const RecordListLayout& scripts, std::size_t quantityByte, const QString& addCaption,
                   std::function<void(int)> refresh, QTreeWidget* list);
  void removeFrom(const RecordListLayout& l, QTreeWidget* list, const QString& question,
                  std::function<void(int)> refresh);
  void moveIn(const RecordListLayout& l, QTreeWidget* list, int by, std::function<void(int)> refresh);

  // The fixed arrays of a module block are checked in the add actions too:
  // an action may be triggered while its enabled state lags behind (the
  // update pass runs when the program is idle). The user hears why nothing
  // opened.
  static bool RefuseWhenFull(const TModuleBlock& b, const RecordListLayout& l, const char* what);
  static void ScrollToLast(QTreeWidget* list);

  QWidget* window_;
  Host host_;
};

}  // namespace tarn::ui
