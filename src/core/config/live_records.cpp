/*
 * Limits the counts the device reports to the number of entries its fixed-size records hold.
 */
#include "core/config/live_records.h"

namespace tarn {

namespace {

int clampCount(int32_t n, std::size_t max) {
  // Negative counts read as none; counts above max read as max, e.g. 20 sensors gives 16.
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) > max ? static_cast<int>(max) : n;
}

}  // namespace

int UsedSensors(const TOneWireSensorList& l) {
  return clampCount(l.get(TOneWireSensorList::OneWireSensorCount), kMaxOneWireSensors);
}

int UsedExtBoards(const tEXT_data& e) { return clampCount(e.get(tEXT_data::board_count), kMaxExtBoards); }

}  // namespace tarn
