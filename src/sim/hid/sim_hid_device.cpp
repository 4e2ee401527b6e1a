/*
 * Simulates USB HID devices and the bus they sit on. SimHidHandle is the program's view of a
 * device: it forwards writes and input reports while the device exists. A device takes each output
 * report, feeds its frame bytes to a RequestScanner, answers every complete request through
 * AnswerRequest, and splits each reply into input reports queued in out_. A single-shot timer
 * releases those reports one per turn, each after its delay. SimHidBackend owns plugged devices in
 * ports_, hands each one out once per program as a new handle, and defers any unplugging a device
 * asks for to a later event-loop turn.
 */
#include "sim/hid/sim_hid_device.h"

#include <algorithm>

#include "core/link/hid_reports.h"

namespace tarn::sim {

namespace {

// The program's handle on a plugged device. It keeps what the device
// reported when it was listed; once the device is unplugged, writes fail and
// no report comes.
class SimHidHandle : public net::HidDevice {
 public:
  SimHidHandle(SimHidDevice* device, const QString& path)
      : device_(device),
        path_(path),
        vendorId_(device->vendorId),
        productId_(device->productId),
        productName_(device->productName),
        serialNumber_(device->serialNumber),
        outputReportLength_(device->outputReportLength) {}

  QString path() const override { return path_; }
  uint16_t vendorId() const override { return vendorId_; }
  uint16_t productId() const override { return productId_; }
  QString productName() const override { return productName_; }
  QString serialNumber() const override { return serialNumber_; }
  int outputReportLength() const override { return outputReportLength_; }

  bool open() override {
    if (!device_ || device_->refuseOpen) return false;
    // Connecting only when not yet open keeps a second open() from forwarding each report twice.
    if (!open_) connect(device_, &SimHidDevice::inputReport, this, [this](const QByteArray& r) { emit inputReport(r); });
    open_ = true;
    return true;
  }
  void close() override {
    if (device_) disconnect(device_, nullptr, this, nullptr);
    open_ = false;
  }
  // device_ becomes null once the bus destroys the device, so the handle then reads as closed and
  // its writes fail.
  bool isOpen() const override { return open_ && device_; }
  bool writeReport(const uint8_t* data, std::size_t size) override {
    return isOpen() && device_->takeOutputReport(data, size);
  }
  void flushInput() override {
    if (device_) device_->dropPendingInput();
  }

 private:
  QPointer<SimHidDevice> device_;
  QString path_;
  uint16_t vendorId_, productId_;
  QString productName_, serialNumber_;
  int outputReportLength_;
  bool open_ = false;
};

}  // namespace

// --- The device -------------------------------------------------------------

SimHidDevice::SimHidDevice(const DeviceIdentity& identity, QObject* parent)
    : QObject(parent),
      productName(QStringLiteral("Tarnwell III")),
      serialNumber(QString::number(identity.id)),
      model_(identity) {
  model_.onLog = [this](const std::string& line) { emit logLine(QString::fromStdString(line)); };
  pace_.setSingleShot(true);
  connect(&pace_, &QTimer::timeout, this, [this] { pump(); });
  connect(&tick_, &QTimer::timeout, this, [this] { model_.tick(); });
  // The timer starts here only because answers_ is still true at this point.
  setTickInterval(1000);
}

void SimHidDevice::setTickInterval(int ms) {
  tick_.stop();
  if (ms > 0 && answers_) tick_.start(ms);
}

std::unique_ptr<SimHidDevice> SimHidDevice::Other(uint16_t vendorId, uint16_t productId, const QString& productName,
                                                  const QString& serialNumber) {
  auto d = std::make_unique<SimHidDevice>();
  d->answers_ = false;
  // Stops the tick the constructor started, since answers_ was still true when it ran.
  d->setTickInterval(0);
  d->vendorId = vendorId;
  d->productId = productId;
  d->productName = productName;
  d->serialNumber = serialNumber;
  d->outputReportLength = 2;  // a keyboard's LED report
  d->inputReportLength = 9;
  return d;
}

bool SimHidDevice::takeOutputReport(const uint8_t* report, std::size_t size) {
  if (failWrites > 0) {
    --failWrites;
    emit logLine(QStringLiteral("output report refused (fault)"));
    return false;
  }
  // The size must equal outputReportLength exactly, for example 65 by default. Below that, a
  // report needs at least its identifier and count bytes.
  if (report == nullptr || size < 2 || static_cast<int>(size) != outputReportLength) return false;
  ++outputReports_;
  // The report is counted before this check, so a device that only gets listed still counts the
  // reports it ignores.
  if (!answers_ || unplugging_) return true;
  // The count byte is clamped to what the report holds: a count of 70 in a 65-byte report gives 63
  // bytes.
  const std::size_t n = std::min<std::size_t>(report[1], size - 2);
  scanner_.append(report + 2, n);
  // Once a request sets off the unplugging, any requests still in the scanner are left unserved.
  while (!unplugging_) {
    auto r = scanner_.next();
    if (!r) break;
    serve(*r);
  }
  return true;
}

void SimHidDevice::dropPendingInput() {
  // What is queued stays queued when it ends in the unplugging.
  out_.erase(std::remove_if(out_.begin(), out_.end(), [](const Pending& p) { return !p.unplug; }), out_.end());
}

int SimHidDevice::requestCount(uint16_t command) const {
  auto it = requests_.find(command);
  return it == requests_.end() ? 0 : it->second;
}

int SimHidDevice::totalRequests() const {
  int n = 0;
  for (const auto& [code, count] : requests_) n += count;
  return n;
}

void SimHidDevice::serve(const RequestFrame& r) {
  ++requests_[r.command];
  if (!r.checksumOk) ++badChecksums_;
  const auto log = [this](const QString& line) { emit logLine(line); };
  const std::vector<Reply> replies = AnswerRequest(model_, faults_, r, log);
  emit requestReceived(r.command);
  for (const Reply& reply : replies) send(reply);
  ++answered_;
  // The unplug marker goes behind the replies just queued, so those replies still reach the
  // program first.
  if (faults_.closeAfterFrames > 0 && answered_ >= faults_.closeAfterFrames) {
    unplugging_ = true;
    emit logLine(QStringLiteral("unplugged after %1 requests (fault)").arg(answered_));
    Pending p;
    p.unplug = true;
    out_.push_back(p);
    schedule();
  }
}

void SimHidDevice::send(const Reply& reply) {
  const auto bytes = ReplyBytes(reply, faults_, [this](const QString& line) { emit logLine(line); });
  // An absent result means the fault plan dropped the reply. An empty result sends nothing and
  // reports no drop.
  if (!bytes) {
    emit replyDropped(reply.command);
    return;
  }
  if (bytes->empty()) return;
  // Three bytes of each input report are header, so a 65-byte report holds 62 frame bytes. The
  // floor of 1 keeps the loop stepping when the length is 3 or less.
  const std::size_t room = static_cast<std::size_t>(std::max(inputReportLength - 3, 1));
  // With room 62, a 130-byte reply goes out as 62, 62 and 6 bytes. With pieceSize 20, it takes
  // seven reports, the last holding 10 bytes.
  const std::size_t per = faults_.pieceSize > 0 ? std::min<std::size_t>(faults_.pieceSize, room) : room;
  for (std::size_t off = 0; off < bytes->size(); off += per) {
    const std::size_t n = std::min(per, bytes->size() - off);
    Pending p;
    p.report = QByteArray(inputReportLength, '\0');
    p.report[2] = static_cast<char>(n);
    std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(off), n, p.report.begin() + 3);
    // Only the first piece waits replyDelayMs; every later piece waits pieceDelayMs.
    p.delayMs = off == 0 ? faults_.replyDelayMs : faults_.pieceDelayMs;
    p.last = off + n >= bytes->size();
    p.command = reply.command;
    out_.push_back(p);
  }
  schedule();
}

void SimHidDevice::schedule() {
  // A running timer means pump will reschedule for the next entry, so only an idle timer is
  // started here.
  if (pace_.isActive() || out_.empty()) return;
  pace_.start(std::max(0, out_.front().delayMs));
}

void SimHidDevice::pump() {
  // One report per timer turn, never from inside a write: the program may
  // send its next request while it handles this report.
  if (out_.empty()) return;
  const Pending p = out_.front();
  out_.pop_front();
  // The marker clears whatever is left and asks the bus to unplug; the bus destroys the device
  // later.
  if (p.unplug) {
    out_.clear();
    emit unplugRequested();  // the bus destroys the device
    return;
  }
  // A slot on inputReport may destroy the device, so nothing of it is touched afterwards once self
  // is null.
  QPointer<SimHidDevice> self(this);
  emit inputReport(p.report);
  if (!self) return;
  if (p.last) emit replyWritten(p.command);
  if (self) schedule();
}

// --- The bus ----------------------------------------------------------------

SimHidBackend::~SimHidBackend() {
  // Devices go without announcing their removal: nobody is listening then.
  ports_.clear();
}

SimHidDevice* SimHidBackend::plug(std::unique_ptr<SimHidDevice> device) {
  if (!device) return nullptr;
  SimHidDevice* d = device.get();
  // Dropping any QObject parent leaves the port's unique_ptr as the only owner.
  d->setParent(nullptr);
  Port port;
  port.device = std::move(device);
  // Paths count up and are never reused, for example sim-usb:1 and then sim-usb:2.
  port.path = QStringLiteral("sim-usb:%1").arg(nextPort_++);
  ports_.push_back(std::move(port));
  connect(d, &SimHidDevice::unplugRequested, this, [this, d] {
    // Not from inside the device's own signal.
    QTimer::singleShot(0, this, [this, d] {
      if (isPlugged(d)) unplug(d);
    });
  });
  emit devicesChanged();
  return d;
}

void SimHidBackend::unplug(SimHidDevice* device) {
  auto it = std::find_if(ports_.begin(), ports_.end(), [device](const Port& p) { return p.device.get() == device; });
  if (it == ports_.end()) return;
  const QString path = it->path;
  std::unique_ptr<SimHidDevice> gone = std::move(it->device);
  // The port is gone before deviceRemoved is emitted, while the device itself lives until that
  // signal's slots return.
  ports_.erase(it);
  emit deviceRemoved(path);
  gone.reset();
}

bool SimHidBackend::isPlugged(const SimHidDevice* device) const {
  return std::any_of(ports_.begin(), ports_.end(), [device](const Port& p) { return p.device.get() == device; });
}

QString SimHidBackend::pathOf(const SimHidDevice* device) const {
  for (const Port& p : ports_)
    if (p.device.get() == device) return p.path;
  return {};
}

std::vector<std::unique_ptr<net::HidDevice>> SimHidBackend::takeNewDevices() {
  std::vector<std::unique_ptr<net::HidDevice>> out;
  for (Port& p : ports_) {
    if (p.handedOut) continue;
    p.handedOut = true;
    // The handle refers to the device but does not own it; the port remains the owner.
    out.push_back(std::make_unique<SimHidHandle>(p.device.get(), p.path));
  }
  return out;
}

void SimHidBackend::newProgram() {
  // Together with takeNewDevices, this hands every present device out once more.
  for (Port& p : ports_) p.handedOut = false;
}

}  // namespace tarn::sim
