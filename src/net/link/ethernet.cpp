/*
 * Extends TcpLink with three timers driven by its connected and disconnected signals. A one-shot
 * delay after connecting emits configurationDue, a repeating tick emits housekeeping while the
 * link is active, and CloseLater closes the link after a delay.
 */
#include "net/link/ethernet.h"

#include "net/link/link_timings.h"

namespace tarn::net {

TEthernet::TEthernet(const QString& Region, quint16 APort, const QString& AHost, const QString& DeviceName,
                     QObject* parent)
    : TcpLink(AHost, APort, parent), ARegion(Region), ADeviceName(DeviceName) {
  const LinkTimings& t = DefaultLinkTimings();
  SocketTimer.setSingleShot(true);
  SocketTimer.setInterval(t.configReadDelayMs);
  connect(&SocketTimer, &QTimer::timeout, this, [this] {
    if (isActive()) emit configurationDue();
  });

  closeTimer_.setSingleShot(true);
  closeTimer_.setInterval(t.closeLaterMs);
  connect(&closeTimer_, &QTimer::timeout, this, [this] { setActive(false); });

  // Housekeeping runs only while the connection is open: a closed link
  // costs no timer.
  SocketControlTimer.setInterval(t.housekeepingMs);
  connect(&SocketControlTimer, &QTimer::timeout, this, [this] {
    if (isActive()) emit housekeeping();
  });
  // First in line: the timers follow the connection before anyone else hears of it.
  connect(this, &DeviceLink::connected, this, [this] {
    SocketTimer.start();
    SocketControlTimer.start();
  });
  connect(this, &DeviceLink::disconnected, this, [this] {
    Connected = false;
    SocketTimer.stop();
    SocketControlTimer.stop();
    closeTimer_.stop();
  });
}

TEthernet::~TEthernet() {
  SocketControlTimer.stop();
  SocketTimer.stop();
  closeTimer_.stop();
}

void TEthernet::setActive(bool on) {
  // Any explicit open or close cancels a pending CloseLater, so a reopen is not undone by an
  // earlier close request.
  closeTimer_.stop();
  TcpLink::setActive(on);
}

void TEthernet::CloseLater() { closeTimer_.start(); }

QString TEthernet::VersionText(uint16_t version) {
  // Padded to three digits: 7 gives "1.50.007" and 123 gives "1.50.123".
  return QStringLiteral("1.50.%1").arg(version, 3, 10, QLatin1Char('0'));
}

}  // namespace tarn::net
