#pragma once
// The editor pages of the module page control, one per kind of module, each
// a widget of its own with its Designer form. The M-Bus, MODBUS Reader,
// MODBUS and wave pages carry the settings every module has (status, line,
// archive, address, periods); ModuleCommonControls names them, so one set of
// handlers serves all four pages.
#include <QWidget>

namespace Ui {
class TAllModulesPage;
class TModuleEmptyPage;
class TModuleMBusPage;
class TModuleHeatPage;
class TModuleModbusReaderPage;
class TModuleModbusPage;
class TModuleWavePage;
class TModuleElgamaPage;
class TModuleESMBPage;
class TModuleABBPage;
}  // namespace Ui
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tarn::ui {

// The common settings of one page; the controls a page does not have are
// null (the wave page has no address, timeout or "Send event").
struct ModuleCommonControls {
  int page = 0;  // the control names' suffix: 1 M-Bus, 2 MODBUS Reader, 3 MODBUS, 4 wave
  QComboBox* status = nullptr;
  QComboBox* extSwitch = nullptr;
  QComboBox* interfaceType = nullptr;
  QComboBox* baudrate = nullptr;
  QComboBox* parity = nullptr;
  QComboBox* arrayIndex = nullptr;
  QLineEdit* address = nullptr;
  QLineEdit* readingPeriod = nullptr;
  QLabel* timeOffsetLabel = nullptr;
  QLineEdit* timeOffset = nullptr;
  QLineEdit* timeout = nullptr;
  QCheckBox* sendEvent = nullptr;
};

// A page widget owning its generated form.
#define TARN_MODULE_PAGE(Name)                          \
  class Name : public QWidget {                         \
   public:                                              \
    explicit Name(QWidget* parent = nullptr);           \
    ~Name() override;                                   \
    Ui::Name* controls() const { return ui; }           \
                                                        \
   private:                                             \
    Ui::Name* ui;                                       \
  };

// tbAllModules1: the module panel, the module tree and the page control.
TARN_MODULE_PAGE(TAllModulesPage)
TARN_MODULE_PAGE(TModuleEmptyPage)         // tbEmpty1
TARN_MODULE_PAGE(TModuleMBusPage)          // tbDevices1
TARN_MODULE_PAGE(TModuleHeatPage)          // tbHEATSystem1
TARN_MODULE_PAGE(TModuleModbusReaderPage)  // TabSheet8
TARN_MODULE_PAGE(TModuleModbusPage)        // TabSheet9
TARN_MODULE_PAGE(TModuleWavePage)          // TabSheet10
TARN_MODULE_PAGE(TModuleElgamaPage)        // tbElgamaDevices
TARN_MODULE_PAGE(TModuleESMBPage)          // tbElgamaESMB
TARN_MODULE_PAGE(TModuleABBPage)           // tbABBiLLumination
#undef TARN_MODULE_PAGE

// The constructor and destructor of a page, written in the one .cpp that
// includes the page's generated form (the file that builds on the page).
#define TARN_MODULE_PAGE_IMPL(Name)                                 \
  Name::Name(QWidget* parent) : QWidget(parent), ui(new Ui::Name) { \
    ui->setupUi(this);                                              \
  }                                                                 \
  Name::~Name() { delete ui; }

// Each defined beside its page's form (mbus_list_page.cpp,
// modbus_reader_list_page.cpp, modbus_list_page.cpp, wave_list_page.cpp).
ModuleCommonControls CommonControls(TModuleMBusPage* p);
ModuleCommonControls CommonControls(TModuleModbusReaderPage* p);
ModuleCommonControls CommonControls(TModuleModbusPage* p);
ModuleCommonControls CommonControls(TModuleWavePage* p);

}  // namespace tarn::ui
