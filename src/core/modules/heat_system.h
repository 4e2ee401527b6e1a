#pragma once
// The HEAT System module (type 9): one of three sensor sets (pressure
// channels, temperature sensors, inputs) in bytes 8-87 of the block, chosen
// by the kind in bits 0-6 of Flags. The kind and the sensor names come from
// the device, so a value without a name shows its number and never indexes
// a table.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/modules/module_config.h"
#include "core/modules/module_scripts.h"

namespace tarn {

// Rows of each kind's list.
inline constexpr std::size_t kHeatRows[3] = {2, 16, 2};

// The kind as stored (0..127); known kinds are below 3.
unsigned HeatKindOf(const THeatBlock& b);
bool HeatKindKnown(unsigned kind);
std::string HeatKindText(unsigned kind);

// Whether the block is what choosing its present kind would give: a block
// of an unknown kind never is.
bool HeatBlockIsTemplate(const THeatBlock& b);

// Tenths as the lists show them ("#0.#": "-5.5", "150", "0").
std::string HeatTenthsText(int value, char decimalSeparator);

std::vector<std::string> HeatColumns(unsigned kind);
// The rows of the kind's list (nothing for an unknown kind).
std::vector<ListRow> HeatRows(const THeatBlock& b, char decimalSeparator);
bool HeatRowEnabled(const THeatBlock& b, std::size_t row);
void SetHeatRowEnabled(THeatBlock& b, std::size_t row, bool on);

// A decimal number typed for MIN or MAX, as tenths (rounded, halves to the
// even neighbour), within min..max tenths; nothing when the text is not a
// number or the tenths do not fit.
std::optional<int> ParseHeatTenths(const std::string& text, char decimalSeparator, int min, int max);

}  // namespace tarn
