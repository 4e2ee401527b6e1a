#pragma once
// The simulated USB device offered to other processes on a local socket
// (tarnsim --usb NAME), in the messages of net/link/socket_hid_backend.h:
// tarnctl reaches it with TARNWELL_SIM_USB=NAME. One device for the
// server's life, so what one run writes the next one reads; one connection
// at a time.
#include <QLocalServer>
#include <QPointer>
#include <QString>
#include <memory>

#include "sim/hid/sim_hid_device.h"

class QLocalSocket;

namespace tarn::sim {

class SimUsbServer : public QObject {
  Q_OBJECT
 public:
  explicit SimUsbServer(std::unique_ptr<SimHidDevice> device, QObject* parent = nullptr);
  bool listen(const QString& name, QString* why);
  SimHidDevice* device() const { return device_.get(); }
  QString fullName() const { return server_.fullServerName(); }

 private:
  void accept();
  std::unique_ptr<SimHidDevice> device_;
  QLocalServer server_;
  QPointer<QLocalSocket> client_;
  QByteArray rx_;
};

}  // namespace tarn::sim
