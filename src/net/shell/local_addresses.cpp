/*
 * Lists the IPv4 addresses of interfaces that are up, formats them for the address combo box, and
 * resolves the host name to its first IPv4 address with a blocking lookup. PrimaryAddressWatch
 * runs that resolver on a detached thread. The thread and the watch share a Pending through a
 * shared_ptr. The answer comes back through a queued call that stores it in current_ and emits
 * changed() when it differs. While pending_ is set, no second lookup starts.
 */
#include "net/shell/local_addresses.h"

#include <netdb.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <QMetaObject>
#include <QNetworkInterface>
#include <mutex>
#include <thread>

namespace tarn::net {

QList<LocalAddress> LocalAddressList() {
  QList<LocalAddress> out;
  const auto ifaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& i : ifaces) {
    if (!(i.flags() & QNetworkInterface::IsUp)) continue;
    const auto entries = i.addressEntries();
    for (const QNetworkAddressEntry& e : entries) {
      const QHostAddress a = e.ip();
      if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
      out.append(LocalAddress{a.toString(), htonl(a.toIPv4Address())});
    }
  }
  return out;
}

QStringList LocalAddressLines(const QList<LocalAddress>& list) {
  QStringList lines;
  for (const LocalAddress& a : list) lines << a.text;
  if (lines.isEmpty()) lines << QStringLiteral("no entries.");
  return lines;
}

QString ResolvePrimaryLocalAddress() {
  char host[256] = {};
  // The buffer is zeroed and one byte is held back, so the name stays terminated even when it is
  // truncated.
  if (::gethostname(host, sizeof host - 1) != 0) return QStringLiteral("0.0.0.0");
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return QStringLiteral("0.0.0.0");
  char buf[INET_ADDRSTRLEN] = {};
  const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  ::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
  ::freeaddrinfo(res);
  return QString::fromLatin1(buf);
}

}  // namespace tarn::net

namespace tarn::net {

// What a lookup thread and its watch share: the thread posts its answer
// only while the watch still exists (the watch clears `to` under the lock
// when it goes).
struct PrimaryAddressWatch::Pending {
  std::mutex m;
  PrimaryAddressWatch* to = nullptr;
};

PrimaryAddressWatch::PrimaryAddressWatch(Resolver resolve, QObject* parent)
    : QObject(parent), resolve_(std::move(resolve)) {}

PrimaryAddressWatch::~PrimaryAddressWatch() {
  if (!pending_) return;
  std::lock_guard<std::mutex> lock(pending_->m);
  pending_->to = nullptr;
}

void PrimaryAddressWatch::refresh() {
  // pending_ stays set until the posted answer arrives, so calls made meanwhile start nothing.
  if (pending_) return;
  pending_ = std::make_shared<Pending>();
  pending_->to = this;
  // A detached thread: a resolver stuck at program exit holds nothing up.
  std::thread([p = pending_, resolve = resolve_] {
    const QString answer = resolve();
    // Holding the lock keeps the destructor from clearing `to` between the check and the posting.
    std::lock_guard<std::mutex> lock(p->m);
    if (!p->to) return;
    PrimaryAddressWatch* w = p->to;
    QMetaObject::invokeMethod(
        w,
        [w, p, answer] {
          // Clearing pending_ lets the next refresh start a new lookup.
          if (w->pending_ == p) w->pending_.reset();
          if (answer == w->current_) return;
          w->current_ = answer;
          emit w->changed(answer);
        },
        Qt::QueuedConnection);
  }).detach();
}

PrimaryAddressWatch& PrimaryLocalAddressWatch() {
  static PrimaryAddressWatch* watch = new PrimaryAddressWatch;  // lives as long as the program
  return *watch;
}

QString PrimaryLocalAddress() {
  PrimaryAddressWatch& w = PrimaryLocalAddressWatch();
  w.refresh();
  return w.current();
}

}  // namespace tarn::net
