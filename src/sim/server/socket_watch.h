#pragma once
// The idle sockets of many simulated devices behind one wake-up.
//
// A farm of 253 devices holds about a thousand sockets that almost never
// speak: each device's configuration and log listeners and its two discovery
// sockets. Given to the event loop one by one, every wake-up of the thread
// (each reply, each timer) would poll all of them, and one busy client of
// one device would pay for all the idle ones. Here they sit in one epoll set
// (Linux) that the event loop sees as a single descriptor; a socket that
// becomes readable is handed to its owner. Connected clients stay ordinary
// QTcpSockets: there are only as many as clients.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

class QSocketNotifier;

namespace tarn::sim {

class SocketWatch {
 public:
  // The watch shared by the devices of the calling thread (made on first
  // use, gone with its last user).
  static std::shared_ptr<SocketWatch> forThisThread();

  SocketWatch();
  ~SocketWatch();
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;

  bool isValid() const { return epoll_ >= 0; }
  // Calls onReadable (level-triggered: again at the next wake-up while data
  // waits) until unwatched. The returned key unwatches it.
  uint64_t watch(int fd, std::function<void()> onReadable);
  void unwatch(uint64_t key);

 private:
  void dispatch();

  struct Entry {
    int fd;
    std::function<void()> onReadable;
  };
  int epoll_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  uint64_t nextKey_ = 1;
  std::unordered_map<uint64_t, Entry> entries_;
};

// A socket of the simulator's own on the watch: bound, prepared, watched,
// and closed with its owner.
class WatchedSocket {
 public:
  WatchedSocket() = default;
  ~WatchedSocket() { close(); }
  WatchedSocket(const WatchedSocket&) = delete;
  WatchedSocket& operator=(const WatchedSocket&) = delete;

  void close();
  quint16 port() const { return port_; }

 protected:
  // Binds a socket of the type (SOCK_STREAM, SOCK_DGRAM) to address:port,
  // runs prepare on it (false: errno says why) and watches it. False with a
  // reason when any step fails; nothing stays open then.
  bool open(int type, const QHostAddress& address, quint16 port, bool reuse, QString* error,
            const std::function<bool(int fd)>& prepare, std::function<void()> onReadable);
  int fd_ = -1;

 private:
  std::shared_ptr<SocketWatch> watch_;
  uint64_t key_ = 0;
  quint16 port_ = 0;
};

// A listening TCP socket on the watch; each connection is handed over as a
// descriptor (for QTcpSocket::setSocketDescriptor).
class WatchedListener : public WatchedSocket {
 public:
  // False with a reason when the address cannot be bound.
  bool listen(const QHostAddress& address, quint16 port, QString* error);

  std::function<void(int fd)> onConnection;

 private:
  void accept();
};

// A UDP socket on the watch (IPv4, broadcast allowed).
class WatchedDatagramSocket : public WatchedSocket {
 public:
  // shareAddress: several sockets may bind the same address and port (each
  // hears a broadcast sent there).
  bool bind(const QHostAddress& address, quint16 port, bool shareAddress, QString* error);
  bool send(const QByteArray& data, const QHostAddress& to, quint16 toPort);

  std::function<void(const QByteArray& data, const QHostAddress& from, quint16 fromPort)> onDatagram;

 private:
  void receive();
};

}  // namespace tarn::sim
