/*
 * Connects to a simulated USB device over a local socket and presents it as one HID device. Every
 * message in either direction is a two-byte little-endian length followed by that many bytes. The
 * first message is the description: newline-separated vendor and product in hex, output report
 * length, serial and name. Each later message is one report. takeNewDevices connects and waits
 * synchronously, and the device announces its removal through the backend when the socket
 * disconnects.
 */
#include "net/link/socket_hid_backend.h"

#include <QLocalSocket>
#include <QPointer>

namespace tarn::net {

QByteArray SocketHidMessage(const QByteArray& body) {
  QByteArray out;
  out.reserve(body.size() + 2);
  // Low byte first: a 300-byte body gets the prefix 0x2C 0x01.
  out.append(char(body.size() & 0xFF));
  out.append(char((body.size() >> 8) & 0xFF));
  out.append(body);
  return out;
}

std::vector<QByteArray> TakeSocketHidMessages(QByteArray& buffer) {
  std::vector<QByteArray> out;
  // Messages are cut from the front; a partial trailing message, or a lone length byte, stays in
  // buffer for the next call.
  qsizetype at = 0;
  while (buffer.size() - at >= 2) {
    const qsizetype n = qsizetype(uint8_t(buffer[at])) | (qsizetype(uint8_t(buffer[at + 1])) << 8);
    if (buffer.size() - at - 2 < n) break;
    out.push_back(buffer.mid(at + 2, n));
    at += 2 + n;
  }
  buffer.remove(0, at);
  return out;
}

namespace {

class SocketHidDevice : public HidDevice {
 public:
  SocketHidDevice(QLocalSocket* socket, QByteArray pending, const QStringList& hello, SocketHidBackend* backend)
      : socket_(socket), rx_(std::move(pending)), backend_(backend) {
    // The device becomes the socket's parent, so deleting the device deletes the socket.
    socket_->setParent(this);
    vendor_ = uint16_t(hello.value(0).toUInt(nullptr, 16));
    product_ = uint16_t(hello.value(1).toUInt(nullptr, 16));
    outLength_ = hello.value(2).toInt();
    serial_ = hello.value(3);
    name_ = hello.value(4);
    path_ = QStringLiteral("sim-usb:") + socket_->serverName();
    connect(socket_, &QLocalSocket::readyRead, this, [this] { read(); });
    connect(socket_, &QLocalSocket::disconnected, this, [this] {
      open_ = false;
      // backend_ is guarded; once the backend is gone the removal goes unannounced.
      if (backend_) emit backend_->deviceRemoved(path_);
    });
  }
  ~SocketHidDevice() override { socket_->abort(); }

  QString path() const override { return path_; }
  uint16_t vendorId() const override { return vendor_; }
  uint16_t productId() const override { return product_; }
  QString productName() const override { return name_; }
  QString serialNumber() const override { return serial_; }
  int outputReportLength() const override { return outLength_; }

  bool open() override {
    open_ = socket_->state() == QLocalSocket::ConnectedState;
    // While closed, read only collects bytes in rx_; opening parses them, including reports sent
    // right behind the description.
    if (open_) read();  // reports that came with the description
    return open_;
  }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  bool writeReport(const uint8_t* data, std::size_t size) override {
    if (!open_) return false;
    const QByteArray m = SocketHidMessage(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (socket_->write(m) != m.size()) return false;
    socket_->flush();
    return true;
  }
  void flushInput() override {
    // Discards both the unread socket bytes and any partial message kept in rx_.
    socket_->readAll();
    rx_.clear();
  }

 private:
  void read() {
    rx_ += socket_->readAll();
    if (!open_) return;
    for (const QByteArray& report : TakeSocketHidMessages(rx_)) emit inputReport(report);
  }

  QLocalSocket* socket_;
  QByteArray rx_;
  QPointer<SocketHidBackend> backend_;
  QString path_, serial_, name_;
  uint16_t vendor_ = 0, product_ = 0;
  int outLength_ = 0;
  bool open_ = false;
};

}  // namespace

SocketHidBackend::SocketHidBackend(const QString& serverName, QObject* parent) : HidBackend(parent), name_(serverName) {}

SocketHidBackend::~SocketHidBackend() = default;

std::vector<std::unique_ptr<HidDevice>> SocketHidBackend::takeNewDevices() {
  std::vector<std::unique_ptr<HidDevice>> out;
  // One device per backend: once it has been handed out, later calls return nothing.
  if (handedOut_) return out;
  // Asked for before the event loop runs (a command line opening its
  // device): the connection and the description are waited for here.
  auto* socket = new QLocalSocket;
  socket->connectToServer(name_);
  if (!socket->waitForConnected(3000)) {
    error_ = QStringLiteral("No simulated USB device answers on %1: %2").arg(name_, socket->errorString());
    delete socket;
    return out;
  }
  QByteArray rx;
  std::vector<QByteArray> first;
  // Each wait gives up after 3 s without data; the loop ends at the first whole message.
  while (first.empty() && socket->waitForReadyRead(3000)) {
    rx += socket->readAll();
    first = TakeSocketHidMessages(rx);
  }
  if (first.empty()) {
    error_ = QStringLiteral("The simulated USB device on %1 did not describe itself.").arg(name_);
    delete socket;
    return out;
  }
  // Reports that came right behind the description stay for the device.
  QByteArray pending;
  // Messages after the description are framed again and put ahead of the bytes not yet parsed, so
  // the device parses them in arrival order.
  for (std::size_t i = 1; i < first.size(); ++i) pending += SocketHidMessage(first[i]);
  pending += rx;
  const QStringList hello = QString::fromUtf8(first[0]).split(QLatin1Char('\n'));
  out.push_back(std::make_unique<SocketHidDevice>(socket, pending, hello, this));
  handedOut_ = true;
  error_.clear();
  return out;
}

}  // namespace tarn::net
