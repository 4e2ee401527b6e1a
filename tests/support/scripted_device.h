#pragma once
// A device on a loopback TCP port whose answers a test writes: a device
// model answers every request, unless the test put a script for that code,
// which then says exactly which frames go back (none, duplicates, replies
// of another code). For what the simulator's fault plan cannot do on
// purpose: unsolicited and repeated frames.
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <vector>

#include "core/link/frame.h"
#include "sim/model/device_model.h"

namespace tarn::test {

class ScriptedDevice : public QObject {
 public:
  using Script = std::function<std::vector<sim::Reply>(const std::vector<uint8_t>& payload)>;

  ScriptedDevice() {
    QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server.nextPendingConnection()) {
        client = s;
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
      }
    });
  }
  bool start(const QHostAddress& a = QHostAddress::LocalHost) { return server.listen(a, 0); }
  quint16 port() const { return server.serverPort(); }
  QString host() const { return server.serverAddress().toString(); }

  // Sends a reply frame now, whether asked for or not.
  void send(uint16_t command, const std::vector<uint8_t>& payload) {
    if (!client) return;
    std::vector<uint8_t> f = BuildReplyFrame(command, payload);
    ApplyTcpMask(f.data(), f.size());
    client->write(reinterpret_cast<const char*>(f.data()), static_cast<qint64>(f.size()));
  }

  int requests(uint16_t code) const {
    auto it = counts.find(code);
    return it == counts.end() ? 0 : it->second;
  }

  sim::DeviceModel model;
  std::map<uint16_t, Script> scripts;
  std::map<uint16_t, int> counts;
  QTcpServer server;
  QPointer<QTcpSocket> client;

 private:
  void onRead(QTcpSocket* s) {
    const QByteArray in = s->readAll();
    rx_.insert(rx_.end(), in.begin(), in.end());
    for (;;) {
      if (rx_.size() < 7) return;
      std::vector<uint8_t> head(rx_.begin(), rx_.begin() + 7);
      ApplyTcpMask(head.data(), head.size());
      const std::size_t length = head[2] | (head[3] << 8);
      if (head[0] != 0x3C || head[1] != 0x3C || length < 7) {
        rx_.clear();  // not a request: start over
        return;
      }
      if (rx_.size() < length) return;
      std::vector<uint8_t> frame(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(length));
      rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(length));
      ApplyTcpMask(frame.data(), frame.size());
      const uint16_t code = static_cast<uint16_t>(frame[4] | (frame[5] << 8));
      const std::vector<uint8_t> payload(frame.begin() + 6, frame.end() - 1);
      ++counts[code];
      auto it = scripts.find(code);
      const std::vector<sim::Reply> replies = it != scripts.end() ? it->second(payload) : model.handle(code, payload);
      for (const sim::Reply& r : replies) send(r.command, r.payload);
    }
  }
  std::vector<uint8_t> rx_;
};

}  // namespace tarn::test
