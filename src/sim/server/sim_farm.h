#pragma once
// Several simulated devices at once, like devices on one network segment:
// device k (0-based) is reachable at the first device's address plus k
// (127.0.0.2, 127.0.0.3, ...) on the same port numbers, has ID + k and, when
// there are several, a host name numbered from 1. All share one broadcast
// target and port, so one discovery request reaches every device.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "sim/server/sim_device.h"

namespace tarn::sim {

// Sets who a device is: type, version, ID (and the MAC bytes made from it),
// host name (at most 15 characters).
void ApplyIdentity(DeviceModel& model, const DeviceIdentity& identity);

// The identity of device k of count.
DeviceIdentity NthIdentity(const DeviceIdentity& first, int k, int count);

class SimFarm : public QObject {
  Q_OBJECT

 public:
  explicit SimFarm(QObject* parent = nullptr) : QObject(parent) {}
  ~SimFarm() override { stop(); }

  // Starts count devices. With base, every device starts from that
  // configuration (a .devconf) with its own identity put in. With the first
  // broadcast port 0, the port the first device gets is shared by the rest.
  // On failure nothing stays open and error says why.
  bool start(int count, const SimEndpoints& first, const DeviceIdentity& identity,
             const std::optional<TDeviceConfig>& base = std::nullopt, QString* error = nullptr);
  void stop() { devices_.clear(); }

  int size() const { return static_cast<int>(devices_.size()); }
  SimDevice* device(int k) const { return devices_.at(static_cast<std::size_t>(k)).get(); }
  // The same fault plan for every device.
  void setFaults(const FaultPlan& plan);

 private:
  std::vector<std::unique_ptr<SimDevice>> devices_;
};

}  // namespace tarn::sim
