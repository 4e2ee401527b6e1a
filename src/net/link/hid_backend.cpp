/*
 * Presents several HID backends as one. add forwards each member's arrival and removal signals as
 * the set's own. takeNewDevices gathers the devices each member hands out, in the order the
 * members were added.
 */
#include "net/link/hid_backend.h"

#include <algorithm>

namespace tarn::net {

void HidBackendSet::add(HidBackend* backend) {
  if (!backend) return;
  backends_.push_back(backend);
  connect(backend, &HidBackend::devicesChanged, this, &HidBackend::devicesChanged);
  connect(backend, &HidBackend::deviceRemoved, this, &HidBackend::deviceRemoved);
  // A destroyed backend leaves the list, so takeNewDevices never calls into it.
  connect(backend, &QObject::destroyed, this, [this, backend] {
    backends_.erase(std::remove(backends_.begin(), backends_.end(), backend), backends_.end());
  });
}

std::vector<std::unique_ptr<HidDevice>> HidBackendSet::takeNewDevices() {
  std::vector<std::unique_ptr<HidDevice>> all;
  for (HidBackend* b : backends_)
    for (auto& d : b->takeNewDevices()) all.push_back(std::move(d));
  return all;
}

}  // namespace tarn::net
