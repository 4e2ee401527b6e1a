// Arbitrary bytes through both reassembly buffers and the frame search.
#include <cstddef>
#include <cstdint>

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
  return 0;
}
