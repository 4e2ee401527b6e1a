/*
 * Reads and edits the packed record lists inside a module slot's block and turns their records
 * into table rows for the script and event pages. RecordCount clamps the stored count to the
 * list's capacity, and every edit goes through GetRecord and PutRecord. These refuse, or
 * zero-fill, anything past the capacity. The row builders read typed records through RecordAt and
 * turn stored indices into names, falling back to the number when a list has no such entry.
 */
#include "core/modules/module_scripts.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/archives/names.h"
#include "core/modules/bit_field.h"
#include "core/modules/module_lists.h"

namespace tarn {

std::size_t RecordCount(const TModuleBlock& b, const RecordListLayout& l) {
  // A count byte of 200 on a list of capacity 20 reads as 20, so a bad count never leads past the
  // list.
  return std::min<std::size_t>(b.bytes[l.countOffset], l.capacity);
}

bool RecordCountDamaged(const TModuleBlock& b, const RecordListLayout& l) { return b.bytes[l.countOffset] > l.capacity; }

std::vector<uint8_t> GetRecord(const TModuleBlock& b, const RecordListLayout& l, std::size_t index) {
  // An index past the capacity yields a zeroed record of the right size instead of reading outside
  // the list.
  if (index >= l.capacity) return std::vector<uint8_t>(l.recordSize, 0);
  const auto first = b.bytes.begin() + std::ptrdiff_t(l.firstOffset + index * l.recordSize);
  return std::vector<uint8_t>(first, first + std::ptrdiff_t(l.recordSize));
}

bool PutRecord(TModuleBlock& b, const RecordListLayout& l, std::size_t index, const std::vector<uint8_t>& rec) {
  if (index >= l.capacity || rec.size() != l.recordSize) return false;
  std::copy(rec.begin(), rec.end(), b.bytes.begin() + std::ptrdiff_t(l.firstOffset + index * l.recordSize));
  return true;
}

bool AppendRecord(TModuleBlock& b, const RecordListLayout& l, const std::vector<uint8_t>& rec) {
  const std::size_t n = RecordCount(b, l);
  // A count beyond the capacity clamps to it, so such a list counts as full and the append is
  // refused.
  if (n >= l.capacity || !PutRecord(b, l, n, rec)) return false;
  b.bytes[l.countOffset] = uint8_t(n + 1);
  return true;
}

bool RemoveRecord(TModuleBlock& b, const RecordListLayout& l, std::size_t index) {
  const std::size_t n = RecordCount(b, l);
  if (index >= n) return false;
  // Later records shift down one place in order. With 3 in use, removing 0 moves 1 to 0 and 2 to
  // 1, zeroes record 2 and stores count 2. A count that was beyond the capacity is rewritten as
  // capacity - 1.
  for (std::size_t i = index; i + 1 < n; ++i) PutRecord(b, l, i, GetRecord(b, l, i + 1));
  PutRecord(b, l, n - 1, std::vector<uint8_t>(l.recordSize, 0));
  b.bytes[l.countOffset] = uint8_t(n - 1);
  return true;
}

bool SwapRecords(TModuleBlock& b, const RecordListLayout& l, std::size_t i, std::size_t j) {
  const std::size_t n = RecordCount(b, l);
  if (i >= n || j >= n) return false;
  // The first record is copied out before it is overwritten. When i equals j the block ends
  // unchanged.
  const auto a = GetRecord(b, l, i);
  PutRecord(b, l, i, GetRecord(b, l, j));
  PutRecord(b, l, j, a);
  return true;
}

namespace {

std::string FromList(const ModuleValueList& list, unsigned index) {
  return index < list.size() ? std::string(list[index]) : std::to_string(index);
}

template <typename R>
R RecordAt(const TModuleBlock& b, const RecordListLayout& l, std::size_t i) {
  R r;
  const auto bytes = GetRecord(b, l, i);
  r.assign(bytes.data(), bytes.size());
  return r;
}

}  // namespace

std::string QuantityText(unsigned index) {
  // Entry 0 ("Empty") and the empty last entry are names too; only an index
  // past the list shows its number.
  return index < kQuantityNames.count ? std::string(QuantityName(index)) : std::to_string(index);
}
std::string DimText(unsigned index) {
  return index < kUnitNames.count ? std::string(UnitName(index)) : std::to_string(index);
}
std::string EventKindText(unsigned index) { return FromList(EventKindNames, index); }
std::string ValueFormatText(unsigned index) { return FromList(MODBUSValueFormatNames, index); }

std::string RegisterText(uint16_t value, bool hex) {
  if (!hex) return std::to_string(value);
  char buf[8];
  // Always four digits with leading zeros: 500 gives "01F4", 65535 gives "FFFF".
  std::snprintf(buf, sizeof buf, "%04X", unsigned(value));
  return buf;
}

std::optional<uint16_t> ParseRegister(const std::string& text, bool hex) {
  std::string t = text;
  if (hex) {
    // Only hexadecimal text may carry "$" or "0x". A lone "0x" is not stripped and then fails on
    // its 'x', while a lone "$" leaves an empty text that is refused below.
    if (!t.empty() && t[0] == '$') t.erase(0, 1);
    else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
  }
  // At most eight digits keep the accumulator within 32 bits until the 65535 check.
  if (t.empty() || t.size() > 8) return std::nullopt;
  unsigned long v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return std::nullopt;
    // For "$1f4" in hex this gives 1, then 31, then 500.
    v = v * (hex ? 16 : 10) + unsigned(d);
  }
  if (v > 0xFFFF) return std::nullopt;
  return uint16_t(v);
}

std::vector<std::string> MBusScriptColumns() { return {"Nb", "Param type", "Unit", "Tarif", "Stor.", "Func."}; }
std::vector<std::string> EventColumns() { return {"Nb", "Param type", "Unit", "Event type", "Range value"}; }
std::vector<std::string> ModbusReaderScriptColumns() {
  return {"Nb", "Param type", "Dim", "Reg.", "Unit", "Tarif", "Format", "(10**x)"};
}
std::vector<std::string> ModbusScriptColumns() {
  return {"Nb", "ModBus addr", "Register", "Reg. count", "Reading function"};
}

std::vector<ListRow> MBusScriptRows(const TModuleBlock& b) {
  std::vector<ListRow> rows;
  for (std::size_t i = 0; i < RecordCount(b, kMBusScriptList); ++i) {
    const auto s = RecordAt<TMBusScript>(b, kMBusScriptList, i);
    // Nb counts from 1 while records count from 0. Only the quantity is named; unit, tariff,
    // storage and function show as numbers.
    rows.push_back({std::to_string(i + 1), QuantityText(s.get(TMBusScript::Quantity)),
                    std::to_string(getBits(s, TMBusScript::Unit)), std::to_string(getBits(s, TMBusScript::Tariff)),
                    std::to_string(getBits(s, TMBusScript::Storage)), std::to_string(getBits(s, TMBusScript::Function))});
  }
  return rows;
}

std::string EventRangeText(const TModuleEvent& e) {
  const unsigned v = e.get(TModuleEvent::CompareValue);
  // Only kind 3 adds the hexadecimal form; every other kind shows the plain decimal value.
  if (getBits(e, TModuleEvent::Kind) != 3) return std::to_string(v);
  char buf[24];
  // 300 gives "300 [012C]". The buffer holds the longest case, ten decimal and eight hexadecimal
  // digits.
  std::snprintf(buf, sizeof buf, "%u [%.4X]", v, v);
  return buf;
}

std::vector<ListRow> EventRows(const TModuleBlock& b) {
  std::vector<ListRow> rows;
  for (std::size_t i = 0; i < RecordCount(b, kModuleEventList); ++i) {
    const auto e = RecordAt<TModuleEvent>(b, kModuleEventList, i);
    rows.push_back({std::to_string(i + 1), QuantityText(e.get(TModuleEvent::Quantity)),
                    std::to_string(getBits(e, TModuleEvent::Unit)), EventKindText(getBits(e, TModuleEvent::Kind)),
                    EventRangeText(e)});
  }
  return rows;
}

std::vector<ListRow> ModbusReaderScriptRows(const TModuleBlock& b, bool hex) {
  using S = TMODBUSReaderScript;
  std::vector<ListRow> rows;
  for (std::size_t i = 0; i < RecordCount(b, kModbusReaderScriptList); ++i) {
    const auto s = RecordAt<S>(b, kModbusReaderScriptList, i);
    // The exponent column shows what exponentOf makes of the stored bits, not the bits themselves.
    rows.push_back({std::to_string(i + 1), QuantityText(s.get(S::Quantity)), DimText(s.get(S::Dim)),
                    RegisterText(s.get(S::Register), hex), std::to_string(getBits(s, S::Unit)),
                    std::to_string(getBits(s, S::Tariff)), ValueFormatText(getBits(s, S::Format)),
                    std::to_string(S::exponentOf(getBits(s, S::Exponent)))});
  }
  return rows;
}

std::vector<ListRow> ModbusScriptRows(const TModuleBlock& b, bool hex) {
  using S = TMODBUSScript;
  std::vector<ListRow> rows;
  for (std::size_t i = 0; i < RecordCount(b, kModbusScriptList); ++i) {
    const auto s = RecordAt<S>(b, kModbusScriptList, i);
    // Any nonzero function value shows as input registers, zero as holding registers.
    rows.push_back({std::to_string(i + 1), std::to_string(s.get(S::SlaveAddress)), RegisterText(s.get(S::Register), hex),
                    std::to_string(getBits(s, S::RegisterCount)),
                    getBits(s, S::Function) ? "Input Registers (4)" : "Holding Registers (3)"});
  }
  return rows;
}

std::vector<unsigned> EventQuantityChoices(const TModuleBlock& b, const RecordListLayout& scripts,
                                           std::size_t quantityByte, int own) {
  std::set<unsigned> q;
  // The set drops repeats and sorts, so scripts on quantities 5, 2, 5 give the choices 2, 5.
  for (std::size_t i = 0; i < RecordCount(b, scripts); ++i) q.insert(GetRecord(b, scripts, i)[quantityByte]);
  if (own >= 0) q.insert(unsigned(own));
  return std::vector<unsigned>(q.begin(), q.end());
}

}  // namespace tarn
