/*
 * Puts many simulator sockets behind one epoll descriptor, which Qt's event loop watches through a
 * single QSocketNotifier. WatchedSocket::open binds a non-blocking socket, runs a preparation step
 * for its type (listen for TCP, broadcast for UDP) and registers a callback under a key in the
 * thread's shared SocketWatch. When the epoll descriptor turns readable, dispatch calls the
 * callback of each ready socket; listeners then accept every pending connection and datagram
 * sockets read every waiting datagram. close() unregisters a socket before closing its descriptor.
 */
#include "sim/server/socket_watch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tarn::sim {

namespace {

// The texts QAbstractSocket gives for the usual failures, so a port that is
// taken reads the same as before.
QString SocketErrorText(int error) {
  switch (error) {
    case EADDRINUSE: return QStringLiteral("The bound address is already in use");
    case EADDRNOTAVAIL: return QStringLiteral("The address is not available");
    case EACCES: return QStringLiteral("The address is protected");
    default: return QString::fromLocal8Bit(std::strerror(error));
  }
}

// Only IPv4 is handled; any other address gives false, which callers report as an error.
bool ToSockaddr(const QHostAddress& address, quint16 port, sockaddr_in* out) {
  bool ok = false;
  const quint32 v = address.toIPv4Address(&ok);
  if (!ok) return false;
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  out->sin_addr.s_addr = htonl(v);
  return true;
}

// Reads back the port the kernel chose, which is how a bind to port 0 yields a usable port number;
// 0 if getsockname fails.
quint16 BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// A socket of the given type bound to address:port, or -1 with error set.
int BoundSocket(int type, const QHostAddress& address, quint16 port, bool reuse, QString* error) {
  sockaddr_in a;
  if (!ToSockaddr(address, port, &a)) {
    if (error) *error = QStringLiteral("not an IPv4 address");
    return -1;
  }
  const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = SocketErrorText(errno);
    return -1;
  }
  const int on = 1;
  // Listeners always ask for reuse; datagram sockets ask only when sharing, which lets several
  // devices' discovery sockets bind the same broadcast address and port.
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    if (error) *error = SocketErrorText(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::shared_ptr<SocketWatch> SocketWatch::forThisThread() {
  // The thread keeps only a weak reference: the watch lives while some WatchedSocket holds it, and
  // a call after all are closed makes a new one.
  thread_local std::weak_ptr<SocketWatch> shared;
  std::shared_ptr<SocketWatch> w = shared.lock();
  if (!w) {
    w = std::make_shared<SocketWatch>();
    shared = w;
  }
  return w;
}

SocketWatch::SocketWatch() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return;
  notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read);
  // The epoll descriptor itself becomes readable when any watched socket is, so this one notifier
  // stands for all of them.
  QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { dispatch(); });
}

SocketWatch::~SocketWatch() {
  delete notifier_;
  if (epoll_ >= 0) ::close(epoll_);
}

uint64_t SocketWatch::watch(int fd, std::function<void()> onReadable) {
  // 0 means failure here; keys start at 1, so open can test the key for zero.
  if (epoll_ < 0) return 0;
  const uint64_t key = nextKey_++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = key;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
  entries_[key] = Entry{fd, std::move(onReadable)};
  return key;
}

void SocketWatch::unwatch(uint64_t key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
  entries_.erase(it);
}

void SocketWatch::dispatch() {
  // A handler may stop its device, and with the last device this watch.
  const std::shared_ptr<SocketWatch> keep = forThisThread();
  epoll_event events[64];
  // A timeout of 0 never blocks, since the notifier already reported readiness; more than 64 ready
  // sockets are handled at the next wake-up because epoll is level-triggered.
  const int n = ::epoll_wait(epoll_, events, 64, 0);
  for (int i = 0; i < n; ++i) {
    // Looked up afresh: an earlier handler may have unwatched this one.
    auto it = entries_.find(events[i].data.u64);
    if (it == entries_.end()) continue;
    // The callback is copied before the call, since the handler may unwatch itself and erase the
    // entry that holds it.
    const std::function<void()> onReadable = it->second.onReadable;
    if (onReadable) onReadable();
  }
}

bool WatchedSocket::open(int type, const QHostAddress& address, quint16 port, bool reuse, QString* error,
                         const std::function<bool(int fd)>& prepare, std::function<void()> onReadable) {
  close();
  watch_ = SocketWatch::forThisThread();
  fd_ = BoundSocket(type, address, port, reuse, error);
  if (fd_ < 0) {
    close();
    return false;
  }
  // A key of 0 means watch failed; errno from listen or epoll_ctl gives the reason.
  if (!prepare(fd_) || !(key_ = watch_->watch(fd_, std::move(onReadable)))) {
    if (error) *error = SocketErrorText(errno);
    close();
    return false;
  }
  port_ = BoundPort(fd_);
  return true;
}

void WatchedSocket::close() {
  if (watch_ && key_) watch_->unwatch(key_);
  key_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  port_ = 0;
  watch_.reset();
}

bool WatchedListener::listen(const QHostAddress& address, quint16 port, QString* error) {
  return open(
      SOCK_STREAM, address, port, true, error, [](int fd) { return ::listen(fd, 50) == 0; }, [this] { accept(); });
}

void WatchedListener::accept() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // ECONNABORTED is a client that left before it was accepted; the loop moves on to the next
      // one.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: no more waiting; anything else comes back at the next wake-up
    }
    if (onConnection)
      onConnection(fd);
    else
      ::close(fd);
    // The handler may have stopped the device, closing this listener and setting fd_ to -1.
    if (fd_ < 0) return;  // closed by the handler
  }
}

bool WatchedDatagramSocket::bind(const QHostAddress& address, quint16 port, bool shareAddress, QString* error) {
  return open(
      SOCK_DGRAM, address, port, shareAddress, error,
      [](int fd) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        return true;
      },
      [this] { receive(); });
}

bool WatchedDatagramSocket::send(const QByteArray& data, const QHostAddress& to, quint16 toPort) {
  sockaddr_in a;
  if (fd_ < 0 || !ToSockaddr(to, toPort, &a)) return false;
  return ::sendto(fd_, data.constData(), static_cast<std::size_t>(data.size()), 0, reinterpret_cast<const sockaddr*>(&a),
                  sizeof a) == data.size();
}

void WatchedDatagramSocket::receive() {
  // 64 KiB holds the largest UDP payload, so a datagram is never cut short.
  std::vector<char> buffer(65536);
  // Reads until recvfrom fails (EAGAIN once drained) or an onDatagram handler closes the socket.
  while (fd_ >= 0) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (onDatagram)
      onDatagram(QByteArray(buffer.data(), static_cast<qsizetype>(n)), QHostAddress(ntohl(from.sin_addr.s_addr)),
                 ntohs(from.sin_port));
  }
}

}  // namespace tarn::sim
