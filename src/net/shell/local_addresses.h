#pragma once
// The local IPv4 addresses the discovery server binds to.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tarn::net {

struct LocalAddress {
  QString text;      // dotted decimal
  uint32_t address;  // network byte order, first octet in the lowest byte
};

// Every IPv4 address of every interface that is up, in the system's order.
QList<LocalAddress> LocalAddressList();
// The list as the address combo box shows it: one line per address, or the
// single line "no entries." when there is none.
QStringList LocalAddressLines(const QList<LocalAddress>& list);
// The first address the local host name resolves to, as dotted text;
// "0.0.0.0" when the name does not resolve to an IPv4 address.
QString PrimaryLocalAddress();

}  // namespace tarn::net
