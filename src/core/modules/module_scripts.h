#pragma once
// The script and event lists kept in a module slot's 128-byte block: their
// rows as the pages show them, and the edits (add, replace, remove, move)
// done on the block's bytes.
//
// A list is a count byte and packed records after it. The count comes from
// the device or a file, so it is never trusted: everything here works on
// min(count, capacity) records and never reads or moves a byte outside the
// list's own records.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/modules/module_config.h"

namespace tarn {

struct RecordListLayout {
  std::size_t countOffset;
  std::size_t firstOffset;
  std::size_t recordSize;
  std::size_t capacity;
};

// M-Bus and MODBUS Reader events share their place in the block.
inline constexpr RecordListLayout kMBusScriptList{TMBusBlock::ScriptCount.off, TMBusBlock::Scripts.off,
                                                  TMBusScript::Size, TMBusBlock::kMaxScripts};
inline constexpr RecordListLayout kModuleEventList{TMBusBlock::EventCount.off, TMBusBlock::Events.off,
                                                   TModuleEvent::Size, TMBusBlock::kMaxEvents};
inline constexpr RecordListLayout kModbusReaderScriptList{TMODBUSReaderBlock::ScriptCount.off,
                                                          TMODBUSReaderBlock::Scripts.off, TMODBUSReaderScript::Size,
                                                          TMODBUSReaderBlock::kMaxScripts};
inline constexpr RecordListLayout kModbusScriptList{TMODBUSBlock::ScriptCount.off, TMODBUSBlock::Scripts.off,
                                                    TMODBUSScript::Size, TMODBUSBlock::kMaxScripts};
static_assert(kMBusScriptList.firstOffset + kMBusScriptList.capacity * 3 <= kModuleEventList.countOffset);
static_assert(kModbusReaderScriptList.firstOffset + 13 * 6 <= kModuleEventList.countOffset);
static_assert(kModbusScriptList.firstOffset + 26 * 4 <= TModuleBlock::Size);
static_assert(kModuleEventList.firstOffset + 6 * 4 <= TModuleBlock::Size);

// Records in use: the stored count, at most the capacity.
std::size_t RecordCount(const TModuleBlock& b, const RecordListLayout& l);
// The stored count is beyond the capacity (the list shows the capacity's
// worth with a warning).
bool RecordCountDamaged(const TModuleBlock& b, const RecordListLayout& l);
std::vector<uint8_t> GetRecord(const TModuleBlock& b, const RecordListLayout& l, std::size_t index);
// Writes record index (< capacity); false for an index outside the list.
bool PutRecord(TModuleBlock& b, const RecordListLayout& l, std::size_t index, const std::vector<uint8_t>& rec);
// Writes the record after the last one and counts it; false when full.
bool AppendRecord(TModuleBlock& b, const RecordListLayout& l, const std::vector<uint8_t>& rec);
// Moves the records after index down one place, counts one less and zeroes
// the freed last record; false for an index not in use.
bool RemoveRecord(TModuleBlock& b, const RecordListLayout& l, std::size_t index);
// Swaps two records in use.
bool SwapRecords(TModuleBlock& b, const RecordListLayout& l, std::size_t i, std::size_t j);

// --- Texts ------------------------------------------------------------------------
// A name from a list, or the stored number when the list has no such entry.
std::string QuantityText(unsigned index);
std::string DimText(unsigned index);
std::string EventKindText(unsigned index);
std::string ValueFormatText(unsigned index);
// "0x01F4"-less register text: 4 upper-case hexadecimal digits, or decimal.
std::string RegisterText(uint16_t value, bool hex);
// The register as typed: hexadecimal ("1F4", an optional "$" or "0x" before
// it) or decimal; nothing for text that is not such a number or above 65535.
std::optional<uint16_t> ParseRegister(const std::string& text, bool hex);

using ListRow = std::vector<std::string>;
std::vector<std::string> MBusScriptColumns();          // Nb, Param type, Unit, Tarif, Stor., Func.
std::vector<std::string> EventColumns();               // Nb, Param type, Unit, Event type, Range value
std::vector<std::string> ModbusReaderScriptColumns();  // Nb, Param type, Dim, Reg., Unit, Tarif, Format, (10**x)
std::vector<std::string> ModbusScriptColumns();        // Nb, ModBus addr, Register, Reg. count, Reading function
std::vector<ListRow> MBusScriptRows(const TModuleBlock& b);
std::vector<ListRow> EventRows(const TModuleBlock& b);
std::vector<ListRow> ModbusReaderScriptRows(const TModuleBlock& b, bool hex);
std::vector<ListRow> ModbusScriptRows(const TModuleBlock& b, bool hex);
// "Change" events show their compare value as "300 [012C]".
std::string EventRangeText(const TModuleEvent& e);

// The quantities an event can watch: those of the scripts (byte quantityByte
// of each record), each once, in quantity order, and the event's own one
// (-1: none) so editing never loses it.
std::vector<unsigned> EventQuantityChoices(const TModuleBlock& b, const RecordListLayout& scripts,
                                           std::size_t quantityByte, int own = -1);

}  // namespace tarn
