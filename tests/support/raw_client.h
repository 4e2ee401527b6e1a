#pragma once
// A bare configuration-port client for tests: builds request frames, masks
// them, and finds masked reply frames in what comes back, with nothing of
// the program's link logic in between. Replies are taken out of the receive
// buffer one at a time, in arrival order.
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <optional>
#include <vector>

#include "core/link/frame.h"

namespace tarn::test {

struct ReplyFrame {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
  std::size_t offset = 0;  // bytes before the frame in the buffer
};

class RawClient {
 public:
  RawClient() {
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
      const QByteArray in = socket.readAll();
      std::vector<uint8_t> bytes(in.begin(), in.end());
      ApplyTcpMask(bytes.data(), bytes.size());
      rx.insert(rx.end(), bytes.begin(), bytes.end());
      ++reads;
      if (!FindFrame(rx.data(), rx.size(), false).found()) sawPartial = sawPartial || !rx.empty();
    });
  }

  bool connectTo(const QHostAddress& a, quint16 port) {
    socket.connectToHost(a, port);
    return socket.waitForConnected(5000);
  }

  void send(uint16_t command, const std::vector<uint8_t>& payload = {}) {
    sendUnmasked(BuildFrame(command, payload, true));
  }
  void sendUnmasked(std::vector<uint8_t> bytes) {
    ApplyTcpMask(bytes.data(), bytes.size());
    socket.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  // The first complete reply, taken out of the buffer with what precedes it.
  std::optional<ReplyFrame> take() {
    const FrameFound f = FindFrame(rx.data(), rx.size(), false);
    if (!f.found()) return std::nullopt;
    ReplyFrame r{static_cast<uint16_t>(f.command), std::vector<uint8_t>(f.payload, f.payload + f.payloadLength),
                 f.frameOffset};
    rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(f.frameOffset + f.payloadLength + kFrameOverhead));
    return r;
  }

  std::optional<ReplyFrame> waitReply(int ms = 5000) {
    std::optional<ReplyFrame> r;
    (void)QTest::qWaitFor([&] { return (r = take()).has_value(); }, ms);
    return r;
  }

  bool waitBytes(std::size_t n, int ms = 5000) {
    return QTest::qWaitFor([&] { return rx.size() >= n; }, ms);
  }

  bool waitDisconnected(int ms = 5000) {
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
  }

  QTcpSocket socket;
  std::vector<uint8_t> rx;  // unmasked
  int reads = 0;
  bool sawPartial = false;  // some read left the buffer without a whole frame
};

}  // namespace tarn::test
