#pragma once
// The discovery server: one UDP socket per local IPv4 address, all at the
// broadcast port, one more on the any-address at that port for answers sent
// by broadcast, and the one-second discovery timer. Requests go to the
// broadcast target (255.255.255.255 on a real network; a loopback broadcast
// address for simulated devices); every datagram that is a device's answer
// comes out as answerReceived. What the program does with an answer is the
// directory's business.
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "core/link/hello.h"

class QUdpSocket;

namespace tarn::net {

class TUdpDiscovery : public QObject {
  Q_OBJECT
 public:
  explicit TUdpDiscovery(QObject* parent = nullptr);
  ~TUdpDiscovery() override;

  // The broadcast port, asked at every tick and every rebinding (the main
  // window keeps it; "Change broadcast port" changes it).
  std::function<quint16()> broadcastPort = [] { return quint16(37770); };

  void setBroadcastAddress(const QHostAddress& a) { target_ = a; }
  QHostAddress broadcastAddress() const { return target_; }

  // Replaces the server: one binding per address (dotted text; other lines
  // are skipped) at the broadcast port, and the broadcast listener. An
  // address that cannot be bound is left out. Discovery stays on or off
  // across the replacement.
  void rebind(const QStringList& addresses);
  // The local addresses bound now (the broadcast listener is not one).
  QList<QHostAddress> bindings() const;
  // True while the any-address socket that takes broadcast answers is bound.
  bool hearsBroadcastAnswers() const { return broadcastListener_ != nullptr; }

  // UDPTimer1: one request a second while discovery is on.
  void setRunning(bool on);
  bool isRunning() const { return UDPTimer1.isActive(); }
  QTimer UDPTimer1;

  // One discovery tick: binds the server to the local addresses if it has no
  // binding yet, then sends the request. Errors are swallowed; the next tick
  // tries again. False when nothing was sent.
  bool sendDiscoveryRequest();
  // Sends a re-addressing request (0x0002) the same way.
  bool sendChangeNetwork(const t_hello_struct& request);

 signals:
  // A device's answer (family 1 or 10) from sender:port.
  void answerReceived(const QHostAddress& sender, quint16 senderPort, const tarn::t_hello_struct& answer);
  // The running state changed (the action's checked state follows it).
  void runningChanged(bool on);

 private:
  bool send(const std::vector<uint8_t>& frame);
  QUdpSocket* sendingSocket() const;
  void readPending(QUdpSocket* s);

  QHostAddress target_{QStringLiteral("255.255.255.255")};
  std::vector<std::unique_ptr<QUdpSocket>> sockets_;
  std::unique_ptr<QUdpSocket> broadcastListener_;
};

}  // namespace tarn::net
