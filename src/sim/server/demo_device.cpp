/*
 * Starts one SimDevice on the default endpoints, else on ephemeral ports at the same address; when
 * both fail it reports both reasons and returns null.
 */
#include "sim/server/demo_device.h"

namespace tarn::sim {

std::unique_ptr<SimDevice> StartDemoDevice(QString* error) {
  auto device = std::make_unique<SimDevice>();
  SimEndpoints ep;  // 127.0.0.2, 37770 / 37779, discovery 127.255.255.255:37770
  QString first;
  if (device->start(ep, &first)) return device;
  QString second;
  if (device->start(SimEndpoints::ephemeral(ep.address), &second)) return device;
  if (error) *error = first + QStringLiteral("; ") + second;
  return nullptr;
}

}  // namespace tarn::sim
