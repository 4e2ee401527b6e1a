#pragma once
// The type-specific regions of the M-Bus (tbDevices1), MODBUS Reader
// (TabSheet8) and MODBUS (TabSheet9) pages: the M-Bus options (short ask,
// primary search, meter list use, device types, the corrector's archive
// options, the radio MAC, "Unite", the QVU-4 T4 value), and the script and
// event lists of all three pages with their add, edit, remove and move
// actions, edited through the script editor window.
//
// Every edit goes straight into the selected slot's block of the record
// being edited; the lists are refilled from the block after each edit,
// keeping the selection and the scroll position.
#include <QObject>
#include <QString>
#include <functional>

#include "core/modules/module_config.h"
#include "core/modules/module_scripts.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace tarn::ui {

class TModuleMBusPage;
class TModuleModbusReaderPage;
class TModuleModbusPage;

class TModuleListPages : public QObject {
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

  TModuleListPages(QWidget* window, TModuleMBusPage* mbus, TModuleModbusReaderPage* reader,
                   TModuleModbusPage* modbus, Host host);

  // The type-specific part of showing a slot (after its common settings).
  void showMBus();
  void showModbusReader();
  void showModbus();
  // Enabled and visible states of the three pages and their actions.
  void updateStates();

  QString t4Text() const;
  void showT4Text(const QString& text);

  // The actions (public for tests and the double clicks).
  void addScript();
  void editScript();
  void removeScript();
  void moveScript(int by);
  void addEvent();
  void editEvent();
  void removeEvent();
  void addReaderScript();
  void editReaderScript();
  void removeReaderScript();
  void moveReaderScript(int by);
  void addReaderEvent();
  void editReaderEvent();
  void removeReaderEvent();
  void addModbusScript();
  void editModbusScript();
  void removeModbusScript();
  void moveModbusScript(int by);

  // The M-Bus page's own controls (objectName as documented).
  QCheckBox *cbShortAsk, *cbPrimarySearch, *cbMBusDeviceList, *cbMomentData, *cbHoursData, *cbDaysData, *cbUniteArray;
  QLabel *lbFromAddr, *lbToAddr, *lbReadingDeviceType, *lbRecordCount, *lbRadioMACaddress1;
  QLineEdit *edFromAddr, *edToAddr, *edRecordCount, *edRadioMACaddress1, *edqvu4T4update;
  QComboBox* cbReadingDeviceType;
  QToolButton *btReadMeterList1, *btClearMeterList1, *btqvu4T4update;
  QTreeWidget *vlStrciptList1, *vlEventList1, *vlStrciptList2, *vlEventList2, *vlStrciptList3;
  QGroupBox *gbScriptList1, *gbEventList1, *gbScriptList2, *gbEventList2, *gbScriptList3;
  QCheckBox *cbRegisterFormat2, *cbRegisterFormat3;

 private:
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
  void buildMBus(TModuleMBusPage* page);
  void buildModbusReader(TModuleModbusReaderPage* page);
  void buildModbus(TModuleModbusPage* page);
  QWidget* listGroup(QGroupBox*& group, QTreeWidget*& list, const char* groupName, const char* listName,
                     const QString& title, const std::vector<std::string>& columns,
                     std::initializer_list<const char*> actions);
  void fill(QTreeWidget* list, QGroupBox* group, const QString& title, const std::vector<ListRow>& rows,
            bool damaged, std::size_t stored, int select);
  void refreshMBusLists(int scriptRow, int eventRow);
  void refreshReaderLists(int scriptRow, int eventRow);
  void refreshModbusList(int row);
  // The shared event dialog (M-Bus and MODBUS Reader events).
  void eventDialog(bool add, const RecordListLayout& scripts, std::size_t quantityByte, const QString& addCaption,
                   std::function<void(int)> refresh, QTreeWidget* list);
  void removeFrom(const RecordListLayout& l, QTreeWidget* list, const QString& question,
                  std::function<void(int)> refresh);
  void moveIn(const RecordListLayout& l, QTreeWidget* list, int by, std::function<void(int)> refresh);
  void primarySearchClicked(bool on);
  void rangeEdited(QLineEdit* box, bool high);
  void macEdited();
  void showMac(bool radio);
  void fromMeterListClicked(bool on);
  void registerFormatClicked(bool on);

  QWidget* window_;
  Host host_;
  TModuleMBusPage* mbus_;
  TModuleModbusReaderPage* reader_;
  TModuleModbusPage* modbus_;
  bool showing_ = false;
};

}  // namespace tarn::ui
