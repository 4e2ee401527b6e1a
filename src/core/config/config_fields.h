#pragma once
// The device configuration under the names of its pages: one naming table
// (core/common/named_fields.h) over TDeviceConfig's field descriptors, and
// the record diff every caller shares (the upload question's "Show changes",
// `tarnctl diff`, the backups).
#include <string>
#include <vector>

#include "core/common/named_fields.h"
#include "core/config/device_config.h"

namespace tarn {

// Every field of cfg with its path ("General / Host name", "UART1 / Baud
// rate", "Modem / Dialing / 2 / Ask"). The overlays are read the way cfg
// holds them: the SMS settings or the listening script by Version, the I/O
// server or the location by the IO block's flag. The rows cover all 1168
// bytes.
std::vector<NamedField> DeviceConfigFields(const TDeviceConfig& cfg);

// Every field's value, in table order.
std::vector<FieldValue> DeviceConfigValues(const TDeviceConfig& cfg);

// What differs between two configurations, field by field, in the user's
// terms; empty when they are the same bytes.
std::vector<FieldChange> DiffRecords(const TDeviceConfig& before, const TDeviceConfig& after);

}  // namespace tarn
