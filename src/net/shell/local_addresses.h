#pragma once
// The local IPv4 addresses the discovery server binds to.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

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
// "0.0.0.0" when the name does not resolve to an IPv4 address. Asks the
// system resolver and waits for it (a DNS server that does not answer can
// hold it for seconds): never call it on the user-interface thread.
QString ResolvePrimaryLocalAddress();

// The primary local address without waiting: the resolver runs on a thread
// of its own and changed() brings its answer to the watch's thread.
class PrimaryAddressWatch : public QObject {
  Q_OBJECT
 public:
  using Resolver = std::function<QString()>;
  explicit PrimaryAddressWatch(Resolver resolve = ResolvePrimaryLocalAddress, QObject* parent = nullptr);
  ~PrimaryAddressWatch() override;

  // The last answer; "0.0.0.0" until the first.
  QString current() const { return current_; }
  // Starts a lookup unless one is running.
  void refresh();

 signals:
  void changed(const QString& address);

 private:
  struct Pending;
  Resolver resolve_;
  QString current_ = QStringLiteral("0.0.0.0");
  std::shared_ptr<Pending> pending_;
};

// The program's watch (made on first use, on the user-interface thread).
PrimaryAddressWatch& PrimaryLocalAddressWatch();

// The primary local address as last resolved, at once; starts a new lookup
// in the background (the watch's changed() tells when its answer differs).
QString PrimaryLocalAddress();

}  // namespace tarn::net
