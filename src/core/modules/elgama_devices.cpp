/*
 * Converts a module block's Elgama device records to and from plain field values and display rows,
 * reading and writing the packed bits through Bits descriptors. Records are copied out of the
 * block with GetRecord, changed in the copy, and written back whole with PutRecord.
 */
#include "core/modules/elgama_devices.h"

#include "core/modules/bit_field.h"
#include "core/modules/module_lists.h"

namespace tarn {

namespace {
using D = TElgDevice;

std::string Named(const ModuleValueList& list, unsigned index) {
  // An index past the end of the name list is shown as its number, so 7 shows as "7".
  return index < list.size() ? std::string(list[index]) : std::to_string(index);
}

template <typename T>
bool Fits(Bits<T> f, unsigned v) {
  // A field of width 2 takes 0 to 3; a field 32 or more bits wide takes any value.
  return f.width >= 32 || v < (1u << f.width);
}
}  // namespace

ElgDeviceFields ElgFieldsOf(const TElgDevice& d) {
  ElgDeviceFields f;
  f.id = d.get(D::ID);
  f.meterType = getBits(d, D::MeterType);
  f.interface = getBits(d, D::Interface);
  f.baudrate = getBits(d, D::Baudrate);
  f.protocol = getBits(d, D::Protocol);
  f.factor = getBits(d, D::Factor);
  return f;
}

bool PutElgFields(TElgDevice& d, const ElgDeviceFields& f) {
  // All values are checked before any is stored, so a false return leaves d unchanged.
  if (!Fits(D::MeterType, f.meterType) || !Fits(D::Interface, f.interface) || !Fits(D::Baudrate, f.baudrate) ||
      !Fits(D::Protocol, f.protocol) || !Fits(D::Factor, f.factor))
    return false;
  d.set(D::ID, f.id);
  setBits(d, D::Interface, f.interface);
  setBits(d, D::Baudrate, f.baudrate);
  setBits(d, D::MeterType, f.meterType);
  setBits(d, D::Protocol, f.protocol);
  setBits(d, D::Factor, f.factor);
  return true;
}

std::optional<TElgDevice> NewElgDevice(const ElgDeviceFields& f) {
  TElgDevice d;
  // A new record starts with Settings set to 1 before the fields are put in.
  d.set(D::Settings, 1);
  if (!PutElgFields(d, f)) return std::nullopt;
  return d;
}

std::vector<std::string> ElgDeviceColumns() {
  return {"Nb", "Device ID", "Device type", "Interface", "Baudrate", "Protocol", "Factor"};
}

TElgDevice ElgDeviceAt(const TModuleBlock& b, std::size_t index) {
  TElgDevice d;
  const auto bytes = GetRecord(b, kElgDeviceList, index);
  d.assign(bytes.data(), bytes.size());
  return d;
}

std::vector<ListRow> ElgDeviceRows(const TModuleBlock& b) {
  std::vector<ListRow> rows;
  const std::size_t n = RecordCount(b, kElgDeviceList);
  for (std::size_t i = 0; i < n; ++i) {
    const ElgDeviceFields f = ElgFieldsOf(ElgDeviceAt(b, i));
    // Rows are numbered from 1 while records are indexed from 0.
    rows.push_back({std::to_string(i + 1), std::to_string(f.id), Named(ElgMeterTypeNames, f.meterType),
                    Named(ElgInterfaceNames, f.interface), Named(BaudRateNames, f.baudrate),
                    Named(ElgProtocolNames, f.protocol), Named(ElgFactorNames, f.factor)});
  }
  return rows;
}

bool ElgDeviceEnabled(const TModuleBlock& b, std::size_t index) {
  return index < RecordCount(b, kElgDeviceList) && getBits(ElgDeviceAt(b, index), D::Enabled) != 0;
}

bool SetElgDeviceEnabled(TModuleBlock& b, std::size_t index, bool on) {
  if (index >= RecordCount(b, kElgDeviceList)) return false;
  TElgDevice d = ElgDeviceAt(b, index);
  // Only the Enabled bits change; the rest of the record is written back as it was read.
  setBits(d, D::Enabled, on ? 1 : 0);
  return PutRecord(b, kElgDeviceList, index, std::vector<uint8_t>(d.bytes.begin(), d.bytes.end()));
}

}  // namespace tarn
