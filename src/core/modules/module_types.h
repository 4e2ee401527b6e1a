#pragma once
// The module types a slot can hold: display names, the archive codes that
// tie archive records to a type, the editor page (and so the block layout)
// of each type, and the default block a slot gets when its type is chosen.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/modules/module_config.h"

namespace tarn {

// Type codes, the slot's ModuleType byte.
enum ModuleTypeCode : uint8_t {
  mtEmpty = 0,
  mtQVS3 = 1,
  mtQVM1M = 2,
  mtQVM01M = 3,
  mtQVU01 = 4,
  mtQVU01SF = 5,
  mtQVU01M = 6,
  mtMBusDevice = 7,
  mtMultical = 8,
  mtHeatSystem = 9,
  mtMODBUSReader = 10,
  mtMODBUS = 11,
  mtSR1K = 12,
  mtBKT7 = 13,
  mtWTT16 = 14,
  mtKestWavecard = 15,
  mtPDCU = 16,
  mtTCPB03X = 17,
  mtElgama = 18,
  mtKestRadioBox = 19,
  mtAndon = 20,
  mtESMB = 21,
  mtAswega = 22,
  mtSempal = 23,
  mtABB = 24,
  mtTEGA = 25,
  mtZL6351 = 26,
  mtErgomera = 27,
  mtECLComfort = 28,
  mtSLOT = 29,
  mtUniversal = 30,
  mtLZQJ = 31,
};
constexpr std::size_t kModuleTypeCount = 32;

// The editor page of a type, numbered as the module page control's pages;
// it also names the block layout the type uses:
//   Empty -, MBus TMBusBlock, Heat THeatBlock, MODBUSReader TMODBUSReaderBlock,
//   MODBUS TMODBUSBlock, Wave TWaveBlock, Elgama TElgamaBlock, ESMB TESMBBlock,
//   ABB TABBBlock.
enum class ModulePage : uint8_t {
  Empty = 0,
  MBus = 1,
  Heat = 2,
  MODBUSReader = 3,
  MODBUS = 4,
  Wave = 5,
  Elgama = 6,
  ESMB = 7,
  ABB = 8,
};

struct TModuleTypeRow {
  const char* Name;         // UTF-8
  const char* ArchiveCode;  // manufacturer letters of the type's archive records; "" for none
  ModulePage Page;
};

extern const std::array<TModuleTypeRow, kModuleTypeCount> ModuleTypeTable;

// The row of a type code, or nullptr for a code of 32 or more (no name).
const TModuleTypeRow* ModuleTypeRow(unsigned code);
// Codes of 32 or more show the empty page.
ModulePage ModulePageOf(unsigned code);
// The first row (in code order) whose archive code equals the letters; -1
// when none does. Types 23 and 24 share "SPL", which resolves to 23.
int ModuleTypeByArchiveCode(const std::string& letters);

// Default block of each type code; choosing a type for a slot copies it over
// the slot's whole block. Types 0 and 16 are all zero; 7 and 20 are equal.
const std::array<TModuleBlock, kModuleTypeCount>& ModuleTemplates();
// Default HEAT System block of each HeatKind; copied over the block when the
// kind changes. The Pressure one is also the type 9 module template.
const std::array<THeatBlock, 3>& HeatTemplates();

// Sets slot's type and gives it the type's template (codes below 32;
// returns false and changes nothing otherwise, or for a slot past 5).
bool ApplyModuleTemplate(TFullModuleConfig& cfg, std::size_t slot, unsigned code);

}  // namespace tarn
