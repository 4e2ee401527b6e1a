/*
 * Converts the module record's device-wide settings to and from the panel's box texts, and builds
 * the tree captions, the "Selected module" list, slot and whole-record files, and module address
 * texts. ShowModulePanel fills ModulePanelValues from the record. CheckModulePanel tests every box
 * against the ranges Boxes gives. StoreModulePanel runs that check first, writes nothing unless it
 * passes, then seals the record. A show and its later store should use the same Ver102Reading,
 * since it picks both the field the MODBUS box maps to and that box's range.
 */
#include "core/modules/module_panel.h"

#include <limits>
#include <string_view>

#include "core/config/input_rules.h"
#include "core/modules/module_types.h"

namespace tarn {

namespace {
using M = TFullModuleConfig;

std::string Num(long long v) { return std::to_string(v); }

// One box with the range of its field.
struct PanelBox {
  const std::string ModulePanelValues::*text;
  const char* control;
  const char* label;
  long long min, max;
};

std::vector<PanelBox> Boxes(Ver102Reading reading) {
  // In the port-and-default reading the MODBUS port is one byte, so 256 is refused there but
  // accepted as a register offset.
  const long long modbusMax = reading == Ver102Reading::PortAndDefault ? 0xFF : 0xFFFF;
  return {
      {&ModulePanelValues::tarnPort, "edTarnPort1", "TCP port", 0, 0xFFFF},
      {&ModulePanelValues::tcpModbusPort, "edTCPMODBUSPort1", "TCP/MODBUS port", 0, 0xFFFF},
      {&ModulePanelValues::modbusPort, "edMODBUSPort1", "MODBUS Port", 0, modbusMax},
      {&ModulePanelValues::remotePort, "edTarnRemPort1", "Remote port", 0, 0xFFFF},
      {&ModulePanelValues::connPeriod, "edTarnRemPeriod1", "Default connection period (sec)",
       std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
  };
}

const char* const kAddrControls[] = {"edTarnRemAddr01", "edTarnRemAddr02", "edTarnRemAddr03", "edTarnRemAddr04"};
}  // namespace

ModulePanelValues ShowModulePanel(const TFullModuleConfig& cfg, Ver102Reading reading) {
  ModulePanelValues v;
  v.enableConnect = getBits(cfg, M::TarnConnectEnabled) != 0;
  v.tarnPort = Num(cfg.get(M::TarnPort));
  v.tcpModbusPort = Num(cfg.get(M::TCPMODBUS_Port));
  // The one box shows either the port byte or the 16-bit register offset, chosen by the reading.
  v.modbusPort = reading == Ver102Reading::PortAndDefault ? Num(cfg.get(M::MODBUS_Port))
                                                          : Num(cfg.get(M::MODBUS_RegisterOffset));
  v.remoteEnabled = getBits(cfg, M::TarnRemoteEnabled) != 0;
  v.remoteInterface = getBits(cfg, M::TarnRemoteGPRS);
  for (std::size_t i = 0; i < 4; ++i) v.remoteAddr[i] = Num(cfg.bytes[M::TarnRAddr.off + i]);
  v.remotePort = Num(cfg.get(M::TarnRPort));
  v.connPeriod = Num(cfg.get(M::TarnConnPeriod));
  return v;
}

std::vector<PanelFieldError> CheckModulePanel(const ModulePanelValues& v, Ver102Reading reading) {
  std::vector<PanelFieldError> bad;
  for (const PanelBox& b : Boxes(reading)) {
    // Every failing box is collected rather than stopping at the first, so all of them can be
    // named at once.
    if (!StrictDecimal(v.*(b.text), b.min, b.max)) bad.push_back({b.control, b.label});
    // The address boxes stand between the MODBUS port and the remote port on the panel.
    if (b.text == &ModulePanelValues::modbusPort)
      for (std::size_t i = 0; i < 4; ++i)
        if (!StrictDecimal(v.remoteAddr[i], 0, 255)) bad.push_back({kAddrControls[i], "Remote Server"});
  }
  return bad;
}

std::vector<PanelFieldError> StoreModulePanel(const ModulePanelValues& v, Ver102Reading reading,
                                              std::optional<uint8_t> pickedDefault, TFullModuleConfig& cfg) {
  std::vector<PanelFieldError> bad = CheckModulePanel(v, reading);
  if (!bad.empty()) return bad;
  // Only reached after every box passed its own narrower range, so the dereference always finds a
  // value. The wide range lets one lambda serve all fields. In the enable byte, bit 0 is connect,
  // bit 1 is GPRS and bit 2 is remote, so all three on gives 7.
  auto num = [](const std::string& t) { return *StrictDecimal(t, std::numeric_limits<int32_t>::min(), 0xFFFFFFFFll); };

  // The whole byte: bits 3-7 mean nothing to the device and go out as 0.
  cfg.set(M::TarnEnable, (v.enableConnect ? 1 : 0) | (v.remoteInterface == 1 ? 2 : 0) | (v.remoteEnabled ? 4 : 0));
  cfg.set(M::TarnPort, num(v.tarnPort));
  cfg.set(M::TCPMODBUS_Port, num(v.tcpModbusPort));
  if (reading == Ver102Reading::PortAndDefault) {
    cfg.set(M::MODBUS_Port, num(v.modbusPort));
    // Byte 16 keeps its stored value unless an entry was picked. In the register-offset reading
    // bytes 15-16 belong to the offset, so any pick is ignored there.
    if (pickedDefault) cfg.set(M::DefaultModule, *pickedDefault);
  } else {
    cfg.set(M::MODBUS_RegisterOffset, num(v.modbusPort));
  }
  for (std::size_t i = 0; i < 4; ++i) cfg.bytes[M::TarnRAddr.off + i] = static_cast<uint8_t>(num(v.remoteAddr[i]));
  cfg.set(M::TarnRPort, num(v.remotePort));
  // The period box was checked against the int32 range, so this narrowing loses nothing, negative
  // values included.
  cfg.set(M::TarnConnPeriod, static_cast<int32_t>(num(v.connPeriod)));
  SealModuleConfig(cfg);
  return {};
}

// --- Tree and "Selected module" ----------------------------------------------

std::string ModuleTypeDisplayName(unsigned code) {
  if (const TModuleTypeRow* row = ModuleTypeRow(code)) return row->Name;
  return "Unknown (" + std::to_string(code) + ")";
}

std::string SlotCaption(std::size_t slot, unsigned code) {
  return std::to_string(slot + 1) + "-" + ModuleTypeDisplayName(code);
}

std::vector<DefaultModuleEntry> DefaultModuleEntries(const TFullModuleConfig& cfg) {
  std::vector<DefaultModuleEntry> list{{"Transparent", 0}};
  for (std::size_t k = 0; k < M::kSlots; ++k)
    if (cfg.type(k) != mtEmpty) list.push_back({SlotCaption(k, cfg.type(k)), static_cast<uint8_t>(k + 1)});
  return list;
}

int DefaultModuleEntryIndex(const std::vector<DefaultModuleEntry>& entries, uint8_t defaultModule) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].slot == defaultModule) return static_cast<int>(i);
  // A default that names an empty or missing slot selects "Transparent". For entries with slots 0,
  // 1, 3, default 3 gives index 2 and default 2 gives 0.
  return 0;
}

// --- Files --------------------------------------------------------------------

std::string ModuleFileBytes(const TFullModuleConfig& cfg, std::size_t slot) {
  // The buffer starts zero-filled, so any byte the block does not cover goes out as 0.
  std::string out(kModuleFileSize, '\0');
  out[0] = static_cast<char>(cfg.type(slot));
  const TModuleBlock b = cfg.block(slot);
  for (std::size_t i = 0; i < b.size(); ++i) out[1 + i] = static_cast<char>(b.bytes[i]);
  return out;
}

bool TakeModuleFile(const std::string& bytes, TFullModuleConfig& cfg, std::size_t slot) {
  // Checked before anything is changed, so a wrong-sized file or an out-of-range slot leaves cfg
  // untouched.
  if (bytes.size() != kModuleFileSize || slot >= M::kSlots) return false;
  TModuleBlock b;
  for (std::size_t i = 0; i < b.size(); ++i) b.bytes[i] = static_cast<uint8_t>(bytes[1 + i]);
  cfg.setType(slot, static_cast<uint8_t>(bytes[0]));
  cfg.setBlock(slot, b);
  return true;
}

bool TakeFullModuleFile(const std::string& bytes, TFullModuleConfig& cfg) {
  if (bytes.size() != kFullModuleFileSize) return false;
  return cfg.assign(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string ProposedModuleFileName(const std::string& caption) {
  std::string name = caption + " module";
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters, DEL and the listed characters become spaces and the length stays the
    // same, so "2-A/B" gives "2-A B module".
    if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = ' ';
  }
  return name;
}

// --- Addresses ----------------------------------------------------------------

bool ModuleAddressIsHex(unsigned code) { return code == mtWTT16 || code == mtKestRadioBox; }

std::optional<uint32_t> ParseModuleAddress(const std::string& text, bool hex) {
  if (hex) {
    const auto v = StrictHex(text, 0xFFFFFFFFul);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
  }
  const auto v = StrictDecimal(text, 0, 0xFFFFFFFFll);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::string ModuleAddressText(uint32_t address, bool hex) {
  if (!hex) return std::to_string(address);
  static const char* digits = "0123456789ABCDEF";
  // At least two digits: "05", "5A", "1F4".
  std::string s;
  // Digits are taken from the lowest nibble and prepended. The loop runs at least once and goes on
  // until the value is spent and two digits exist, so 0 gives "00", 5 gives "05" and 500 gives
  // "1F4".
  do {
    s.insert(s.begin(), digits[address & 0xF]);
    address >>= 4;
  } while (address || s.size() < 2);
  return s;
}

}  // namespace tarn
