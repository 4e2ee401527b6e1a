// What arrives from outside on the links and in the lists the user carries:
// discovery datagrams, HID input reports and report descriptors, .devconf
// files and DeviceList.ini. None may crash; a directory read back after it
// was written must hold the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config/devconf_file.h"
#include "core/fleet/device_list.h"
#include "core/link/discovery.h"
#include "core/link/hid_reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto hello = tarn::ReadDiscoveryAnswer(data, size)) (void)tarn::HelloHostName(*hello);

  const tarn::ReportBytes r = tarn::InputReportBytes(data, size);
  if (r.count > 0 && (r.data < data || r.data + r.count > data + size)) std::abort();
  (void)tarn::ParseHidOutputCaps(data, size);

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)tarn::ParseDevConfFile(bytes);

  const auto entries = tarn::ParseDeviceList(bytes);
  const auto again = tarn::ParseDeviceList(tarn::SerializeDeviceList(entries));
  if (again.size() != entries.size()) std::abort();
  return 0;
}
