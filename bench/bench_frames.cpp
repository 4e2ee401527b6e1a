// The receive path runs the frame search on the whole reassembly buffer after
// every read, so a reply that trickles in byte by byte costs a search per
// byte. These measure that worst case next to the one-read case.
#include <benchmark/benchmark.h>

#include "core/link/frame.h"

namespace {

std::vector<uint8_t> configReply() {
  std::vector<uint8_t> payload(1610);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
  return tarn::BuildReplyFrame(0x0800, payload);
}

void BM_FindFrameWholeReply(benchmark::State& st) {
  const auto f = configReply();
  for (auto _ : st) benchmark::DoNotOptimize(tarn::FindFrame(f.data(), f.size(), false));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(f.size()));
}
BENCHMARK(BM_FindFrameWholeReply);

void BM_ReassemblyInChunks(benchmark::State& st) {
  const auto f = configReply();
  const std::size_t chunk = std::size_t(st.range(0));
  for (auto _ : st) {
    tarn::Reassembly r = tarn::Reassembly::tcp();
    for (std::size_t off = 0; off < f.size(); off += chunk) {
      r.append(f.data() + off, std::min(chunk, f.size() - off));
      benchmark::DoNotOptimize(r.find(nullptr));
    }
  }
}
BENCHMARK(BM_ReassemblyInChunks)->Arg(1)->Arg(64)->Arg(1460);

// The headless client's intake: bytes taken out as they arrive. "valid" is
// a stream of real replies; "near" is what a hostile device can send
// instead, heads of 4 KiB frames whose checksum never adds up. Bytes per
// second of the two should stay of one order.
std::vector<uint8_t> stream(bool near) {
  std::vector<uint8_t> out;
  if (near) {
    const uint8_t head[] = {0x3E, 0x3E, 0x00, 0x10};  // length 4096
    while (out.size() < 256 * 1024) out.insert(out.end(), head, head + 4);
  } else {
    const auto f = configReply();
    while (out.size() < 256 * 1024) out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

void BM_TakeFrames(benchmark::State& st, bool near) {
  const auto in = stream(near);
  const std::size_t chunk = 1460;
  for (auto _ : st) {
    std::vector<uint8_t> buf;
    std::size_t frames = 0;
    for (std::size_t off = 0; off < in.size(); off += chunk) {
      buf.insert(buf.end(), in.begin() + std::ptrdiff_t(off), in.begin() + std::ptrdiff_t(std::min(in.size(), off + chunk)));
      tarn::TakeFrames(buf, [&](uint16_t, const uint8_t*, std::size_t) { return ++frames, true; });
    }
    benchmark::DoNotOptimize(frames);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
}
BENCHMARK_CAPTURE(BM_TakeFrames, valid, false);
BENCHMARK_CAPTURE(BM_TakeFrames, near, true);

void BM_Crc16(benchmark::State& st) {
  std::vector<uint8_t> image(256 * 1024, 0x5A);
  for (auto _ : st) benchmark::DoNotOptimize(tarn::Crc16(image.data(), image.size()));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_Crc16);

}  // namespace
