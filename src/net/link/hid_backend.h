#pragma once
// HID devices as the USB device list sees them, whatever finds and reads
// them: the system's hidraw devices (HidapiBackend) or simulated ones.
//
// A backend hands each present device out once, as an object the caller
// owns; it announces arrivals (devicesChanged: ask takeNewDevices) and
// removals (deviceRemoved with the device's path). Input reports arrive on
// the user-interface thread.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarn::net {

class HidDevice : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Where the device is, unique within its backend ("/dev/hidraw3").
  virtual QString path() const = 0;
  virtual uint16_t vendorId() const = 0;
  virtual uint16_t productId() const = 0;
  // Empty when the device reports none.
  virtual QString productName() const = 0;
  virtual QString serialNumber() const = 0;
  // Bytes of one output report, the report identifier byte included; 0 when
  // the device takes no output reports.
  virtual int outputReportLength() const = 0;

  // Starts reading input reports; false when the device cannot be opened
  // (then writes fail and no report comes).
  virtual bool open() = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Writes one output report (report identifier first); false when it did
  // not go out.
  virtual bool writeReport(const uint8_t* data, std::size_t size) = 0;
  // Drops input reports that were read but not delivered yet.
  virtual void flushInput() = 0;

 signals:
  // One input report, report identifier first.
  void inputReport(const QByteArray& report);
};

class HidBackend : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Every present device not handed out yet, in the order the system lists
  // them. A removed device that comes back is handed out again.
  virtual std::vector<std::unique_ptr<HidDevice>> takeNewDevices() = 0;

 signals:
  // A device arrived or the device set changed.
  void devicesChanged();
  // The device at path went away.
  void deviceRemoved(const QString& path);
};

// Several backends as one (the system's devices and the demo's simulated
// device). Not owning.
class HidBackendSet : public HidBackend {
  Q_OBJECT
 public:
  explicit HidBackendSet(QObject* parent = nullptr) : HidBackend(parent) {}
  void add(HidBackend* backend);
  std::vector<std::unique_ptr<HidDevice>> takeNewDevices() override;

 private:
  std::vector<HidBackend*> backends_;
};

}  // namespace tarn::net
