#pragma once
// The type-specific region of the MODBUS page (TabSheet9): the register
// format choice and the script list with its add, edit, remove and move
// actions, edited through the script editor window.
#include "ui/modules/module_list_page.h"

class QCheckBox;

namespace tarn::ui {

class TModuleModbusPage;

class ModbusListPage : public ModuleListPage {
  Q_OBJECT
 public:
  ModbusListPage(QWidget* window, TModuleModbusPage* page, Host host);

  // The type-specific part of showing a slot (after its common settings).
  void show();
  void updateStates() override;
  // "Show registers HEX format" as chosen on another page.
  void showRegisterFormat(bool hex);

  // The actions (public for tests and the double clicks).
  void addModbusScript();
  void editModbusScript();
  void removeModbusScript();
  void moveModbusScript(int by);

  QCheckBox* cbRegisterFormat3;
  QTreeWidget* vlStrciptList3;
  QGroupBox* gbScriptList3;

 signals:
  // The user chose the register format here.
  void registerFormatChosen(bool hex);

 private:
  void refreshList(int row);
};

}  // namespace tarn::ui
