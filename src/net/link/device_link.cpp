/*
 * Holds the send and receive paths every link shares. SendCommand builds the frame through
 * requestBytes and registers an expected reply with the RequestTracker, and takeFrames pulls
 * complete frames out of a reassembly buffer, tagging each with the request it answers. The
 * WaitState callbacks become the waitCleared and replyRecognised signals.
 */
#include "net/link/device_link.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcLink, "tarn.link")

namespace tarn::net {

DeviceLink::DeviceLink(QObject* parent) : QObject(parent) {
  wait_.restartStatusPoll = [this] { emit waitCleared(); };
  wait_.onRecognised = [this](uint16_t code) { emit replyRecognised(code); };
}

bool DeviceLink::SendCommand(uint16_t command, const uint8_t* payload, std::size_t length, bool expectReply) {
  if (!isActive()) return false;
  const std::vector<uint8_t> frame = requestBytes(command, payload, length, expectReply);
  if (frame.empty() || frame.size() > maxFrameSize()) return false;
  if (expectReply) requests_.sent(command);
  return sendFrame(frame);
}

std::vector<uint8_t> DeviceLink::requestBytes(uint16_t command, const uint8_t* payload, std::size_t length,
                                              bool expectReply) {
  return BuildFrame(command, payload, length, expectReply, &wait_);
}

void DeviceLink::abandonRequest() {
  requests_.reset();
  wait_.LastCommand = 0;
  // Unlike forgetRequest, the wait state's WaitCommand is cleared too.
  wait_.WaitCommand = 0;
}

void DeviceLink::forgetRequest() {
  requests_.reset();
  wait_.LastCommand = 0;
}

bool DeviceLink::takeFrames(Reassembly& buffer) {
  // A receiver of frameReceived, or a wait-state callback inside find(), may delete the link; each
  // check then stops reading by returning true.
  QPointer<DeviceLink> self(this);
  for (;;) {
    const FrameFound f = buffer.find(&wait_);
    if (!self) return true;
    if (!f.found()) return false;
    const auto code = static_cast<uint16_t>(f.command);
    // Copied out before the buffer is reused.
    const QByteArray payload(reinterpret_cast<const char*>(f.payload), static_cast<qsizetype>(f.payloadLength));
    uint16_t request = 0;
    if (requests_.take(code, &request)) {
      // Once the outstanding reply is taken, whatever else the buffer holds is dropped.
      buffer.clear();
      emit frameReceived(code, payload, request);
      return true;
    }
    // Only this frame's bytes go, so a frame behind it can still be found on the next pass.
    buffer.discard(f.frameOffset + f.payloadLength + kFrameOverhead);
    emit frameReceived(code, payload, 0);
    if (!self) return true;
  }
}

}  // namespace tarn::net
