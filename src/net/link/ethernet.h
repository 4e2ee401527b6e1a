#pragma once
// The program's TCP connection to one device's configuration port: a TcpLink
// (masked frames) with what the directory keeps per device. Made when a
// directory entry's device is first used (connected, logged); it holds the
// device's records as last read, reads the configuration 300 ms after it
// opens and ticks its housekeeping every 2 s while open.
#include <QString>
#include <QTimer>

#include "core/config/device_config.h"
#include "core/modules/module_config.h"
#include "net/link/log_socket.h"
#include "net/link/tcp_link.h"

namespace tarn::net {

class TEthernet : public TcpLink {
  Q_OBJECT
 public:
  // CreateEthernet: sets everything up; does not connect.
  TEthernet(const QString& Region, quint16 APort, const QString& AHost, const QString& DeviceName,
            QObject* parent = nullptr);
  ~TEthernet() override;

  // The directory's "Connected" switch.
  void setActive(bool on);
  // Closes the connection 5 s from now.
  void CloseLater();
  // Reads the configuration again 300 ms from now.
  void RestartPoll() { SocketTimer.start(); }

  // "1.50." and the device's Version with at least three digits.
  static QString VersionText(uint16_t version);

  QTimer SocketTimer;
  QString ARegion;
  QString ADeviceName;
  bool Connected = false;
  int32_t Address = 0;
  TFullDeviceConfig EthDeviceConfiguration;
  TFullModuleConfig ModuleConfig;
  QTimer SocketControlTimer;
  int32_t ReadIndex = 0;
  QString DVersion;
  TTCPSocket LogSocket;

 signals:
  // Every 2 s while the connection is open (the directory repaints).
  void housekeeping();
  // The link's own configuration read is due (300 ms after opening, or
  // RestartPoll): the session that shows the link runs it.
  void configurationDue();

 private:
  QTimer closeTimer_;
};

}  // namespace tarn::net
