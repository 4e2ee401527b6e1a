#pragma once
// The type-specific region of the M-Bus page (tbDevices1): the M-Bus options
// (short ask, primary search, meter list use, device types, the
// corrector's archive options, the radio MAC, "Unite", the QVU-4 T4 value),
// and the script and event lists with their add, edit, remove and move
// actions, edited through the script editor window.
#include "ui/modules/module_list_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace tarn::ui {

class TModuleMBusPage;

class MBusListPage : public ModuleListPage {
  Q_OBJECT
 public:
  MBusListPage(QWidget* window, TModuleMBusPage* page, Host host);

  // The type-specific part of showing a slot (after its common settings).
  void show();
  void updateStates() override;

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

  // The page's own controls (objectName as documented).
  QCheckBox *cbShortAsk, *cbPrimarySearch, *cbMBusDeviceList, *cbMomentData, *cbHoursData, *cbDaysData, *cbUniteArray;
  QLabel *lbFromAddr, *lbToAddr, *lbReadingDeviceType, *lbRecordCount, *lbRadioMACaddress1;
  QLineEdit *edFromAddr, *edToAddr, *edRecordCount, *edRadioMACaddress1, *edqvu4T4update;
  QComboBox* cbReadingDeviceType;
  QToolButton *btReadMeterList1, *btClearMeterList1, *btqvu4T4update;
  QTreeWidget *vlStrciptList1, *vlEventList1;
  QGroupBox *gbScriptList1, *gbEventList1;

 private:
  void build(TModuleMBusPage* page);
  void refreshLists(int scriptRow, int eventRow);
  void primarySearchClicked(bool on);
  void rangeEdited(QLineEdit* box, bool high);
  void macEdited();
  void showMac(bool radio);
  void fromMeterListClicked(bool on);

  TModuleMBusPage* page_;
  bool showing_ = false;
};

}  // namespace tarn::ui
