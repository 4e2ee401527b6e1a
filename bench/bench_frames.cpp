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

void BM_Crc16(benchmark::State& st) {
  std::vector<uint8_t> image(256 * 1024, 0x5A);
  for (auto _ : st) benchmark::DoNotOptimize(tarn::Crc16(image.data(), image.size()));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_Crc16);

}  // namespace
