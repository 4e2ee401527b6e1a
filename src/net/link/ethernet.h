#pragma once
// The program's TCP connection to one device's configuration port. Frames are
// XOR-masked on this connection. Made when a directory entry's device is
// first used (connected, logged); it holds the device's records as last read.
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include "core/config/device_config.h"
#include "core/modules/module_config.h"
#include "net/link/device_link.h"
#include "net/link/log_socket.h"

namespace tarn::net {

class TEthernet : public DeviceLink {
  Q_OBJECT
 public:
  // CreateEthernet: sets everything up; does not connect.
  TEthernet(const QString& Region, quint16 APort, const QString& AHost, const QString& DeviceName, WaitState* wait,
            QObject* parent = nullptr);
  ~TEthernet() override;

  LinkKind kind() const override { return LinkKind::Ethernet; }
  bool isActive() const override;
  // Masks, logs and writes a request; a new request drops what was left of
  // an earlier reply.
  bool SendCommand(uint16_t command, const uint8_t* payload, std::size_t length) override;
  using DeviceLink::SendCommand;

  // The directory's "Connected" switch.
  void setActive(bool on);
  // Closes the connection 5 s from now.
  void CloseLater();
  // Reads the configuration again 300 ms from now.
  void RestartPoll() { SocketTimer.start(); }

  QString host() const { return host_; }
  quint16 port() const { return port_; }
  void setAddress(const QString& host, quint16 port);
  QTcpSocket& socket() { return socket_; }

  // "1.50." and the device's Version with at least three digits.
  static QString VersionText(uint16_t version);
  static QString ConnectErrorText(QAbstractSocket::SocketError e, const QString& systemText);

  // A connection attempt that has not succeeded after this long is given up
  // (the system's own limit is minutes).
  int ConnectTimeoutMs = 10000;

  QTimer SocketTimer;
  QString ARegion;
  QString ADeviceName;
  bool Connected = false;
  int32_t Address = 0;
  TFullDeviceConfig EthDeviceConfiguration;
  TFullModuleConfig ModuleConfig;
  Reassembly DataBuffer = Reassembly::tcp();
  QTimer SocketControlTimer;
  int32_t ReadIndex = 0;
  QString DVersion;
  TTCPSocket LogSocket;

 signals:
  // Every 2 s while the connection is open (the directory repaints).
  void housekeeping();
  // A connection attempt failed; why is said in the user's words
  // ("connection refused", "timed out after 10 s").
  void connectFailed(const QString& why);

 private:
  void DoConnect();
  void DoDisconnect();
  void DoRead();
  void OnPingSocket();

  QTcpSocket socket_;
  QTimer closeTimer_;
  QTimer connectTimer_;
  bool abandoning_ = false;
  QString host_;
  quint16 port_;
};

}  // namespace tarn::net
