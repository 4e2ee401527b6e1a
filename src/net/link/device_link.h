#pragma once
// A link carries frames to one device: TCP (TEthernet), USB (HID reports),
// the update list's own connection. Replies come back as found frames.
#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <cstdint>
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
  explicit DeviceLink(WaitState* wait, QObject* parent = nullptr) : QObject(parent), wait_(wait) {}

  virtual LinkKind kind() const = 0;
  // True while frames can be sent.
  virtual bool isActive() const = 0;
  // Builds the request frame (marking the wait state) and sends it. False
  // when the link is not active or the frame cannot be built.
  virtual bool SendCommand(uint16_t command, const uint8_t* payload, std::size_t length) = 0;
  bool SendCommand(uint16_t command) { return SendCommand(command, nullptr, 0); }
  bool SendCommand(uint16_t command, const std::vector<uint8_t>& payload) {
    return SendCommand(command, payload.data(), payload.size());
  }

  WaitState* wait() const { return wait_; }
  // The request that still waits for its reply, if any.
  std::optional<uint16_t> outstandingRequest() const { return requests_.outstanding(); }
  // Gives up waiting for the outstanding request's reply (it never came); a
  // late reply to it is then dropped as unsolicited.
  void abandonRequest() { requests_.reset(); }

 signals:
  // A complete reply with a good checksum that answers the request sent
  // last (request: that request's code). Unsolicited replies never come
  // here: a device cannot make the program loop by answering a follow-up
  // with the reply that caused it, nor run an old reply twice.
  void frameFound(int command, const QByteArray& payload, int request);
  void connected();
  void disconnected();

 protected:
  WaitState* wait_;
  RequestTracker requests_;
};

}  // namespace tarn::net
