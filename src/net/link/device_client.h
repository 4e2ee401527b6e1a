#pragma once
// A headless device client: one link to one device (TCP to its
// configuration port, masked like TEthernet, or USB in HID reports) and one
// transfer engine at a time (core/link/transfer.h).
//
// The client moves frames and keeps time; the engine decides what is asked
// and what an answer means. Every request that expects a reply gets the
// reply time-out; when it runs out the engine says whether the request is
// asked again. A link that goes away during a transfer ends it as a failure.
// Nothing here needs a window: it runs under a plain QCoreApplication.
//
//   DeviceClient client;
//   client.open(*ParseDeviceTarget("127.0.0.2"));       // opened() / openFailed()
//   auto read = std::make_shared<ConfigReadTransfer>();
//   client.run(read);                                    // progress(), finished()
//
// The links and the transfer runner are the window's own (TcpLink, UsbLink,
// TransferRunner): frames are found, time-outs kept and unsolicited replies
// judged the same way here as in the window (net/link/device_link.h).
#include <QObject>
#include <QString>
#include <memory>

#include "core/link/device_target.h"
#include "core/link/transfer.h"
#include "net/link/link_timings.h"
#include "net/link/transfer_runner.h"

namespace tarn::net {

class HidBackend;
class HidDevice;
class DeviceLink;

class DeviceClient : public QObject {
  Q_OBJECT
 public:
  explicit DeviceClient(QObject* parent = nullptr);
  ~DeviceClient() override;

  // USB targets are looked for on this backend (not owned). Without one the
  // system's HID devices are used. Devices the backend hands out and the
  // client does not use are let go.
  void setHidBackend(HidBackend* backend) { hid_ = backend; }
  // The command line's one time-out: a request's reply and a TCP connection
  // attempt.
  void setReplyTimeout(int ms) {
    timings_.replyTimeoutMs = ms;
    timings_.connectTimeoutMs = ms;
    runner_.timings = timings_;
  }
  int replyTimeout() const { return timings_.replyTimeoutMs; }
  void setTimings(const LinkTimings& t) {
    timings_ = t;
    runner_.timings = t;
  }
  const LinkTimings& timings() const { return timings_; }

  // Starts opening the link; opened() or openFailed() follows. A link that
  // is open or opening is closed first.
  void open(const DeviceTarget& target);
  void close();
  bool isOpen() const { return open_; }
  const DeviceTarget& target() const { return target_; }
  QString targetText() const { return QString::fromStdString(DeviceTargetText(target_)); }
  // The link in use (null while none is open or opening).
  DeviceLink* link() const;

  // Runs an engine on the open link. False, and nothing is sent, while
  // another transfer runs or no link is open.
  bool run(std::shared_ptr<TransferEngine> engine);
  bool busy() const { return runner_.busy(); }
  // Ends the running transfer as failed with reason (the user cancelled);
  // replies still on their way are dropped. Nothing when none runs.
  void cancel(const QString& reason);

  // Command-line helpers: run the event loop until the outcome.
  bool openAndWait(const DeviceTarget& target, QString* why);
  bool runAndWait(std::shared_ptr<TransferEngine> engine, QString* why);

 signals:
  void opened();
  void openFailed(const QString& reason);
  void progress(qint64 unitsDone, qint64 unitsTotal, qint64 bytesDone, qint64 bytesTotal);
  // The engine's outcome: ok, or the reason it failed.
  void finished(bool ok, const QString& reason);
  // The link went away (during a transfer or not).
  void linkLost(const QString& reason);

 private:
  void openUsb(const DeviceTarget& target);
  void wire(DeviceLink* link);

  HidBackend* hid_ = nullptr;
  std::unique_ptr<HidBackend> ownHid_;
  std::unique_ptr<HidDevice> device_;  // the USB device in use
  std::unique_ptr<DeviceLink> link_;
  DeviceTarget target_;
  bool open_ = false;
  LinkTimings timings_ = DefaultLinkTimings();
  TransferRunner runner_;
};

}  // namespace tarn::net
