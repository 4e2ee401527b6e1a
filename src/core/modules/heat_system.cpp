/*
 * Reads and edits the HEAT System block for its sensor-list view. The kind stored in the block
 * picks which list HeatRows builds and which columns HeatColumns gives, and an unknown kind yields
 * no rows. Device values that name something go through Named, so an index beyond its table prints
 * as a number. MIN and MAX are held as tenths: HeatTenthsText divides by ten for display, and
 * ParseHeatTenths multiplies typed text by ten and rounds it back. Row enabling is a 16-bit mask
 * with one bit per row.
 */
#include "core/modules/heat_system.h"

#include "core/modules/bit_field.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_types.h"
#include "core/modules/value_text.h"

namespace tarn {

namespace {
using H = THeatBlock;
// The bounds check comes before the table lookup, so a device value past the names never reads
// outside the list; for example, index 7 in a three-name list gives "7".
std::string Named(const ModuleValueList& list, unsigned index) {
  return index < list.size() ? std::string(list[index]) : std::to_string(index);
}
}  // namespace

unsigned HeatKindOf(const THeatBlock& b) { return getBits(b, H::Kind); }
bool HeatKindKnown(unsigned kind) { return kind < HeatKindNames.size(); }
std::string HeatKindText(unsigned kind) { return Named(HeatKindNames, kind); }

bool HeatBlockIsTemplate(const THeatBlock& b) {
  const unsigned kind = HeatKindOf(b);
  // The kind is checked as known before it indexes HeatTemplates(). The whole byte array is
  // compared, so any edited byte makes the block no longer a template.
  return HeatKindKnown(kind) && b.bytes == HeatTemplates()[kind].bytes;
}

std::string HeatTenthsText(int value, char decimalSeparator) {
  // For example, a stored -55 shows as -5.5 and 150 shows as 15.
  return FormatPlainDecimal(value / 10.0, decimalSeparator);
}

std::vector<std::string> HeatColumns(unsigned kind) {
  switch (kind) {
    case hkPressure: return {"Nb", "Pmin", "Pmax", "Imin", "Imax", "MIN", "MAX"};
    case hkTemperatures: return {"Nb", "Name", "MIN", "MAX"};
    case hkInputs: return {"Nb", "Signal state"};
    default: return {"Nb"};
  }
}

std::vector<ListRow> HeatRows(const THeatBlock& b, char sep) {
  std::vector<ListRow> rows;
  const unsigned kind = HeatKindOf(b);
  if (!HeatKindKnown(kind)) return rows;
  for (std::size_t i = 0; i < kHeatRows[kind]; ++i) {
    const std::string nb = std::to_string(i + 1);
    if (kind == hkPressure) {
      const THeatPressure p = b.get(H::Pressures[i]);
      rows.push_back({nb, std::to_string(p.get(THeatPressure::Pmin)), std::to_string(p.get(THeatPressure::Pmax)),
                      std::to_string(p.get(THeatPressure::Imin)), std::to_string(p.get(THeatPressure::Imax)),
                      HeatTenthsText(p.get(THeatPressure::Min), sep), HeatTenthsText(p.get(THeatPressure::Max), sep)});
    } else if (kind == hkTemperatures) {
      const THeatTemperature t = b.get(H::Temperatures[i]);
      rows.push_back({nb, Named(HeatSensorNames, t.get(THeatTemperature::Name)),
                      HeatTenthsText(t.get(THeatTemperature::Min), sep),
                      HeatTenthsText(t.get(THeatTemperature::Max), sep)});
    } else {
      // Every known kind other than pressure and temperatures lands here, and each input's signal
      // state is a named value.
      rows.push_back({nb, Named(HeatInputNames, b.get(H::Inputs[i]))});
    }
  }
  return rows;
}

bool HeatRowEnabled(const THeatBlock& b, std::size_t row) {
  // A row of 16 or above gives false instead of shifting past the mask's width; for example, row 3
  // with mask 0x0008 is enabled.
  return row < 16 && ((b.get(H::EnableMask) >> row) & 1u) != 0;
}

void SetHeatRowEnabled(THeatBlock& b, std::size_t row, bool on) {
  if (row >= 16) return;
  const uint16_t bit = static_cast<uint16_t>(1u << row);
  const uint16_t mask = b.get(H::EnableMask);
  // Only this row's bit changes. For example, mask 0x000F with row 1 turned off becomes 0x000D.
  b.set(H::EnableMask, on ? uint16_t(mask | bit) : uint16_t(mask & ~bit));
}

std::optional<int> ParseHeatTenths(const std::string& text, char sep, int min, int max) {
  const auto v = ParseDecimal(text, sep);
  if (!v) return std::nullopt;
  // Rounding happens after scaling, so "0.25" becomes 2.5 and then 2, the even neighbour.
  const auto tenths = RoundHalfEven(*v * 10.0);
  // The range is checked on the rounded tenths, so min and max are in stored units and not typed
  // units.
  if (!tenths || *tenths < min || *tenths > max) return std::nullopt;
  return static_cast<int>(*tenths);
}

}  // namespace tarn
