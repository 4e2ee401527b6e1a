#pragma once
// Which reply answers which request, and what the program was doing when a
// device answered with an error. A link remembers the request it sent last
// (RequestTracker); a reply that does not answer it is unsolicited (what the
// links do with such a reply, one rule for all: net/link/device_link.h), so a
// device can never drive the program into a request loop by answering a
// follow-up with the reply that started it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/link/frame.h"

namespace tarn {

// The device's own error replies (0x0000, 0x0900, 0x7F01).
bool IsErrorReply(uint16_t code);

// Whether a reply of code `reply` answers a request of code `request`: the
// same code or the next one, 0x0508 for 0x0506, 0x0818 for 0x0008, any of the
// device's error replies for any request, and any meter list reply for a
// meter list request (the device paces that transfer).
bool ReplyAnswers(uint16_t reply, uint16_t request);

// What a request does, in the user's words ("Read device configuration");
// empty for a code the protocol does not define as a request.
std::string OperationName(uint16_t request);

// An error reply's fixed text with the operation it answered put in front,
// so "Error write file" after a configuration read says which one failed.
std::string ErrorReplyText(const std::string& text, uint16_t request);

class RequestTracker {
 public:
  // A request went out; it replaces any earlier one that was never answered.
  void sent(uint16_t request) { outstanding_ = request; }
  // A reply came: true when it answers the outstanding request, which is
  // then settled (request, when given, receives its code). False for an
  // unsolicited reply, which leaves the outstanding request waiting.
  bool take(uint16_t reply, uint16_t* request = nullptr);
  void reset() { outstanding_.reset(); }
  std::optional<uint16_t> outstanding() const { return outstanding_; }

 private:
  std::optional<uint16_t> outstanding_;
};

}  // namespace tarn
