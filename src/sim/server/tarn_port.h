#pragma once
// The simulated device's remote-server port (37777 on a real device): bare
// Tarn System packets, any number of clients, each with its own receive
// stream. The device's fault plan applies here as on its configuration
// port: replies dropped, spoiled (check byte), delayed, or written in pieces.
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <vector>

#include "sim/server/socket_watch.h"

class QTcpSocket;

namespace tarn::sim {

class SimDevice;

class TarnPort : public QObject {
  Q_OBJECT
 public:
  explicit TarnPort(SimDevice* device);
  ~TarnPort() override;
  bool listen(const QHostAddress& address, quint16 port, QString* error);
  void close();
  quint16 port() const { return listener_.port(); }
  int requests() const { return requests_; }

 private:
  void accept(int fd);
  void serve(QTcpSocket* s, const std::vector<uint8_t>& packet);
  void write(QPointer<QTcpSocket> s, QByteArray bytes, bool closeAfter);

  SimDevice* device_;
  WatchedListener listener_;
  std::vector<QPointer<QTcpSocket>> clients_;
  int requests_ = 0;
};

}  // namespace tarn::sim
