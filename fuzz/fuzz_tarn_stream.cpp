// Bytes from a remote-server port, a calling device or the traffic log:
// the Tarn System packet stream and reply decoders, the message center's
// conversation, and the log's frame naming. Nothing may read outside what
// arrived, and a conversation's answers stay bounded per input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/archives/message_center.h"
#include "core/archives/tarn_system.h"
#include "core/link/traffic_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::TarnPacketStream stream;
  tarn::MessageCenterSession center(1234567, true, [](const std::vector<uint8_t>& r, std::size_t, uint32_t) {
    return r.empty() ? 0 : 1;
  }, 1000);
  std::size_t sent = 0;
  for (size_t off = 0; off < size; off += 37) {
    const size_t n = size - off < 37 ? size - off : 37;
    stream.append(data + off, n);
    while (auto p = stream.next()) {
      if (p->size() > tarn::TarnPacketStream::kMaxPacket) std::abort();
      if (auto r = tarn::DecodeTarnPacket(p->data(), p->size())) {
        tarn::TarnModuleStates(r->body);
        tarn::TarnExecuteText(r->body);
        tarn::TarnIoReply(r->body);
        tarn::TarnModuleConfigReply(r->body);
      }
    }
    if (stream.buffered() > tarn::TarnPacketStream::kMaxPacket + n) std::abort();
    const auto out = center.onBytes(data + off, n, "127.0.0.1", "T");
    sent += out.send.size();
  }
  // A request at most per packet that could have arrived.
  if (sent > size / 23 + 1) std::abort();
  std::vector<uint8_t> bytes(data, data + size);
  for (auto link : {tarn::LinkKind::Usb, tarn::LinkKind::Ethernet, tarn::LinkKind::TarnReader})
    for (const auto& f : tarn::FramesInRecord(link, tarn::Direction::Sent, bytes))
      if (f.offset + f.length > size) std::abort();
  return 0;
}
