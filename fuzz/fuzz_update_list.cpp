// UpdateDeviceList.ini as any bytes: parsed, saved and parsed again, the
// rows survive the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/fleet/update_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto rows = tarn::ParseUpdateList(text);
  const auto again = tarn::ParseUpdateList(tarn::SerializeUpdateList(rows));
  if (again.size() != rows.size()) std::abort();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (again[i].state != rows[i].state || again[i].port != rows[i].port || again[i].checked != rows[i].checked)
      std::abort();
  tarn::UpdateResultsCsv(rows);
  return 0;
}
