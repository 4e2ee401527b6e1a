#pragma once
// A link carries frames to one device: TCP (TcpLink, and the directory's
// TEthernet built on it) or USB (UsbLink, frames in HID reports). The window
// sessions, DeviceClient and TransferRunner all use these same classes.
//
// Sending: SendCommand builds a request frame, marks the link's wait state
// and remembers the request (RequestTracker) before the frame goes out;
// sendFrame sends bytes as they are.
//
// Receiving: bytes go into the link's reassembly buffer and every complete
// frame with a good checksum is reported by frameReceived, in arrival order,
// with the request it answers. A reply that answers the outstanding request
// settles it and empties the buffer; any other frame (late, repeated, never
// asked for) is reported with request 0 and taken out alone, so what follows
// it is still found.
//
// Unsolicited replies (request 0) follow one rule wherever a link is used:
// while a transfer runs on the link (TransferRunner), its engine receives
// them and judges them (an engine waits past what does not answer its own
// request, so a late copy of an earlier answer cannot end a transfer, and a
// reply the tracker no longer expects still reaches the engine that asked
// for it). With no transfer running they are dropped (and logged on lcLink),
// so a device can never drive the program into a request loop by answering
// a follow-up with the reply that caused it, nor run an old reply twice. A
// reply to the outstanding request goes to the transfer that sent it, else
// to whoever did (the window's reply table).
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/link/frame.h"
#include "core/link/requests.h"
#include "core/link/traffic.h"

// Link events worth a line in the program's debug output (unsolicited replies).
Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace tarn::net {

class DeviceLink : public QObject {
  Q_OBJECT
 public:
  explicit DeviceLink(QObject* parent = nullptr);

  virtual LinkKind kind() const = 0;
  // True while frames can be sent.
  virtual bool isActive() const = 0;
  // Sends one whole frame as it is; false when it did not go out.
  virtual bool sendFrame(const std::vector<uint8_t>& frame) = 0;

  // Builds the request frame and sends it. A request that expects a reply
  // marks the wait state and becomes the outstanding request first (its
  // reply may arrive while a USB frame is still going out). False when the
  // link is not active or the frame cannot be built or sent.
  bool SendCommand(uint16_t command, const uint8_t* payload, std::size_t length, bool expectReply = true);
  bool SendCommand(uint16_t command) { return SendCommand(command, nullptr, 0); }
  bool SendCommand(uint16_t command, const std::vector<uint8_t>& payload) {
    return SendCommand(command, payload.data(), payload.size());
  }

  // The link's request/reply bookkeeping (WaitCommand, LastCommand).
  WaitState& waitState() { return wait_; }
  const WaitState& waitState() const { return wait_; }
  // The request that still waits for its reply, if any.
  std::optional<uint16_t> outstandingRequest() const { return requests_.outstanding(); }
  // Gives up waiting for the outstanding request's reply (it never came): the
  // wait state is cleared and a late reply to it is unsolicited.
  void abandonRequest();

 signals:
  // A complete frame with a good checksum. request: the code of the request
  // it answers, 0 for an unsolicited frame (see the rule above).
  void frameReceived(quint16 command, const QByteArray& payload, quint16 request);
  void connected();
  // The link closed (or a connection attempt ended without opening).
  void disconnected();
  // An open link went away; reason in the user's words.
  void linkLost(const QString& reason);
  // A frame was recognised (before frameReceived): the busy lamp and the
  // write-in-progress flags follow.
  void replyRecognised(quint16 command);
  // A reply cleared the wait state: the live status poll starts its period
  // again.
  void waitCleared();

 protected:
  // Reports every frame the buffer holds now (frameReceived). True when a
  // reply to the outstanding request was taken (the buffer is then empty)
  // or the link went away meanwhile: the caller stops reading then.
  bool takeFrames(Reassembly& buffer);
  // A new connection or device: no request is outstanding.
  void forgetRequest();
  // Largest frame this link sends.
  virtual std::size_t maxFrameSize() const { return kMaxFrameSize; }
  // The bytes a request goes out as: a frame (the wait state marked first
  // when a reply is expected); empty when it cannot be sent. A link that
  // carries something other than frames makes its own.
  virtual std::vector<uint8_t> requestBytes(uint16_t command, const uint8_t* payload, std::size_t length,
                                            bool expectReply);

  WaitState wait_;
  RequestTracker requests_;
};

}  // namespace tarn::net
