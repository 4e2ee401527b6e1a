#include "ui/modules/module_pages.h"

#include "ui_all_modules_page.h"
#include "ui_module_abb_page.h"
#include "ui_module_elgama_page.h"
#include "ui_module_empty_page.h"
#include "ui_module_esmb_page.h"
#include "ui_module_heat_page.h"
#include "ui_module_mbus_page.h"
#include "ui_module_modbus_page.h"
#include "ui_module_modbus_reader_page.h"
#include "ui_module_wave_page.h"

namespace tarn::ui {

#define TARN_MODULE_PAGE_IMPL(Name)                                 \
  Name::Name(QWidget* parent) : QWidget(parent), ui(new Ui::Name) { \
    ui->setupUi(this);                                              \
  }                                                                 \
  Name::~Name() { delete ui; }

TARN_MODULE_PAGE_IMPL(TAllModulesPage)
TARN_MODULE_PAGE_IMPL(TModuleEmptyPage)
TARN_MODULE_PAGE_IMPL(TModuleMBusPage)
TARN_MODULE_PAGE_IMPL(TModuleHeatPage)
TARN_MODULE_PAGE_IMPL(TModuleModbusReaderPage)
TARN_MODULE_PAGE_IMPL(TModuleModbusPage)
TARN_MODULE_PAGE_IMPL(TModuleWavePage)
TARN_MODULE_PAGE_IMPL(TModuleElgamaPage)
TARN_MODULE_PAGE_IMPL(TModuleESMBPage)
TARN_MODULE_PAGE_IMPL(TModuleABBPage)
#undef TARN_MODULE_PAGE_IMPL

ModuleCommonControls CommonControls(TModuleMBusPage* p) {
  Ui::TModuleMBusPage* u = p->controls();
  ModuleCommonControls c;
  c.page = 1;
  c.status = u->cbModStatus1;
  c.extSwitch = u->cbExtSwitch1;
  c.interfaceType = u->cbModInterfaceType1;
  c.baudrate = u->cbModBaudrate1;
  c.parity = u->cbModParity1;
  c.arrayIndex = u->cbArrayIndex1;
  c.address = u->edModMBusAddress1;
  c.readingPeriod = u->edModReadingPeriod1;
  c.timeOffsetLabel = u->lbOffSetTime2;
  c.timeOffset = u->edOffSetTime2;
  return c;
}

ModuleCommonControls CommonControls(TModuleModbusReaderPage* p) {
  Ui::TModuleModbusReaderPage* u = p->controls();
  ModuleCommonControls c;
  c.page = 2;
  c.status = u->cbModStatus2;
  c.extSwitch = u->cbExtSwitch2;
  c.interfaceType = u->cbModInterfaceType2;
  c.baudrate = u->cbModBaudrate2;
  c.parity = u->cbModParity2;
  c.arrayIndex = u->cbArrayIndex2;
  c.address = u->edModMODBUSAddress2;
  c.readingPeriod = u->edModReadingPeriod2;
  c.timeOffsetLabel = u->lbModTimeOffset1;
  c.timeOffset = u->edModTimeOffset1;
  c.timeout = u->edModTimeout1;
  c.sendEvent = u->cbSendEventWhenRead2;
  return c;
}

ModuleCommonControls CommonControls(TModuleModbusPage* p) {
  Ui::TModuleModbusPage* u = p->controls();
  ModuleCommonControls c;
  c.page = 3;
  c.status = u->cbModStatus3;
  c.extSwitch = u->cbExtSwitch3;
  c.interfaceType = u->cbModInterfaceType3;
  c.baudrate = u->cbModBaudrate3;
  c.parity = u->cbModParity3;
  c.arrayIndex = u->cbArrayIndex3;
  c.address = u->edModMODBUSAddress3;
  c.readingPeriod = u->edModReadingPeriod3;
  c.timeOffsetLabel = u->lbModTimeOffset3;
  c.timeOffset = u->edModTimeOffset3;
  c.timeout = u->edModTimeout3;
  c.sendEvent = u->cbSendEventWhenRead3;
  return c;
}

ModuleCommonControls CommonControls(TModuleWavePage* p) {
  Ui::TModuleWavePage* u = p->controls();
  ModuleCommonControls c;
  c.page = 4;
  c.status = u->cbModStatus4;
  c.extSwitch = u->cbExtSwitch4;
  c.interfaceType = u->cbModInterfaceType4;
  c.baudrate = u->cbModBaudrate4;
  c.parity = u->cbModParity4;
  c.arrayIndex = u->cbArrayIndex4;
  c.readingPeriod = u->edModReadingPeriod4;
  c.timeOffsetLabel = u->lbOffSetTime3;
  c.timeOffset = u->edOffSetTime3;
  return c;
}

}  // namespace tarn::ui
