// Arbitrary bytes through both reassembly buffers, the frame search and the
// headless client's intake (TakeFrames).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/link/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn::WaitState wait;
  wait.LastCommand = size ? data[0] : 0;
  tarn::FrameFound f = tarn::FindFrame(data, size, true, &wait);
  if (f.found()) {
    // The payload view must lie inside the buffer.
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < f.payloadLength; ++i) sink ^= f.payload[i];
    (void)sink;
  }
  tarn::Reassembly usb = tarn::Reassembly::usb();
  tarn::Reassembly tcp = tarn::Reassembly::tcp();
  for (size_t off = 0; off < size; off += 64) {
    const size_t n = size - off < 64 ? size - off : 64;
    usb.append(data + off, n);
    tcp.append(data + off, n);
    if (usb.find(&wait).found()) usb.clear();
    if (tcp.find(&wait).found()) tcp.clear();
  }
  // The intake in pieces of 61 bytes: every frame taken is whole and valid,
  // and what stays behind never grows past one frame and one piece.
  std::vector<uint8_t> buf;
  for (size_t off = 0; off < size; off += 61) {
    const size_t n = size - off < 61 ? size - off : 61;
    buf.insert(buf.end(), data + off, data + off + n);
    tarn::TakeFrames(buf, [](uint16_t, const uint8_t*, std::size_t payload) {
      if (payload + tarn::kFrameOverhead > tarn::kMaxFrameSize) std::abort();
      return true;
    });
    if (buf.size() > tarn::kMaxFrameSize + 61) std::abort();
  }
  return 0;
}
