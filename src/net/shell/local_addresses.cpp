#include "net/shell/local_addresses.h"

#include <netdb.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <QNetworkInterface>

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

QString PrimaryLocalAddress() {
  // Resolved through the system resolver (hosts file first on a normal
  // set-up), so this stays quick; it is only asked when the address set
  // changes.
  char host[256] = {};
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
