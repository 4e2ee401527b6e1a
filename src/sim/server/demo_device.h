#pragma once
// The demo device the configurator starts with --demo: one simulated device
// in the program's own process, at 127.0.0.2 on the default ports, or on
// free ports when those are taken (by a tarnsim, say).
#include <QString>
#include <memory>

#include "sim/server/sim_device.h"

namespace tarn::sim {

std::unique_ptr<SimDevice> StartDemoDevice(QString* error = nullptr);

}  // namespace tarn::sim
