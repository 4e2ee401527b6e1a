/*
 * Runs the part every transfer engine shares. Each event call first returns the stored end once
 * the engine has ended, then filters out events that do not apply, then hands the rest to the
 * subclass hooks. Each step that reaches a hook passes through settle, the one place the
 * outstanding request, its remaining tries and the end are recorded.
 */
#include "core/link/transfer.h"

#include "core/link/commands.h"

namespace tarn {

const char* DeviceErrorText(uint16_t code) {
  switch (code) {
    case cmdUnknownCommand: return "Unknown command";
    case cmdWriteFileError: return "Error write file";
    case cmdBadCrc: return "Bad CRC";
    default: return "";
  }
}

TransferStep TransferEngine::start() {
  // A second start neither restarts the transfer nor calls begin() again.
  if (started_) return finished() ? end_ : TransferStep::wait();
  started_ = true;
  return settle(begin());
}

TransferStep TransferEngine::onReply(uint16_t code, const uint8_t* payload, std::size_t size) {
  if (finished()) return end_;
  if (!waiting_) return TransferStep::wait();  // nothing asked: not an answer
  // Engines may rely on a null payload arriving with size 0.
  if (payload == nullptr) size = 0;
  const std::string error = DeviceErrorText(code);
  if (!error.empty()) {
    errorReply_ = code;
    return settle(TransferStep::failed("The device answered \"" + error + "\" to " + requestText() + "."));
  }
  return settle(reply(code, payload, size));
}

TransferStep TransferEngine::onSent() {
  if (finished()) return end_;
  if (!started_ || current_.expectReply) return TransferStep::wait();
  return settle(sent());
}

TransferStep TransferEngine::onTimeout() {
  if (finished()) return end_;
  if (!waiting_) return TransferStep::wait();
  // The resend bypasses settle, so triesLeft_ keeps counting down. With retries 2 the request goes
  // out three times before timedOut reports "asked 3 times".
  if (triesLeft_ > 0) {
    --triesLeft_;
    return TransferStep::send(current_);
  }
  return settle(timedOut());
}

TransferStep TransferEngine::timedOut() {
  const int sentTimes = current_.retries + 1;
  return TransferStep::failed("No answer from the device to " + requestText() +
                              (sentTimes > 1 ? " (asked " + std::to_string(sentTimes) + " times)." : "."));
}

TransferStep TransferEngine::onLinkLost() {
  if (finished()) return end_;
  return settle(linkLost());
}

TransferStep TransferEngine::linkLost() {
  return TransferStep::failed("The connection to the device was lost during " + requestText() + ".");
}

TransferStep TransferEngine::abort(const std::string& reason) {
  if (finished()) return end_;
  // Marks the engine started, so a later start() returns this end instead of sending.
  started_ = true;
  return settle(TransferStep::failed(reason));
}

TransferStep TransferEngine::tooShort(std::size_t got, std::size_t expected) const {
  return TransferStep::failed("The device's answer to the " + title() + " is too short (" + std::to_string(got) +
                              " bytes, " + std::to_string(expected) + " expected).");
}

TransferStep TransferEngine::settle(TransferStep s) {
  switch (s.kind) {
    case TransferStep::Kind::Send:
      current_ = s.request;
      waiting_ = s.request.expectReply;
      // Each new request gets its full tries; a Wait step keeps the current request and its tries.
      triesLeft_ = s.request.retries;
      break;
    case TransferStep::Kind::Wait:
      break;
    case TransferStep::Kind::Done:
    case TransferStep::Kind::Failed:
      waiting_ = false;
      end_ = s;
      break;
  }
  return s;
}

}  // namespace tarn
