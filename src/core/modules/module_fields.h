#pragma once
// The module configuration under the names of its panel: a naming table
// (core/common/named_fields.h) over TFullModuleConfig's descriptors, and the
// diff shared by `tarnctl diff` and the backups.
//
// The device-wide settings and each slot's type and common head are named
// fields; the rest of a slot's block (scripts, events, type-specific
// settings) is compared as bytes, reported by slot and byte span.
#include <vector>

#include "core/common/named_fields.h"
#include "core/modules/module_config.h"

namespace tarn {

std::vector<NamedField> ModuleConfigFields(const TFullModuleConfig& cfg);
std::vector<FieldValue> ModuleConfigValues(const TFullModuleConfig& cfg);
std::vector<FieldChange> DiffRecords(const TFullModuleConfig& before, const TFullModuleConfig& after);

}  // namespace tarn
