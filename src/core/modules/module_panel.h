#pragma once
// The module panel: the device-wide settings of the module subsystem
// (bytes 0-16 and the ModuleStatus bits of TFullModuleConfig) as the panel's
// boxes hold them, the module tree captions, the "Selected module" list, and
// the files a module slot or a whole module configuration is kept in.
//
// Taking the panel back is all or nothing: a box whose text is not a number,
// or a number its field cannot hold, refuses the store and is named, so what
// the panel shows is what is written (never the old value, never the low
// bits of a larger number).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/modules/module_config.h"

namespace tarn {

// Bytes 15-16 hold either a 16-bit MODBUS register offset, or the MODBUS
// port byte followed by the default module. The device reads them the second
// way once it has a configuration the configurator read from it; before that
// (and for a module file edited without a device) the first way.
enum class Ver102Reading { RegisterOffset, PortAndDefault };

// The panel's boxes as texts, and its switches.
struct ModulePanelValues {
  bool enableConnect = false;      // cbTarnEnabled1
  std::string tarnPort;            // edTarnPort1
  std::string tcpModbusPort;       // edTCPMODBUSPort1
  std::string modbusPort;          // edMODBUSPort1 (byte or 16-bit, by the reading)
  bool remoteEnabled = false;      // cbTarnRemEnabled1
  int remoteInterface = 0;         // cbTarnRemInterface1: 0 Ethernet, 1 GPRS
  std::array<std::string, 4> remoteAddr;  // edTarnRemAddr01..04
  std::string remotePort;          // edTarnRemPort1
  std::string connPeriod;          // edTarnRemPeriod1
};

ModulePanelValues ShowModulePanel(const TFullModuleConfig& cfg, Ver102Reading reading);

// A box whose text the field cannot take.
struct PanelFieldError {
  std::string control;  // object name of the box
  std::string label;    // the box's caption, for the message
};

// The boxes that do not convert, in panel order; empty when all do.
std::vector<PanelFieldError> CheckModulePanel(const ModulePanelValues& v, Ver102Reading reading);

// Stores the panel into the record and seals it: TarnEnable is rebuilt from
// the three switches (bits 3-7 written as 0), the ports, address and period
// from their boxes, bytes 15-16 by the reading. Byte 16 (the default module)
// changes only when pickedDefault holds the slot number the user chose.
// Nothing is written when a box does not convert: the result names them.
std::vector<PanelFieldError> StoreModulePanel(const ModulePanelValues& v, Ver102Reading reading,
                                              std::optional<uint8_t> pickedDefault, TFullModuleConfig& cfg);

// --- Module tree and "Selected module" -------------------------------------

// The type's display name, or "Unknown (N)" for a code without a row.
std::string ModuleTypeDisplayName(unsigned code);
// "k-Name" of tree node slot (k = slot + 1).
std::string SlotCaption(std::size_t slot, unsigned code);

struct DefaultModuleEntry {
  std::string caption;
  uint8_t slot;  // 0 "Transparent", k = 1..6 slot k - 1
};
// "Transparent", then every slot that is not empty, by its caption.
std::vector<DefaultModuleEntry> DefaultModuleEntries(const TFullModuleConfig& cfg);
// The entry whose slot number equals defaultModule; 0 ("Transparent") when
// none does.
int DefaultModuleEntryIndex(const std::vector<DefaultModuleEntry>& entries, uint8_t defaultModule);

// --- Module files ----------------------------------------------------------

constexpr std::size_t kModuleFileSize = 1 + TFullModuleConfig::kBlockSize;  // .bin
constexpr std::size_t kFullModuleFileSize = TFullModuleConfig::Size;        // .modconf

// The slot's type byte followed by its 128-byte block.
std::string ModuleFileBytes(const TFullModuleConfig& cfg, std::size_t slot);
// Takes a .bin file's bytes into the slot: false (nothing changed) unless
// there are exactly 129 of them.
bool TakeModuleFile(const std::string& bytes, TFullModuleConfig& cfg, std::size_t slot);
// A .modconf file's bytes: false (nothing changed) unless exactly 804.
bool TakeFullModuleFile(const std::string& bytes, TFullModuleConfig& cfg);

// Proposed name of a slot's file: "<caption> module", every character a file
// name cannot hold on the common systems (/ \ : * ? " < > | and control
// characters) replaced by a space.
std::string ProposedModuleFileName(const std::string& caption);

// The address of a module, typed in decimal or, for the types whose meters
// are numbered in hexadecimal (14, 19), in hexadecimal.
bool ModuleAddressIsHex(unsigned code);
std::optional<uint32_t> ParseModuleAddress(const std::string& text, bool hex);
std::string ModuleAddressText(uint32_t address, bool hex);

}  // namespace tarn
