#pragma once
// The pages of the Elgama meter reader (tbElgamaDevices, type 18), the ESMB
// reader (tbElgamaESMB, type 21), the ABB lighting controller
// (tbABBiLLumination, type 24) and the HEAT System (tbHEATSystem1, type 9).
//
// Their settings are bound controls: each control is tied to one field of
// the selected slot's block through the value binding (value_binding.h) and
// writes the field as soon as the user changes it. The Elgama page also
// keeps the module's meter list, the HEAT System page its three sensor sets,
// both edited through the script editor window; the ABB page's two fields
// feed the lighting commands the device links send (lighting.h).
//
// Everything the device stores is shown as stored: a count or list index
// without a name shows its number and is never used to index a table.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

#include "core/modules/module_config.h"
#include "core/modules/value_binding.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarn::ui {

class TModuleElgamaPage;
class TModuleESMBPage;
class TModuleABBPage;
class TModuleHeatPage;

class TModuleDevicePages : public QObject {
  Q_OBJECT
 public:
  struct Host {
    std::function<TFullModuleConfig*()> record;
    std::function<int()> slot;
    std::function<QAction*(const QString&)> action;
    // The record was edited.
    std::function<void()> changed;
  };

  TModuleDevicePages(QWidget* window, TModuleElgamaPage* elgama, TModuleESMBPage* esmb, TModuleABBPage* abb,
                     TModuleHeatPage* heat, Host host);

  // Loading a slot's page (the bindings point at the selected slot).
  void showElgama();
  void showESMB();
  void showABB();
  void showHeat();  // tbHEATSystem1Show
  // Enabled and visible states of the four pages and the Elgama actions,
  // and which HEAT sub-page tab shows (the main window's update pass).
  void updateStates();

  // The ABB page's lighting fields as typed.
  QString levelText() const;
  QString lampIdText() const;

  // Elgama meter list actions.
  void addElgDevice();
  void editElgDevice();
  void removeElgDevice();
  void moveElgDevice(int by);
  // HEAT: the editor of a row of the shown sub-page (double click).
  void editHeatRow(int row);

  // --- Controls, objectName as named ---------------------------------------
  // Elgama
  QComboBox *cbElgStatus, *cbElgInterface, *cbElgBaudRate, *cbElgParity, *cbElgExtSwitch, *cbElgArray;
  QComboBox *cbArrayCurrent, *cbArrayTotal, *cbArrayHalfHours, *cbArrayHours, *cbArrayDays, *cbArrayMonth;
  QLineEdit *edElgIP, *edElgEthPort, *edElgExtSwitch, *edElgReadingTime;
  QCheckBox *cbUseMCLX_XX, *cbReadArchives;
  QLabel *lbElgIP, *lbElgEthPort, *lbElgBaudRate, *lbElgParity, *lbElgArray;
  QLabel* lbElgArrays[6];
  QGroupBox* gbElgDeviceList;
  QTreeWidget* lvElgDeviceList;
  // ESMB
  QComboBox *cbESMBStatus, *cbESMBinterface, *cbESMBbaudrate, *cbESMBparity;
  QLineEdit *edESMBMODBUSaddr, *edESMBIP, *edESMBPort, *edOffset, *edESMBDeviceCount;
  QCheckBox* edESMB_EPQS;
  QComboBox* esmbArrays[6];   // cbESMBCurrentArray ... cbESMBmonthArray
  QLineEdit* esmbPeriods[6];  // edESMBCurrentPeriod ... edESMBmonthPeriod
  QLabel *lbESMBinterface, *lbESMBbaudrate, *lbESMBparity, *lbESMBMODBUSaddr, *lbESMBIP, *lbESMBPort, *lbOffset;
  QLabel *esmbArrayLabels[6], *esmbPeriodLabels[6];
  // ABB
  QComboBox *cbABBStatus, *cbABBtextSwitch, *cbABBInterface, *cbABBbaudrate, *cbABBparity, *cbABBarray;
  QLineEdit *edABBoffset, *edABBreadingPeriod, *edLevel, *edLampID;
  // HEAT System
  QComboBox *cbHEATType1, *cbHEATarray1, *cbHEATOnOff1;
  QLineEdit *edHEATPeriod1, *edHEATFilterPeriod1, *edHEATFilterPeriod2, *edHEATFilterPeriod3, *edHEATAlarmPeriod1;
  QTabWidget* pcHEAT_System1;
  QWidget *tbPressure1, *tbTemperature1, *tbInputs1;
  QTreeWidget *vlPressureParameters1, *vlTemeperaturesParameters1, *vlINPUTSParameters1;

 private:
  TFullModuleConfig* record() const { return host_.record ? host_.record() : nullptr; }
  std::size_t slotOffset() const;
  TModuleBlock block() const;
  void store(const TModuleBlock& b);
  void changed();

  // The value binding of the pages' controls (SetComboBox, SetEditBox,
  // SetCheckBox): offsets are within the selected slot's block.
  void bindCombo(QComboBox* box, std::size_t field, t_ValueType kind);
  void bindEdit(QLineEdit* box, std::size_t field, double min, double max, t_ValueType kind);
  void bindCheck(QCheckBox* box, std::size_t field, t_ValueType kind);
  void unbind(QObject* control);
  void comboChanged(QComboBox* box, int index);  // cbchangeModuleValue
  void editChanged(QLineEdit* box);
  void checkChanged(QCheckBox* box, bool on);

  void buildElgama(TModuleElgamaPage* page);
  void buildESMB(TModuleESMBPage* page);
  void buildABB(TModuleABBPage* page);
  void buildHeat(TModuleHeatPage* page);
  QTreeWidget* heatList(QWidget* parent, const char* name, const char* groupTitle, unsigned kind);

  void bindElgInterface(unsigned interface);
  void elgInterfaceChanged(int index);  // cbElgInterfaceChange
  void refreshElgList(int select);      // RefreshElgamaDeviceList
  void elgItemChanged(QTreeWidgetItem* item, int column);  // lvElgDeviceListChange
  int elgSelectedRow() const;

  void heatTypeChanged(int index);  // cbHEATType1Change
  void showHeatSubPage();           // tbPressure1Show / tbTemperature1Show / tbInputsShow
  void heatItemChanged(QTreeWidgetItem* item, int column);  // vlParameters1Change
  QTreeWidget* heatListOf(unsigned kind) const;
  void showHeatTabs(unsigned kind);

  QWidget* window_;
  Host host_;
  QHash<QObject*, TRagesObj> bindings_;
  bool showing_ = false;
};

}  // namespace tarn::ui
