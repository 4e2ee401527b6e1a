#pragma once
// A device conversation as an engine without I/O.
//
// An engine is told what happened on the link and answers with the next
// step: send a request, keep waiting, done, or failed with a reason the user
// can read. The link that carries the frames (net/link/device_client.h, a
// window session, a test table) owns the sockets, the reply time-out and the
// clock; the engine owns the order of requests and what a reply means.
//
//   start()                 -> first request (or an immediate refusal)
//   onReply(code, payload)  -> next request | wait | done | failed
//   onSent()                -> next step after a request that has no reply
//   onTimeout()             -> the same request again while its tries last, else failed
//   onLinkLost()            -> failed
//
// Once an engine has ended, every further call gives the same end again: a
// late reply can never turn a failure into a success.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct TransferRequest {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
  // False for a request the device does not answer; the link then asks
  // onSent() for the next step as soon as it has gone out.
  bool expectReply = true;
  // How many times the request is sent again when its reply does not come.
  // Only requests that change nothing on a second arrival are repeated.
  int retries = 0;
  // How long the link waits for the reply; 0 takes the link's own time-out.
  // Slow device work (erasing the data flash) asks for more.
  int timeoutMs = 0;
};

struct TransferProgress {
  std::size_t unitsDone = 0;
  std::size_t unitsTotal = 0;
  std::size_t bytesDone = 0;
  std::size_t bytesTotal = 0;
};

struct TransferStep {
  enum class Kind { Send, Wait, Done, Failed };
  Kind kind = Kind::Wait;
  TransferRequest request;  // Send
  std::string reason;       // Failed

  static TransferStep send(TransferRequest r) {
    TransferStep s;
    s.kind = Kind::Send;
    s.request = std::move(r);
    return s;
  }
  static TransferStep wait() { return TransferStep{}; }
  static TransferStep done() {
    TransferStep s;
    s.kind = Kind::Done;
    return s;
  }
  static TransferStep failed(std::string why) {
    TransferStep s;
    s.kind = Kind::Failed;
    s.reason = std::move(why);
    return s;
  }
  bool isSend() const { return kind == Kind::Send; }
  bool isEnd() const { return kind == Kind::Done || kind == Kind::Failed; }
};

// The text of a device's error reply ("Unknown command", "Error write file",
// "Bad CRC"); empty for any other code.
const char* DeviceErrorText(uint16_t code);

class TransferEngine {
 public:
  virtual ~TransferEngine() = default;

  // What the transfer is, in the user's words ("configuration read"); used in
  // failure reasons and progress lines.
  virtual std::string title() const = 0;

  TransferStep start();
  TransferStep onReply(uint16_t code, const uint8_t* payload, std::size_t size);
  TransferStep onSent();
  TransferStep onTimeout();
  TransferStep onLinkLost();
  // Ends the transfer at once (the user cancelled); later replies are not
  // taken. Returns the end, a failure with reason.
  TransferStep abort(const std::string& reason);

  TransferProgress progress() const { return progress_; }
  bool started() const { return started_; }
  bool finished() const { return end_.isEnd(); }
  bool succeeded() const { return end_.kind == TransferStep::Kind::Done; }
  // The reason of a failed transfer; empty otherwise.
  const std::string& failure() const { return end_.reason; }
  // The request waiting for its reply (command 0 when none).
  uint16_t outstanding() const { return waiting_ ? current_.command : 0; }
  // The device's error reply that ended the transfer (0x0000, 0x0900,
  // 0x7F01), or 0 when it ended otherwise.
  uint16_t errorReply() const { return errorReply_; }

 protected:
  // The engine's own rules. A device error reply, a time-out without tries
  // left and a lost link are handled here before they reach the engine.
  virtual TransferStep begin() = 0;
  // A reply while a request is outstanding; return wait() for a reply that
  // does not answer it (a late answer to an earlier request).
  virtual TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) = 0;
  // A request without reply has gone out.
  virtual TransferStep sent() { return TransferStep::failed("the " + title() + " has nothing to send next"); }
  // The link went away while the transfer ran. A transfer whose device is
  // expected to go (it restarts) may take this as its end.
  virtual TransferStep linkLost();
  // The outstanding request was asked as often as it may be and no reply came.
  virtual TransferStep timedOut();
  // What the outstanding request is, in failure texts: "the configuration
  // read", "the chunk at offset 1500 of the upload to flash".
  virtual std::string requestText() const { return "the " + title(); }

  // Whether the outstanding request has gone out more than once: a late
  // reply to an earlier copy may still come after its answer was taken.
  bool outstandingRepeated() const { return waiting_ && triesLeft_ < current_.retries; }

  // "The device's answer to the configuration read is too short (12 bytes, 1610 expected)."
  TransferStep tooShort(std::size_t got, std::size_t expected) const;

  TransferProgress progress_;

 private:
  TransferStep settle(TransferStep s);

  bool started_ = false;
  bool waiting_ = false;
  TransferRequest current_;
  int triesLeft_ = 0;
  uint16_t errorReply_ = 0;
  TransferStep end_;
};

}  // namespace tarn
