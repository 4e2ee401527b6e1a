#pragma once
// Every action of the main window and of the Ethernet device list window, as
// data: object name, caption, shortcut and what decides whether it is
// enabled. Each row also declares the action's id (ActionId::caReadArray0):
// code names an action only through these ids, so a misspelt action is a
// compile error instead of a null QAction at run time. The id's text is the
// action's objectName.
#include <QString>
#include <string_view>
#include <vector>

namespace tarn::ui {

enum class ActionKind {
  // Sends something to the device: enabled only while a link has bound a
  // handler to it.
  Device,
  // Opens or toggles a window, or a program setting: always available.
  Program,
  // Edits a list or record held in the pages (scripts, events, lists, module
  // files): enabled by the page rules.
  Page,
};

// X(id, caption, shortcut, kind, checkable) for each main window action, in
// menu order. The caption is exact ("&" marks the accelerator); the shortcut
// is QKeySequence text, empty when none.
#define TARN_MAIN_WINDOW_ACTIONS(X) \
  /* Device configuration */ \
  X(caLoadDeviceSettings1, "Load device settings", "F3", Device, false) \
  X(caUploadDeviceSettings1, "Upload device settings", "F2", Device, false) \
  X(caUploadSettingsWithoutAsk, "UploadSettingsWithoutAsk", "", Device, false) \
  X(caSetDefaultSettings1, "Restore default settings", "Ctrl+R", Device, false) \
  X(caWriteToFileSettings, "Write settings to file ", "", Device, false) \
  X(caReadFromFileSettings, "Read settings from file", "", Device, false) \
  /* Modules */ \
  X(caReadModuleConfig1, "Read Module Config", "", Device, false) \
  X(caWriteModuleConfig1, "Write Module Configs", "", Device, false) \
  X(caRestartModule1, "Restart selected module", "", Device, false) \
  X(caReadFullConfig, "Read full config", "", Page, false) \
  X(caSaveFullConfig1, "Save full config", "", Page, false) \
  X(caSaveModuleConfiguration1, "Save module configuration", "", Page, false) \
  X(caLoadModuleConfiguration1, "Load module configuration", "", Page, false) \
  /* Clock, inputs/outputs, location, registration */ \
  X(caSetDeviceClock1, "Set device clock", "Ctrl+Q", Device, false) \
  X(caChangeDateTime, "Change date time", "", Device, false) \
  X(caGetClock, "GetClock", "", Device, false) \
  X(caSetIO1, "Set IO", "", Device, false) \
  X(caGetIO1, "GetIO", "", Device, false) \
  X(caSetEXTIO1, "Set EXT IO", "", Device, false) \
  X(caGetEXTIO1, "Get EXT IO", "", Device, false) \
  X(caReInitTemperatureSensors1, "Reinit temperature sensors", "", Device, false) \
  X(caChangeTemperSensorName1, "ChangeTemperSensorName", "", Device, false) \
  X(caEditTemperSensorName1, "Edit sensor name", "", Device, false) \
  X(caGPSlocation, "GPS location", "Ctrl+G", Device, false) \
  X(caGetGPSlocation, "Get GPS location", "", Device, false) \
  X(caGetRegistration, "Get registration", "", Device, false) \
  /* Archives */ \
  X(caResetArchives1, "Reset archives", "Ctrl+Del", Device, false) \
  X(caReadArray0, "Read array 0", "Ctrl+`", Device, false) \
  X(caReadArray1, "Read array 1", "Ctrl+1", Device, false) \
  X(caReadArray2, "Read array 2", "Ctrl+2", Device, false) \
  X(caReadArray3, "Read array 3", "Ctrl+3", Device, false) \
  /* Firmware */ \
  X(caRestartDevice1, "Restart device", "Ctrl+S", Device, false) \
  X(caStartUploader1, "Upload new firmware", "Ctrl+]", Device, false) \
  X(caUploadFirmware1, "Upload new firmware", "Ctrl+U", Device, false) \
  X(caUploadHEX1, "Upload HEX", "Ctrl+,", Device, false) \
  X(caDownloadFirmware1, "Download firmware", "Ctrl+P", Device, false) \
  X(caUploadFirmwareToFlash1, "Remote upload new firmware", "Ctrl+=", Device, false) \
  X(caUploadHEXToFlash1, "Upload HEX To Flash", "Ctrl+.", Device, false) \
  X(caUploadFirmwareFile1, "UploadFirmwareFile", "", Device, false) \
  X(caDownloadFirmwareFromFlash1, "Download firmware from flash", "Ctrl+-", Device, false) \
  X(caUploadAndCompare1, "Upload and compare", "", Program, true) \
  X(caConvertFile1, "Convert file", "Ctrl+Shift+`", Program, false) \
  /* M-Bus meter list and QVU-4 */ \
  X(caReadMeterList, "Read meter list", "", Device, false) \
  X(caWriteMeterList, "Write meter list", "", Device, false) \
  X(caUpdateMeterList, "Update meter list", "", Device, false) \
  X(caClearMeterList, "Clear meter list", "", Device, false) \
  X(caqvu4T4update, "QVU-4 T4 update", "", Device, false) \
  /* Lighting module commands */ \
  X(caABBreset, "ABB reset", "", Device, false) \
  X(caABBSetLight, "ABB set light", "", Device, false) \
  X(caABBGetScheduler, "ABB get scheduler", "", Device, false) \
  X(caABBSetScheduler, "ABB set scheduler", "", Device, false) \
  X(caABBLightOn, "ABB light on", "", Device, false) \
  X(caABBLightOff, "ABB light off", "", Device, false) \
  X(caABBALLRelayOn, "ABB all relay on", "", Device, false) \
  X(caABBALLrelayOff, "ABB all relay off", "", Device, false) \
  X(caABBrealyOnOff, "ABB realy On/Off", "", Device, false) \
  /* M-Bus scripts and events */ \
  X(caAddScript1, "&Add script", "", Page, false) \
  X(caEditScript1, "Edit scri&pt", "", Page, false) \
  X(caRemoveScript1, "&Remove script", "", Page, false) \
  X(caUP1, "Up", "", Page, false) \
  X(caDOWN1, "Down", "", Page, false) \
  X(caAddEvent1, "Add &event", "", Page, false) \
  X(caEditEvent1, "E&dit event", "", Page, false) \
  X(caRemoveEvent1, "Re&move event", "", Page, false) \
  X(caSendEventWhenRead1, "Send event when read", "", Page, false) \
  /* MODBUS Reader and MODBUS scripts and events */ \
  X(caAddMODBUSReaderScript1, "Add script", "", Page, false) \
  X(caEditMODBUSReaderScript1, "Edit script", "", Page, false) \
  X(caRemoveMODBUSReaderScript1, "Remove script", "", Page, false) \
  X(caMODBUSReaderUP1, "Up", "", Page, false) \
  X(caMODBUSReaderDOWN1, "Down", "", Page, false) \
  X(caAddMODBUSReaderEvent1, "Add event", "", Page, false) \
  X(caEditMODBUSReaderEvent1, "Edit event", "", Page, false) \
  X(caRemoveMODBUSReaderEvent1, "Remove event", "", Page, false) \
  X(caAddMODBUSScript1, "Add Script", "", Page, false) \
  X(caEditMODBUSScript1, "Edit Script", "", Page, false) \
  X(caRemoveMODBUSScript1, "Remove Script", "", Page, false) \
  X(caMODBUSUP1, "Up", "", Page, false) \
  X(caMODBUSDOWN1, "Down", "", Page, false) \
  /* Elgama devices */ \
  X(caAddElgDevice, "Add device", "", Page, false) \
  X(caEditElgDevice, "Edit device", "", Page, false) \
  X(caRemoveElgDevice, "Remove device", "", Page, false) \
  X(caElgUp, "Up", "", Page, false) \
  X(caElgDown, "Down", "", Page, false) \
  /* Wave radio device list */ \
  X(caSendCoronisList, "Upload device list", "", Page, false) \
  X(caDownloadCoronisList, "Download device list", "", Page, false) \
  X(caDeleteSelectedCoronisDevice, "Delete selected device", "", Page, false) \
  X(caDeleteAllCoronisList, "Delete all list", "", Page, false) \
  X(caExprtCSVFile, "Export CSV file", "", Page, false) \
  X(caImportCSVFile, "Import file", "", Page, false) \
  /* Windows and program tools */ \
  X(caDeviceList1, "USB Device List", "Ctrl+L", Program, false) \
  X(caLogWindow1, "Log Window", "Ctrl+D", Program, false) \
  X(caShowTestWindow1, "Test window", "", Program, true) \
  X(caTarnSystemReadArray1, "Tarn read array", "", Program, false) \
  X(caBroadcastPort1, "Change broadcast port", "Ctrl+B", Program, false) \
  X(caFindDevicesInLocalNetwork1, "Find devices in local network", "Ctrl+F", Program, true) \
  X(caEthernetDeviceList1, "Ethernet device list", "Ctrl+E", Program, true) \
  X(caConnectToAddress1, "Connect to address...", "", Program, false) \
  X(caOpenConfigFile1, "Open configuration file...", "Ctrl+O", Program, false) \
  X(caSaveConfigFile1, "Save configuration file", "", Program, false) \
  X(caUpdateAllList1, "Remote update all device list", "Alt+=", Program, true) \
  X(caShowWindow, "Show archive window", "", Program, false) \
  X(caOpenDatabase, "OpenDatabase", "Ctrl+Shift+F12", Program, false) \
  X(caExit1, "Exit", "Alt+X", Program, false)

// The Ethernet device list window's own actions (its buttons and menu).
#define TARN_DEVICE_LIST_ACTIONS(X) \
  X(caAdd1, "&Add", "", Program, false) \
  X(caEdit1, "&Edit", "", Program, false) \
  X(caDelete1, "&Delete", "", Program, false) \
  X(caConnected1, "&Connected", "F9", Program, true) \
  X(caLogDevice1, "Log device", "", Program, true) \
  X(caConfigure1, "Configure", "", Program, false) \
  X(caLocation1, "Location", "", Program, false)

// The device update list window's own actions.
#define TARN_UPDATE_LIST_ACTIONS(X) \
  X(caUpdateDevices1, "Execute", "", Program, true) \
  X(caEnableFullUpload1, "Enable Full Upload", "Shift+F12", Program, false)

// The name of one catalogued action. Only the catalog makes them.
class ActionId {
 public:
  constexpr const char* name() const { return name_; }
  constexpr operator const char*() const { return name_; }
  operator QString() const { return QString::fromLatin1(name_); }
  // By text: the same id may sit at other addresses in other files.
  friend constexpr bool operator==(ActionId a, ActionId b) { return std::string_view(a.name_) == b.name_; }
  friend constexpr bool operator!=(ActionId a, ActionId b) { return !(a == b); }

#define TARN_DECLARE_ACTION_ID(id, caption, shortcut, kind, checkable) static const ActionId id;
  TARN_MAIN_WINDOW_ACTIONS(TARN_DECLARE_ACTION_ID)
  TARN_DEVICE_LIST_ACTIONS(TARN_DECLARE_ACTION_ID)
  TARN_UPDATE_LIST_ACTIONS(TARN_DECLARE_ACTION_ID)
#undef TARN_DECLARE_ACTION_ID

 private:
  constexpr explicit ActionId(const char* name) : name_(name) {}
  const char* name_;
};

#define TARN_DEFINE_ACTION_ID(id, caption, shortcut, kind, checkable) inline constexpr ActionId ActionId::id{#id};
TARN_MAIN_WINDOW_ACTIONS(TARN_DEFINE_ACTION_ID)
TARN_DEVICE_LIST_ACTIONS(TARN_DEFINE_ACTION_ID)
TARN_UPDATE_LIST_ACTIONS(TARN_DEFINE_ACTION_ID)
#undef TARN_DEFINE_ACTION_ID

struct ActionDef {
  const char* name;      // objectName, the text of its ActionId
  const char* caption;   // exact caption ("&" marks the accelerator)
  const char* shortcut;  // QKeySequence text, empty when none
  ActionKind kind;
  bool checkable = false;
};

const std::vector<ActionDef>& MainWindowActions();
const std::vector<ActionDef>& DeviceListActions();
const std::vector<ActionDef>& UpdateListActions();

}  // namespace tarn::ui
