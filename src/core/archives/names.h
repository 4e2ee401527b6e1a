#pragma once
// Names of the measured quantities and units that archive value slots, M-Bus
// scripts and events, and MODBUS reader scripts refer to by index (UTF-8).
#include "core/common/value_list.h"

namespace tarn {

extern const ValueList kQuantityNames;  // 86 entries, 0 "Empty", 1 "Energy", ..., 85 ""
extern const ValueList kUnitNames;      // 65 entries, 0 "", 1 "MWh", ..., 63 "%", 64 ""

// Text of an index; "" for an index outside the table (a byte from a device
// or file may hold any value).
const char* QuantityName(long long index);
const char* UnitName(long long index);

}  // namespace tarn
