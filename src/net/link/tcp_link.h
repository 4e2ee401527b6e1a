#pragma once
// A device link over TCP to a device's configuration port: every byte is
// XOR-masked both ways, a request frame is at most 2048 bytes, and received
// bytes are reassembled in DataBuffer (2048 bytes, what does not fit is
// dropped; every send empties it). Used by the directory's TEthernet and by
// DeviceClient.
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include "net/link/device_link.h"

namespace tarn::net {

class TcpLink : public DeviceLink {
  Q_OBJECT
 public:
  // Sets everything up; does not connect.
  TcpLink(const QString& host, quint16 port, QObject* parent = nullptr);
  ~TcpLink() override;

  LinkKind kind() const override { return LinkKind::Ethernet; }
  bool isActive() const override;
  // Masks, logs and writes a frame, out at once; a new request drops what
  // was left of an earlier reply.
  bool sendFrame(const std::vector<uint8_t>& frame) override;

  // Connects (connected() or connectFailed() follows), or closes.
  void setActive(bool on);

  QString host() const { return host_; }
  quint16 port() const { return port_; }
  void setAddress(const QString& host, quint16 port);
  QTcpSocket& socket() { return socket_; }

  static QString ConnectErrorText(QAbstractSocket::SocketError e, const QString& systemText);

  // A connection attempt that has not succeeded after this long is given up.
  int ConnectTimeoutMs;
  Reassembly DataBuffer = Reassembly::tcp();

 signals:
  // A connection attempt failed; why is said in the user's words
  // ("connection refused", "timed out after 10 s").
  void connectFailed(const QString& why);

 protected:
  std::size_t maxFrameSize() const override { return kTcpReceiveCapacity; }

 private:
  void DoConnect();
  void DoDisconnect();
  void DoRead();
  QString where() const;

  QTcpSocket socket_;
  QTimer connectTimer_;
  bool abandoning_ = false;
  bool open_ = false;
  QString lostReason_;
  QString host_;
  quint16 port_;
};

}  // namespace tarn::net
