#pragma once
// The Tarn System link: a TCP connection to a device's remote-server port
// (37777) that carries bare archive packets, no frames
// (core/archives/tarn_system.h). A third transport beside TcpLink and
// UsbLink, built on the same DeviceLink so an archive reading runs on it as
// a TransferRunner engine (ArchiveReadTransfer with TarnReading()).
//
// Sending: a transfer's request under kTarnPacket goes out as it is (it is
// already a whole packet); the link's own requests (configuration, execute,
// clock, delete, module states, outputs) are built with the password here.
//
// Receiving: bytes are cut into whole packets by TarnPacketStream, whether a
// packet arrives in pieces or several arrive at once. Archive replies (and a
// packet whose check byte is wrong while an archive request waits) go to the
// running reading under kTarnPacket; every other reply is decoded and handed
// to the owner (packetReceived). A function 5 reply that passes its check is
// kept (ModuleConfig, ConfigOK).
//
// The module poll: the module states (function 32) are asked pollFirstMs
// after connecting and pollMs after each valid reply, never while a request
// still waits for its reply. Every packet in either direction goes to the
// traffic log as the Tarn System link.
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/archives/archive_transfer.h"
#include "core/archives/tarn_system.h"
#include "core/modules/module_config.h"
#include "net/link/device_link.h"
#include "net/link/transfer_runner.h"

namespace tarn::net {

struct TarnTimings {
  // A request's reply (the device may be busy with its flash).
  int replyTimeoutMs = 90000;
  int connectTimeoutMs = 10000;
  // The module states: first ask after connecting, then after each reply.
  int pollFirstMs = 100;
  int pollMs = 10000;
};

// The timings new Tarn System links start with (tests shorten them here).
inline TarnTimings& DefaultTarnTimings() {
  static TarnTimings t;
  return t;
}

class TTarnEther : public DeviceLink {
  Q_OBJECT
 public:
  explicit TTarnEther(QObject* parent = nullptr);
  ~TTarnEther() override;

  LinkKind kind() const override { return LinkKind::TarnReader; }
  bool isActive() const override;
  // Sends one whole packet as it is.
  bool sendFrame(const std::vector<uint8_t>& packet) override;

  // Connects (connected() or connectFailed() follows), or closes.
  void open(const QString& host, quint16 port);
  void close();
  QString host() const { return host_; }
  quint16 port() const { return port_; }

  // The user's password (at most 7 digits) carried in every request.
  uint32_t Password = 0;
  TarnTimings timings = DefaultTarnTimings();

  // One request of the link's own (not a reading): false when it did not
  // go out. Its reply comes as packetReceived.
  bool sendRequest(uint16_t function, const std::vector<uint8_t>& body);

  // Starts reading an array (0..3), with the Tarn System function numbers
  // (8 + array) or the configurator's (0x0511 + array). Each record the
  // archive check accepts goes to sink, whose answer (0, 1, 2) counts;
  // readingFinished follows. False while a reading runs or when not connected.
  bool readArray(int array, bool tarnSystemNumbers, ArchiveReadTransfer::RecordSink sink);
  bool reading() const { return runner_.busy(); }
  // Ends a running reading as failed: "Array N: reading stopped after K
  // records at address A (reason)".
  void stopReading(const QString& reason);

  // The reader's state as the device's remote server tools know it.
  int _Protocol = 0;  // function base of the last request (8 or 0x0511 for archives)
  int _Arr = 0;       // array of the last archive request
  TFullModuleConfig ModuleConfig;
  bool ConfigOK = false;  // a module configuration that passed its check was read
  int ReadIndex = 0;      // records counted in the current reading
  int Command = 0;        // 1 after an archive request, 0 after other requests

  // A request (own or the reading's) waits for its reply.
  bool waiting() const { return ownWaiting_ || (runner_.busy() && outstandingRequest().has_value()); }
  // The poll timer (for tests: whether it is set to ask).
  const QTimer& pollTimer() const { return poll_; }

 signals:
  void connectFailed(const QString& why);
  // A reply that is not a record, decoded and checked.
  void packetReceived(const tarn::TarnPacket& packet);
  // A reading's count changed ("Receiced record count: %d").
  void recordCount(int readIndex);
  // The reading ended: ok with the end text ("Array %d empty", "Complete,
  // Read %d records"), or the reason it stopped.
  void readingFinished(bool ok, const QString& text);
  // The link's own request got no reply within the reply time-out.
  void requestTimedOut(const QString& text);
  // Something went to or came from host: a directory link to the same host
  // restarts its keep-alive.
  void hostActivity(const QString& host);

 protected:
  std::vector<uint8_t> requestBytes(uint16_t command, const uint8_t* payload, std::size_t length,
                                    bool expectReply) override;
  std::size_t maxFrameSize() const override { return TarnPacketStream::kMaxPacket; }

 private:
  void onConnected();
  void onDisconnected();
  void onRead();
  void handle(const std::vector<uint8_t>& packet);
  void poll();

  QTcpSocket socket_;
  QTimer connectTimer_;
  QTimer poll_;
  QTimer ownReply_;  // the link's own request's reply deadline
  bool ownWaiting_ = false;
  bool open_ = false;
  bool abandoning_ = false;
  QString lostReason_;
  QString host_;
  quint16 port_ = kTarnDefaultPort;
  TarnPacketStream stream_{kArchiveReplyMarker};
  TransferRunner runner_;
  std::shared_ptr<ArchiveReadTransfer> read_;
};

}  // namespace tarn::net
