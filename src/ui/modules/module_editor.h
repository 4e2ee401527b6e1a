#pragma once
// The modules page (tbAllModules1): the module panel with the device-wide
// module settings, the module tree of the six slots, the page control with
// the editor page of the selected slot's type, and the module files.
//
// Every edit works on the record being edited (the main window's
// ppFullModuleConfig, handed in as Host::current) and nothing reaches a
// device until the module configuration is written. The panel is taken back
// into the record only as a whole: a box the record cannot take refuses it.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/common/record_source.h"
#include "core/modules/module_config.h"
#include "core/modules/module_panel.h"
#include "ui/modules/module_pages.h"
#include "ui/base/bound_session.h"
#include "ui/base/device_context.h"
#include "ui/base/user_prompt.h"

class QAction;
class QLineEdit;
class QTreeWidgetItem;

namespace tarn::ui {


class TModuleEditor : public QObject {
  Q_OBJECT
 public:
  struct Host {
    // The device the window works on: the record being edited
    // (ppFullModuleConfig), the firmware revision, the register display
    // setting "FormatInteger", the bound session, messages and the status line.
    DeviceContext* context = nullptr;
    // How bytes 15-16 read now: with a device configuration read from the
    // device held, or without.
    std::function<Ver102Reading()> reading;
    // The General page's "Connection type" index while a device
    // configuration is shown, else -1.
    std::function<int()> connectionType;
    // The main window's actions by name (caSaveModuleConfiguration1 ...).
    std::function<QAction*(const QString&)> action;
    // Whether the bound link serves a device action.
    std::function<bool(const QString&)> bound;
    // For the wave device list: whether another transfer of the program runs.
    std::function<bool()> otherTransfer;
  };

  TModuleEditor(QWidget* window, Host host);
  ~TModuleEditor() override;

  // The page widget (tbAllModules1) for the settings page control.
  QWidget* page() const { return page_; }
  TAllModulesPage* allModules() const { return page_; }
  QWidget* modulePage(int index) const;

  // Shows the panel from the record, reselects slot 0 and refreshes the
  // tree. source says where the record came from (a device, a file); the
  // shown record becomes the one the unsaved-edits mark compares against.
  void ShowModuleConfig(const TFullModuleConfig& cfg, const RecordSource& source);
  // Takes the panel back into cfg and seals it. False (cfg unchanged) when a
  // box holds text its field cannot take: the boxes are marked and, when
  // tell is set, a message names them.
  bool StoreModuleConfig(TFullModuleConfig& cfg, bool tell = true);
  // Nothing held: panel hidden, six "Empty" nodes, no page tab.
  void clear();

  void ShowModulePage();
  void RefreshModuleTree();
  void SelectDefaultModule();

  // Slot of the selected tree node (0..5).
  int selectedSlot() const;
  // A record is held and the selected slot holds a module.
  bool selectedSlotInUse() const;
  void selectSlot(int slot);

  // Where the shown record came from.
  const RecordSource& source() const { return source_; }
  // The reading bytes 15-16 were shown under (and are stored under).
  Ver102Reading shownReading() const { return shownReading_; }
  // The shown record's seal did not match its bytes when it was shown.
  bool shownWithBadSeal() const { return badSeal_; }

  // Unsaved module edits: the record with the panel taken back differs from
  // what was shown (or a box holds text its field cannot take).
  bool edited() const;
  // What is on the pages now becomes the baseline (after a write or a save).
  void acceptEdits();

  // Files (the panel's file buttons).
  void SaveModuleConfiguration();  // selected slot to a .bin
  void LoadModuleConfiguration();  // a .bin into the selected slot
  void SaveFullConfig();           // the record to a .modconf
  void ReadFullConfig();           // a .modconf over the record
  // Writes the record (panel taken back, sealed) to path atomically; false
  // with a message on failure.
  bool saveFullTo(const QString& path);

  // The enabled and visible states of the panel (the main window's update
  // pass).
  void updateStates();

  // The type-specific regions of the M-Bus, MODBUS Reader and MODBUS pages:
  // the M-Bus options and the script and event lists.
  class MBusListPage* mbusList() const { return mbusList_; }
  class ModbusReaderListPage* readerList() const { return readerList_; }
  class ModbusListPage* modbusList() const { return modbusList_; }
  // The wave radio device list of the wave page.
  class TWaveListPage* waveList() const { return waveList_; }
  // The Elgama, ESMB, ABB lighting and HEAT System pages.
  class TModuleDevicePages* devicePages() const { return devices_; }
  // The QVU-4 T4 value edit of the M-Bus page.
  QString t4Text() const;
  void showT4Text(const QString& text);

  // The box of a common setting or of the panel the user last left with
  // text its field cannot take, by object name; empty when all are good.
  QStringList invalidBoxes() const;

  // Called after the record was replaced from a file (so the main window can
  // note the file); path is the file read.
  std::function<void(const QString& path)> fullConfigRead;

 signals:
  void recordChanged();

 private:
  void setUpPanel();
  void setUpPages();
  ModulePanelValues panelValues() const;
  void showPanel(const ModulePanelValues& v);
  void nodeSelected();
  void changeModuleType(int index);
  void paintTree();
  void markBox(QLineEdit* box, bool bad);
  void statusBitClicked(int bit, bool on);
  TFullModuleConfig* record() const { return host_.context ? host_.context->ppFullModuleConfig() : nullptr; }
  // For the files: a slot's caption in the tree, a saved record taken as
  // the shown one (sealed, no edits), a slot replaced from a file.
  friend class ModuleFiles;
  QString slotCaption(int slot) const;
  void takeSaved(const TFullModuleConfig& saved);
  void slotReplaced();
  std::optional<uint8_t> shownDefault() const;

  Host host_;
  TAllModulesPage* page_;
  TModuleEmptyPage* empty_;
  TModuleMBusPage* mbus_;
  TModuleHeatPage* heat_;
  TModuleModbusReaderPage* modbusReader_;
  TModuleModbusPage* modbus_;
  TModuleWavePage* wave_;
  TModuleElgamaPage* elgama_;
  TModuleESMBPage* esmb_;
  TModuleABBPage* abb_;
  class ModuleCommonSettings* common_ = nullptr;
  class MBusListPage* mbusList_ = nullptr;
  class ModbusReaderListPage* readerList_ = nullptr;
  class ModbusListPage* modbusList_ = nullptr;
  class TWaveListPage* waveList_ = nullptr;
  class TModuleDevicePages* devices_ = nullptr;
  std::unique_ptr<class ModuleFiles> files_;

  RecordSource source_;
  Ver102Reading shownReading_ = Ver102Reading::RegisterOffset;
  bool badSeal_ = false;
  std::optional<TFullModuleConfig> baseline_;
  // The "Selected module" slot the user picked since the record was shown.
  std::optional<uint8_t> pickedDefault_;
  unsigned shownRecords_ = 0;  // records shown (or cleared) so far
  // Boxes showing text their field cannot take, with their captions.
  QHash<QLineEdit*, QString> invalid_;
  bool showing_ = false;  // filling controls: their change handlers stay quiet
};

}  // namespace tarn::ui
