/*
 * Starts a group of simulated devices from one first identity and one set of endpoints.
 * NthIdentity derives device k's ID, address and numbered host name. start() checks that every
 * address fits, then creates and starts each device in turn, optionally from a shared base
 * configuration with ApplyIdentity putting each identity over it. If any device fails, every
 * device already started is stopped.
 */
#include "sim/server/sim_farm.h"

#include "core/common/device_text.h"

namespace tarn::sim {

void ApplyIdentity(DeviceModel& model, const DeviceIdentity& identity) {
  TDeviceConfig& c = model.config;
  c.set(TDeviceConfig::DeviceType, identity.type);
  c.set(TDeviceConfig::Version, identity.version);
  c.set(TDeviceConfig::ID, identity.id);
  c.set(TDeviceConfig::MACAddr, MacFromId(c.get(TDeviceConfig::MACAddr), identity.id));
  SetDeviceText(c, TDeviceConfig::HostName, identity.hostName, kString16EditChars);
}

DeviceIdentity NthIdentity(const DeviceIdentity& first, int k, int count) {
  DeviceIdentity id = first;
  id.id = first.id + k;
  const uint32_t a = (uint32_t(first.address.octet(0)) << 24) | (uint32_t(first.address.octet(1)) << 16) |
                     (uint32_t(first.address.octet(2)) << 8) | first.address.octet(3);
  const uint32_t ak = a + static_cast<uint32_t>(k);
  id.address = MakeTaddr(uint8_t(ak >> 24), uint8_t(ak >> 16), uint8_t(ak >> 8), uint8_t(ak));
  if (count > 1) {
    const std::string suffix = "-" + std::to_string(k + 1);
    std::string base = first.hostName;
    // The base is cut, never the suffix: if the limit is 15 and the suffix is "-12", the base
    // keeps 12 characters.
    if (base.size() + suffix.size() > kString16EditChars) base.resize(kString16EditChars - suffix.size());
    id.hostName = base + suffix;
  }
  return id;
}

bool SimFarm::start(int count, const SimEndpoints& first, const DeviceIdentity& identity,
                    const std::optional<TDeviceConfig>& base, QString* error) {
  stop();
  bool ok = false;
  const quint32 firstAddress = first.address.toIPv4Address(&ok);
  if (!ok || count < 1) {
    if (error) *error = QStringLiteral("need at least one device on an IPv4 address");
    return false;
  }
  // Device addresses stay within the first address's /24 and never reach
  // its broadcast address.
  if ((firstAddress & 0xFF) + static_cast<quint32>(count) - 1 > 254 || (firstAddress & 0xFF) == 0) {
    if (error) *error = QStringLiteral("%1 devices do not fit after %2").arg(count).arg(first.address.toString());
    return false;
  }
  SimEndpoints ep = first;
  DeviceIdentity firstId = identity;
  firstId.address = ToTaddr(first.address);
  for (int k = 0; k < count; ++k) {
    const DeviceIdentity id = NthIdentity(firstId, k, count);
    auto dev = std::make_unique<SimDevice>(id);
    if (base) {
      dev->model().loadConfig(*base);
      ApplyIdentity(dev->model(), id);
    }
    ep.address = QHostAddress(firstAddress + static_cast<quint32>(k));
    QString why;
    if (!dev->start(ep, &why)) {
      if (error) *error = QStringLiteral("device %1: %2").arg(k + 1).arg(why);
      stop();
      return false;
    }
    // The free port the first device got is copied into ep, so every later device binds that same
    // broadcast port and one request reaches them all.
    if (ep.discovery && ep.broadcastPort == 0) ep.broadcastPort = dev->broadcastPort();
    devices_.push_back(std::move(dev));
  }
  return true;
}

void SimFarm::setFaults(const FaultPlan& plan) {
  for (auto& d : devices_) d->faults() = plan;
}

}  // namespace tarn::sim
