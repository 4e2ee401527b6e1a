#pragma once
// The type-specific region of the MODBUS Reader page (TabSheet8): the
// register format choice and the script and event lists with their add,
// edit, remove and move actions, edited through the script editor window.
#include "ui/modules/module_list_page.h"

class QCheckBox;

namespace tarn::ui {

class TModuleModbusReaderPage;

class ModbusReaderListPage : public ModuleListPage {
  Q_OBJECT
 public:
  ModbusReaderListPage(QWidget* window, TModuleModbusReaderPage* page, Host host);

  // The type-specific part of showing a slot (after its common settings).
  void show();
  void updateStates() override;
  // "Show registers HEX format" as chosen on another page.
  void showRegisterFormat(bool hex);

  // The actions (public for tests and the double clicks).
  void addReaderScript();
  void editReaderScript();
  void removeReaderScript();
  void moveReaderScript(int by);
  void addReaderEvent();
  void editReaderEvent();
  void removeReaderEvent();

  QCheckBox* cbRegisterFormat2;
  QTreeWidget *vlStrciptList2, *vlEventList2;
  QGroupBox *gbScriptList2, *gbEventList2;

 signals:
  // The user chose the register format here.
  void registerFormatChosen(bool hex);

 private:
  void refreshLists(int scriptRow, int eventRow);
};

}  // namespace tarn::ui
