/*
 * Holds the main window's action table as data. Each entry gives an object name, a caption, a
 * shortcut text, an ActionKind and, optionally, a checkable flag. TfmMainForm::createActions walks
 * the list in order and makes one QAction per entry. Device entries go to the binder to be
 * managed, Page entries start disabled, and Program entries stay enabled. ActionListUpdate later
 * looks the actions up by these names.
 */
#include "ui/shell/action_catalog.h"

namespace tarn::ui {

// The table is a function-local static: it is built on the first call and shared by every later
// call, which C++ guarantees even across threads.
const std::vector<ActionDef>& MainWindowActions() {
  using K = ActionKind;
  // Entries with four fields leave checkable at its default of false. Five entries set it true:
  // caUploadAndCompare1, caShowTestWindow1, caFindDevicesInLocalNetwork1, caEthernetDeviceList1
  // and caUpdateAllList1. An empty shortcut string means no shortcut, because createActions tests
  // its first character before building a QKeySequence. Captions are copied with
  // QString::fromUtf8, and a single "&" in them marks the accelerator letter. Each name appears
  // once, since actions are later found by objectName. caStartUploader1 and caUploadFirmware1
  // share a caption but differ in name and shortcut.
  static const std::vector<ActionDef> list = {
      // Device configuration
      {"caLoadDeviceSettings1", "Load device settings", "F3", K::Device},
      {"caUploadDeviceSettings1", "Upload device settings", "F2", K::Device},
      {"caUploadSettingsWithoutAsk", "UploadSettingsWithoutAsk", "", K::Device},
      {"caSetDefaultSettings1", "Restore default settings", "Ctrl+R", K::Device},
      {"caWriteToFileSettings", "Write settings to file ", "", K::Device},
      {"caReadFromFileSettings", "Read settings from file", "", K::Device},
      // Modules
      {"caReadModuleConfig1", "Read Module Config", "", K::Device},
      {"caWriteModuleConfig1", "Write Module Configs", "", K::Device},
      {"caRestartModule1", "Restart selected module", "", K::Device},
      {"caReadFullConfig", "Read full config", "", K::Device},
      {"caSaveFullConfig1", "Save full config", "", K::Device},
      {"caSaveModuleConfiguration1", "Save module configuration", "", K::Page},
      {"caLoadModuleConfiguration1", "Load module configuration", "", K::Page},
      // Clock, inputs/outputs, location, registration
      {"caSetDeviceClock1", "Set device clock", "Ctrl+Q", K::Device},
      {"caChangeDateTime", "Change date time", "", K::Device},
      {"caGetClock", "GetClock", "", K::Device},
      {"caSetIO1", "Set IO", "", K::Device},
      {"caGetIO1", "GetIO", "", K::Device},
      {"caSetEXTIO1", "Set EXT IO", "", K::Device},
      {"caGetEXTIO1", "Get EXT IO", "", K::Device},
      {"caReInitTemperatureSensors1", "Reinit temperature sensors", "", K::Device},
      {"caChangeTemperSensorName1", "ChangeTemperSensorName", "", K::Device},
      {"caEditTemperSensorName1", "Edit sensor name", "", K::Device},
      {"caGPSlocation", "GPS location", "Ctrl+G", K::Device},
      {"caGetGPSlocation", "Get GPS location", "", K::Device},
      {"caGetRegistration", "Get registration", "", K::Device},
      // Archives
      {"caResetArchives1", "Reset archives", "Ctrl+Del", K::Device},
      {"caReadArray0", "Read array 0", "Ctrl+`", K::Device},
      {"caReadArray1", "Read array 1", "Ctrl+1", K::Device},
      {"caReadArray2", "Read array 2", "Ctrl+2", K::Device},
      {"caReadArray3", "Read array 3", "Ctrl+3", K::Device},
      // Firmware
      {"caRestartDevice1", "Restart device", "Ctrl+S", K::Device},
      {"caStartUploader1", "Upload new firmware", "Ctrl+]", K::Device},
      {"caUploadFirmware1", "Upload new firmware", "Ctrl+U", K::Device},
      {"caUploadHEX1", "Upload HEX", "Ctrl+,", K::Device},
      {"caDownloadFirmware1", "Download firmware", "Ctrl+P", K::Device},
      {"caUploadFirmwareToFlash1", "Remote upload new firmware", "Ctrl+=", K::Device},
      {"caUploadHEXToFlash1", "Upload HEX To Flash", "Ctrl+.", K::Device},
      {"caUploadFirmwareFile1", "UploadFirmwareFile", "", K::Device},
      {"caDownloadFirmwareFromFlash1", "Download firmware from flash", "Ctrl+-", K::Device},
      {"caUploadAndCompare1", "Upload and compare", "", K::Program, true},
      {"caConvertFile1", "Convert file", "Ctrl+Shift+`", K::Program},
      // M-Bus meter list and QVU-4
      {"caReadMeterList", "Read meter list", "", K::Device},
      {"caWriteMeterList", "Write meter list", "", K::Device},
      {"caUpdateMeterList", "Update meter list", "", K::Device},
      {"caClearMeterList", "Clear meter list", "", K::Device},
      {"caqvu4T4update", "QVU-4 T4 update", "", K::Device},
      // Lighting module commands
      {"caABBreset", "ABB reset", "", K::Device},
      {"caABBSetLight", "ABB set light", "", K::Device},
      {"caABBGetScheduler", "ABB get scheduler", "", K::Device},
      {"caABBSetScheduler", "ABB set scheduler", "", K::Device},
      {"caABBLightOn", "ABB light on", "", K::Device},
      {"caABBLightOff", "ABB light off", "", K::Device},
      {"caABBALLRelayOn", "ABB all relay on", "", K::Device},
      {"caABBALLrelayOff", "ABB all relay off", "", K::Device},
      {"caABBrealyOnOff", "ABB realy On/Off", "", K::Device},
      // M-Bus scripts and events
      {"caAddScript1", "&Add script", "", K::Page},
      {"caEditScript1", "Edit scri&pt", "", K::Page},
      {"caRemoveScript1", "&Remove script", "", K::Page},
      {"caUP1", "Up", "", K::Page},
      {"caDOWN1", "Down", "", K::Page},
      {"caAddEvent1", "Add &event", "", K::Page},
      {"caEditEvent1", "E&dit event", "", K::Page},
      {"caRemoveEvent1", "Re&move event", "", K::Page},
      {"caSendEventWhenRead1", "Send event when read", "", K::Page},
      // MODBUS Reader and MODBUS scripts and events
      {"caAddMODBUSReaderScript1", "Add script", "", K::Page},
      {"caEditMODBUSReaderScript1", "Edit script", "", K::Page},
      {"caRemoveMODBUSReaderScript1", "Remove script", "", K::Page},
      {"caMODBUSReaderUP1", "Up", "", K::Page},
      {"caMODBUSReaderDOWN1", "Down", "", K::Page},
      {"caAddMODBUSReaderEvent1", "Add event", "", K::Page},
      {"caEditMODBUSReaderEvent1", "Edit event", "", K::Page},
      {"caRemoveMODBUSReaderEvent1", "Remove event", "", K::Page},
      {"caAddMODBUSScript1", "Add Script", "", K::Page},
      {"caEditMODBUSScript1", "Edit Script", "", K::Page},
      {"caRemoveMODBUSScript1", "Remove Script", "", K::Page},
      {"caMODBUSUP1", "Up", "", K::Page},
      {"caMODBUSDOWN1", "Down", "", K::Page},
      // Elgama devices
      {"caAddElgDevice", "Add device", "", K::Page},
      {"caEditElgDevice", "Edit device", "", K::Page},
      {"caRemoveElgDevice", "Remove device", "", K::Page},
      {"caElgUp", "Up", "", K::Page},
      {"caElgDown", "Down", "", K::Page},
      // Wave radio device list
      {"caSendCoronisList", "Upload device list", "", K::Page},
      {"caDownloadCoronisList", "Download device list", "", K::Page},
      {"caDeleteSelectedCoronisDevice", "Delete selected device", "", K::Page},
      {"caDeleteAllCoronisList", "Delete all list", "", K::Page},
      {"caExprtCSVFile", "Export CSV file", "", K::Page},
      {"caImportCSVFile", "Import file", "", K::Page},
      // Windows and program tools
      {"caDeviceList1", "USB Device List", "Ctrl+L", K::Program},
      {"caLogWindow1", "Log Window", "Ctrl+D", K::Program},
      {"caShowTestWindow1", "Test window", "", K::Program, true},
      {"caTarnSystemReadArray1", "Tarn read array", "", K::Program},
      {"caBroadcastPort1", "Change broadcast port", "Ctrl+B", K::Program},
      {"caFindDevicesInLocalNetwork1", "Find devices in local network", "Ctrl+F", K::Program, true},
      {"caEthernetDeviceList1", "Ethernet device list", "Ctrl+E", K::Program, true},
      {"caUpdateAllList1", "Remote update all device list", "Alt+=", K::Program, true},
      {"caShowWindow", "Show archive window", "", K::Program},
      {"caOpenDatabase", "OpenDatabase", "Ctrl+Shift+F12", K::Program},
      {"caExit1", "Exit", "Alt+X", K::Program},
  };
  // The returned reference stays valid for the rest of the program, because it refers to the
  // static vector.
  return list;
}

}  // namespace tarn::ui
