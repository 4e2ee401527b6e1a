#pragma once
// One simulated device on the network: its configuration port (masked
// frames, any number of clients, each with its own receive buffer), its log
// port (plain text lines), and its discovery responder (cmdHello answers and
// cmdChangeNetwork re-addressing over UDP).
//
// Discovery on loopback: the device's discovery socket binds the broadcast
// target (127.255.255.255 in tests and the demo) at the broadcast port with
// address sharing, so every simulated device hears one request; the device
// answers from a second socket bound to its own address at its configuration
// port number, which is the port the program files a discovered device
// under. With the default ports both are 37770, as on a real device.
// A device outside the asking computer's networks cannot answer it by
// unicast and sends its answer to the broadcast target at the asker's port
// instead (answerByBroadcast); it still comes from the device's own address
// and port.
#include <QHostAddress>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/link/commands.h"
#include "sim/model/device_frames.h"
#include "sim/model/device_model.h"
#include "sim/server/socket_watch.h"

class QTcpSocket;

namespace tarn::sim {

constexpr quint16 kDefaultConfigPort = 37770;
constexpr quint16 kDefaultLogPort = 37779;
constexpr quint16 kDefaultBroadcastPort = 37770;

// Where a device listens. Port 0 takes a free port; read the bound ports back
// from the device after start().
struct SimEndpoints {
  QHostAddress address{QStringLiteral("127.0.0.2")};
  quint16 configPort = kDefaultConfigPort;
  quint16 logPort = kDefaultLogPort;
  QHostAddress broadcastAddress{QStringLiteral("127.255.255.255")};
  quint16 broadcastPort = kDefaultBroadcastPort;
  bool discovery = true;
  // The remote-server port (bare Tarn System packets); 0 takes a free one.
  quint16 tarnPort = 37777;
  // Discovery answers go to the broadcast target (at the asker's port)
  // instead of back to the asker.
  bool answerByBroadcast = false;

  // Free ports on the given loopback address (tests).
  static SimEndpoints ephemeral(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.2"))) {
    SimEndpoints e;
    e.address = address;
    e.configPort = e.logPort = e.broadcastPort = e.tarnPort = 0;
    return e;
  }
};

// Misbehaviour on the configuration port, set by tests and tarnsim options.
// Counts ("the next N") run down as they are used; the others hold until
// changed.
struct FaultPlan {
  int dropReplies = 0;        // the next N replies are not sent (the request is still carried out)
  int corruptReplies = 0;     // the next N replies go out with a wrong checksum
  int errorReplies = 0;       // the next N requests are not carried out but answered with errorCode
  uint16_t errorCode = cmdUnknownCommand;  // cmdUnknownCommand, cmdWriteFileError or cmdBadCrc
  int pieceSize = 0;          // > 0: replies are written in pieces of this many bytes
  int pieceDelayMs = 0;       // pause before each piece after the first
  int noiseBytes = 0;         // bytes of noise written before every reply
  int replyDelayMs = 0;       // every reply waits this long before its first byte
  int closeAfterFrames = 0;   // > 0: a connection is closed once this many of its requests are answered
  // The next N replies are sent behind a frame nobody asked for (an inputs
  // and outputs answer, 0x0815, as a late answer to a poll would be).
  int strayReplies = 0;
  // Firmware: the chunk write (0x1009, 0x080B) that covers this offset stores
  // its byte there changed (once; -1: none). A read-back compare finds it.
  int64_t corruptStoredAt = -1;
  // The next N chunk answers (0x100A, 0x080C next offsets; 0x0501, 0x080E
  // record offsets) carry an offset one byte too far.
  int badOffsets = 0;
};

// The fault plan on one request and its replies, the same on every port a
// device takes frames on (the TCP configuration port, USB). log gets one line
// per fault used.
//
// The answer to a request: cmdBadCrc for a whole frame whose checksum did not
// add up, the plan's error reply while errorReplies runs, else the model's.
std::vector<Reply> AnswerRequest(DeviceModel& model, FaultPlan& faults, const RequestFrame& request,
                                 const std::function<void(const QString&)>& log);
// One reply's bytes as they go out (before any transport mask): nothing
// (nullopt) while dropReplies runs, a wrong checksum while corruptReplies
// runs, noiseBytes of noise before the frame, a frame nobody asked for in
// front while strayReplies runs.
std::optional<std::vector<uint8_t>> ReplyBytes(const Reply& reply, FaultPlan& faults,
                                               const std::function<void(const QString&)>& log);

class ConfigSession;
class TarnPort;

class SimDevice : public QObject {
  Q_OBJECT

 public:
  explicit SimDevice(const DeviceIdentity& identity = {}, QObject* parent = nullptr);
  ~SimDevice() override;

  // Opens the ports; false with a reason when one cannot be bound (nothing
  // stays open then).
  bool start(const SimEndpoints& endpoints, QString* error = nullptr);
  void stop();
  bool isRunning() const { return running_; }

  QHostAddress address() const { return endpoints_.address; }
  quint16 configPort() const;
  quint16 logPort() const;
  quint16 tarnPort() const;
  QHostAddress broadcastAddress() const { return endpoints_.broadcastAddress; }
  quint16 broadcastPort() const;
  // The local port discovery answers come from.
  quint16 answerPort() const;
  // "TARNWELL-DEMO (ID 1300417) at 127.0.0.2: config 37770, log 37779, discovery 127.255.255.255:37770"
  QString describe() const;

  DeviceModel& model() { return model_; }
  FaultPlan& faults() { return faults_; }

  // Requests received per command code on every port, bad ones included.
  int requestCount(uint16_t command) const;
  int totalRequests() const;
  int badChecksums() const { return badChecksums_; }
  int openConnections() const;

  // The clock tick drives the model's one-second life and a clock line in
  // the log every tenth tick; 0 stops it.
  void setTickInterval(int ms);
  // How long the device is away when it restarts after an install: its
  // configuration port takes no connection for that long (0: back at once).
  void setRestartDuration(int ms) { restartMs_ = ms; }
  bool restarting() const { return !backAt_.hasExpired(); }

 signals:
  void requestReceived(quint16 command);
  void replyWritten(quint16 command);  // the reply's last byte went to the socket
  void replyDropped(quint16 command);
  void connectionOpened();
  void connectionClosed();
  void discoveryAnswered();
  void networkChanged();
  void logLine(const QString& line);

 private:
  friend class ConfigSession;
  friend class TarnPort;

  void acceptConfig(int fd);
  void acceptLog(int fd);
  void readDiscovery(const QByteArray& data, const QHostAddress& from, quint16 fromPort);
  void onTick();
  void writeLog(const QString& text);
  void countRequest(uint16_t command);

  DeviceModel model_;
  FaultPlan faults_;
  SimEndpoints endpoints_;
  bool running_ = false;
  // The listeners and discovery sockets sit on the thread's SocketWatch, so
  // idle devices cost a busy one nothing.
  // They are closed, never destroyed, by stop(): a device may be stopped
  // from a handler they called.
  WatchedListener configServer_;
  WatchedListener logServer_;
  WatchedDatagramSocket discoverySocket_;  // the broadcast target
  WatchedDatagramSocket answerSocket_;     // own address
  TarnPort* tarn_ = nullptr;               // the remote-server port (a child)
  std::vector<QPointer<QTcpSocket>> logClients_;
  std::vector<QPointer<ConfigSession>> sessions_;
  QTimer tick_;
  int tickMs_ = 1000;
  int restartMs_ = 0;
  QDeadlineTimer backAt_;
  unsigned ticks_ = 0;
  std::map<uint16_t, int> requests_;
  int badChecksums_ = 0;
};

// True for 127.0.0.0/8.
bool IsLoopback(const QHostAddress& a);
Taddr ToTaddr(const QHostAddress& a);

}  // namespace tarn::sim
