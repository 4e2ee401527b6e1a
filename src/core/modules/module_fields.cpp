/*
 * Builds the named field table of the module record and reads values and diffs through it. The
 * device-wide settings come first. Each slot then gets its type choice, and either the common head
 * fields by name or its whole block as bytes. The checksum comes last. Each field carries an
 * absolute offset in the 804-byte record, so slot fields add blockOffset(slot) to the layout
 * offset. The table depends on the record, because each slot's type decides which fields exist.
 */
#include "core/modules/module_fields.h"

#include <array>
#include <string>

#include "core/modules/module_lists.h"
#include "core/modules/module_types.h"

namespace tarn {
namespace {

using M = TFullModuleConfig;

// Built once, on the first call, from the Name column of ModuleTypeTable in table order, so a Type
// choice stores an index into that table.
const std::array<const char*, kModuleTypeCount>& TypeNames() {
  static const std::array<const char*, kModuleTypeCount> names = [] {
    std::array<const char*, kModuleTypeCount> n{};
    for (std::size_t i = 0; i < kModuleTypeCount; ++i) n[i] = ModuleTypeTable[i].Name;
    return n;
  }();
  return names;
}

template <typename T>
NamedField BitsOf(std::string path, std::size_t base, tarn::Bits<T> f) {
  return BitsField(std::move(path), base + f.off, sizeof(T), f.shift, f.width);
}

template <typename T>
NamedField ChoiceBits(std::string path, std::size_t base, tarn::Bits<T> f, const ModuleValueList& list) {
  return ChoiceOver(std::move(path), base + f.off, sizeof(T), f.shift, f.width, list.begin(), list.size());
}
// A choice over the whole byte at off, with no bit shift.
NamedField ChoiceByte(std::string path, std::size_t off, const ModuleValueList& list) {
  return ChoiceOver(std::move(path), off, 1, 0, 0, list.begin(), list.size());
}

// Slot k's block: the common head where the type's layout has it.
void AddSlot(std::vector<NamedField>& t, const TFullModuleConfig& cfg, std::size_t slot) {
  // Slot 2 is shown as "Module 3 / ", counting from one.
  const std::string S = "Module " + std::to_string(slot + 1) + " / ";
  const auto& names = TypeNames();
  t.push_back(ChoiceOver(S + "Type", M::ModuleType[slot].off, 1, 0, 0, names.data(), names.size()));
  // For example, slot 2 gives 32 + 2 * 128 = 288, so its Address (head offset 5) binds to byte
  // 293.
  const std::size_t base = M::blockOffset(slot);
  const ModulePage page = ModulePageOf(cfg.type(slot));
  // Only these five pages share head bytes 0-19. Every other type gets its 128 bytes as one bytes
  // field, so its changes show as a byte span.
  const bool head = page == ModulePage::MBus || page == ModulePage::MODBUSReader || page == ModulePage::MODBUS ||
                    page == ModulePage::Wave || page == ModulePage::ABB;
  if (!head) {
    t.push_back(BytesField(S + "Settings", base, M::kBlockSize));
    return;
  }
  using H = TModuleHead;
  // ABB uses only bit 0 as its status. Bits 1-4 are named apart so that every bit of the head's
  // 5-bit Status range is still covered.
  t.push_back(page == ModulePage::ABB ? BitsOf(S + "Status", base, TABBBlock::StatusOn)
                                      : ChoiceBits(S + "Status", base, H::Status, StatusNames));
  if (page == ModulePage::ABB) t.push_back(BitsField(S + "Status (bits 1-4)", base, 1, 1, 4));
  t.push_back(BitsOf(S + "Short ask", base, H::ShortAsk));
  t.push_back(ChoiceBits(S + "Ext. switch", base, H::ExtSwitch,
                         page == ModulePage::MBus ? ExtSwitchNamesMBus : ExtSwitchNames));
  // The MODBUS and wave pages name interface entry 5 "Waveport"; the other pages use the M-Bus
  // list.
  t.push_back(ChoiceByte(S + "Interface", base + H::InterfaceType.off,
                         page == ModulePage::MODBUS || page == ModulePage::Wave ? InterfaceNamesWaveport
                                                                                 : InterfaceNames));
  t.push_back(ChoiceByte(S + "Baud rate", base + H::Baudrate.off, BaudRateNames));
  t.push_back(ChoiceByte(S + "Parity", base + H::Parity.off, ParityNames));
  t.push_back(ChoiceByte(S + "Array", base + H::ArrayIndex.off, ArrayNames));
  t.push_back(NumberField(S + "Address", U32{base + H::Address.off}));
  t.push_back(NumberField(S + "Reading period", U32{base + H::ReadingPeriod.off}));
  t.push_back(HexField(S + "Options", U8{base + H::Options.off}));
  t.push_back(NumberField(S + "Time offset", U16{base + H::TimeOffset.off}));
  t.push_back(NumberField(S + "Timeout", U16{base + H::Timeout.off}));
  t.push_back(HexField(S + "Event flags", U16{base + H::EventFlags.off}));
  // Scripts, events and type-specific fields from byte 20 to the end of the block are compared as
  // raw bytes.
  t.push_back(BytesField(S + "Scripts and events", base + 20, M::kBlockSize - 20));
}

}  // namespace

std::vector<NamedField> ModuleConfigFields(const TFullModuleConfig& cfg) {
  std::vector<NamedField> t;
  const std::string P = "Modules / ";
  // Base 0, because the device-wide descriptors already hold absolute offsets.
  t.push_back(BitsOf(P + "Enable connect", 0, M::TarnConnectEnabled));
  t.push_back(ChoiceBits(P + "Remote interface", 0, M::TarnRemoteGPRS, RemoteInterfaceNames));
  t.push_back(BitsOf(P + "Remote connect to server", 0, M::TarnRemoteEnabled));
  {
    // Bits 3-7 have no names; a hex field keeps changes to them visible.
    NamedField rest = BitsField(P + "Connection flags (bits 3-7)", M::TarnEnable.off, 1, 3, 5);
    rest.format = FieldFormat::Hex;
    t.push_back(rest);
  }
  t.push_back(NumberField(P + "TCP port", M::TarnPort));
  t.push_back(AddressField(P + "Remote server", M::TarnRAddr.off));
  t.push_back(NumberField(P + "Remote port", M::TarnRPort));
  t.push_back(NumberField(P + "Connection period", M::TarnConnPeriod));
  t.push_back(NumberField(P + "MODBUS TCP port", M::TCPMODBUS_Port));
  // Bytes 15-16 are named here in their byte reading, port and default module; the 16-bit register
  // offset reading is not listed.
  t.push_back(NumberField(P + "MODBUS port", M::MODBUS_Port));
  t.push_back(NumberField(P + "Default module", M::DefaultModule));
  t.push_back(HexField(P + "System events", M::SystemEvents));
  t.push_back(BitsOf(P + "Always restart modules after changes", 0, M::AlwaysRestart));
  t.push_back(BitsOf(P + "Always need send events", 0, M::AlwaysNeedSendEvents));
  t.push_back(BitsOf(P + "Always Mbus line on", 0, M::AlwaysMBusLineOn));
  t.push_back(BitsOf(P + "Registration message", 0, M::RegistrationMessage));
  {
    // Option bits 4-31 are carried as one hex field, so a change among them still shows.
    NamedField rest = BitsField(P + "Option bits 4-31", M::ModuleStatus.off, 4, 4, 28);
    rest.format = FieldFormat::Hex;
    t.push_back(rest);
  }
  t.push_back(NumberField(P + "Module count", M::ModuleCount));
  // Each slot's fields are chosen by that slot's own type code in cfg.
  for (std::size_t slot = 0; slot < M::kSlots; ++slot) AddSlot(t, cfg, slot);
  t.push_back(HexField(P + "Checksum", M::CRC));
  return t;
}

std::vector<FieldValue> ModuleConfigValues(const TFullModuleConfig& cfg) {
  // Values are read through the table built from cfg itself, so each slot is read through its own
  // type's fields.
  return ReadFields(ModuleConfigFields(cfg), cfg.data(), cfg.size());
}

std::vector<FieldChange> DiffRecords(const TFullModuleConfig& before, const TFullModuleConfig& after) {
  // The seal follows the settings (sealed again before every write): not a
  // settings change of its own.
  TFullModuleConfig b = before;
  // Copying the new CRC onto before makes a reseal alone compare equal and give no changes.
  b.set(TFullModuleConfig::CRC, after.get(TFullModuleConfig::CRC));
  if (b == after) return {};
  // Each record gets its own table, because a changed slot type changes which fields that slot
  // has.
  return DiffFields(ModuleConfigFields(b), b.data(), ModuleConfigFields(after), after.data(), TFullModuleConfig::Size);
}

}  // namespace tarn
