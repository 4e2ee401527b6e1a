#pragma once
// USB devices reached through a local socket instead of the system's HID
// devices: the simulator's USB device (tarnsim --usb NAME), so the USB paths
// of tarnctl can be tried without hardware. Only used when asked for
// (tarnctl: the environment variable TARNWELL_SIM_USB=NAME).
//
// On the socket every message is a 16-bit little-endian length and that many
// bytes. The server's first message describes the device, one field a line:
// vendor ID, product ID, output report length (hexadecimal, hexadecimal,
// decimal), serial number, product name. After it each message is one
// report, its identifier byte first: output reports to the server, input
// reports from it.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/link/hid_backend.h"

namespace tarn::net {

// Frames messages: one message as bytes, and messages out of a stream.
QByteArray SocketHidMessage(const QByteArray& body);
// Takes every whole message from the front of buffer.
std::vector<QByteArray> TakeSocketHidMessages(QByteArray& buffer);

class SocketHidBackend : public HidBackend {
  Q_OBJECT
 public:
  // serverName: the local socket the simulator listens on.
  explicit SocketHidBackend(const QString& serverName, QObject* parent = nullptr);
  ~SocketHidBackend() override;

  // The device, once, when the server answered with its description.
  std::vector<std::unique_ptr<HidDevice>> takeNewDevices() override;
  // Why no device was handed out ("" when one was).
  const QString& error() const { return error_; }

 private:
  QString name_;
  QString error_;
  bool handedOut_ = false;
};

}  // namespace tarn::net
