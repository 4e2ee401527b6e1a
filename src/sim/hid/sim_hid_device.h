#pragma once
// Simulated USB HID devices behind the program's HID device interface.
//
// SimHidDevice is one device on a simulated USB bus. A Tarnwell III takes
// output reports (report identifier 0, frame byte count, frame bytes),
// answers the requests they carry through a DeviceModel, and sends each reply
// back in 65-byte input reports (report identifier, an unused byte, frame
// byte count, up to 62 frame bytes). Any other HID device (a keyboard) is
// only listed: it takes reports and never answers.
//
// SimHidBackend is the bus: plugging and unplugging devices announces their
// arrival and removal, as the system's backend does for real ones.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>

#include "net/link/hid_backend.h"
#include "sim/model/device_frames.h"
#include "sim/model/device_model.h"
#include "sim/server/sim_device.h"

namespace tarn::sim {

class SimHidDevice : public QObject {
  Q_OBJECT
 public:
  // A Tarnwell III: vendor 4321, product 0001, product name "Tarnwell III",
  // its ID as serial number.
  explicit SimHidDevice(const DeviceIdentity& identity = {}, QObject* parent = nullptr);
  // Another HID device: listed, never answers.
  static std::unique_ptr<SimHidDevice> Other(uint16_t vendorId, uint16_t productId, const QString& productName,
                                             const QString& serialNumber = {});

  bool answers() const { return answers_; }
  DeviceModel& model() { return model_; }
  // Misbehaviour: every FaultPlan option applies, pieceSize as frame bytes
  // per input report (at most 62) and closeAfterFrames as unplugging the
  // device once it has answered that many requests.
  FaultPlan& faults() { return faults_; }
  // The next N output reports are refused (the write fails).
  int failWrites = 0;
  // Opening fails, as a hidraw node without read/write permission does.
  bool refuseOpen = false;

  // What the device reports about itself.
  uint16_t vendorId = 0x4321;
  uint16_t productId = 0x0001;
  QString productName;
  QString serialNumber;
  int outputReportLength = 65;
  int inputReportLength = 65;

  // The USB side: one output report from the program (report identifier
  // first). False when the device refuses it.
  bool takeOutputReport(const uint8_t* report, std::size_t size);
  // Input reports not delivered yet are dropped.
  void dropPendingInput();

  // The model's one-second life (drifting temperatures and inputs), as on
  // the TCP device; 0 stops it. A device that does not answer has none.
  void setTickInterval(int ms);
  int tickInterval() const { return tick_.isActive() ? tick_.interval() : 0; }

  int requestCount(uint16_t command) const;
  int totalRequests() const;
  int badChecksums() const { return badChecksums_; }
  int outputReports() const { return outputReports_; }

 signals:
  void inputReport(const QByteArray& report);
  void requestReceived(quint16 command);
  void replyWritten(quint16 command);  // the reply's last report went out
  void replyDropped(quint16 command);
  void logLine(const QString& line);
  // closeAfterFrames ran out: the bus unplugs the device.
  void unplugRequested();

 private:
  struct Pending {
    QByteArray report;
    int delayMs = 0;
    bool last = false;
    bool unplug = false;
    uint16_t command = 0;
  };
  void serve(const RequestFrame& r);
  void send(const Reply& reply);
  void schedule();
  void pump();

  bool answers_ = true;
  DeviceModel model_;
  FaultPlan faults_;
  RequestScanner scanner_;
  std::deque<Pending> out_;
  QTimer pace_;
  QTimer tick_;
  std::map<uint16_t, int> requests_;
  int badChecksums_ = 0;
  int outputReports_ = 0;
  int answered_ = 0;
  bool unplugging_ = false;
};

class SimHidBackend : public net::HidBackend {
  Q_OBJECT
 public:
  explicit SimHidBackend(QObject* parent = nullptr) : net::HidBackend(parent) {}
  ~SimHidBackend() override;

  // Plugs the device in (the bus owns it) and announces its arrival.
  SimHidDevice* plug(std::unique_ptr<SimHidDevice> device);
  // Announces the removal and destroys the device.
  void unplug(SimHidDevice* device);
  bool isPlugged(const SimHidDevice* device) const;
  QString pathOf(const SimHidDevice* device) const;

  std::vector<std::unique_ptr<net::HidDevice>> takeNewDevices() override;
  // A new program looks at the bus (one tarnctl run after another): every
  // present device is handed out once more, as the system lists every device
  // to each process.
  void newProgram();

 private:
  struct Port {
    std::unique_ptr<SimHidDevice> device;
    QString path;
    bool handedOut = false;
  };
  std::vector<Port> ports_;
  int nextPort_ = 1;
};

}  // namespace tarn::sim
