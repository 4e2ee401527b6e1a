// Writing a 256 KiB image to the simulated device's data flash through
// DeviceClient and the firmware engine, next to a bare client doing the same
// 0x080B / 0x080C ping-pong of 508-byte requests on a raw socket. Both talk to
// one simulated device on loopback, served from its own thread, in the same
// run; times are per chunk, and the ratio of the medians is printed at the
// end (it should stay within 1.2).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <map>
#include <memory>

#include "core/common/bytes.h"
#include "core/firmware/firmware_transfer.h"
#include "core/link/commands.h"
#include "core/link/frame.h"
#include "net/link/device_client.h"
#include "support/sim_thread.h"

namespace {

using tarn::bench::DeviceThread;
using tarn::bench::MedianReporter;

constexpr std::size_t kImageBytes = 256 * 1024;
constexpr std::size_t kChunks = (kImageBytes + 499) / 500;

std::vector<uint8_t> Image() {
  std::vector<uint8_t> v(kImageBytes);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 131 + (i >> 8));
  return v;
}


DeviceThread* g_device = nullptr;
const QHostAddress kAddress(QStringLiteral("127.0.0.2"));

// The bare peer: each chunk framed, masked, written; the reply found.
void BM_RawSocketFlashChunks(benchmark::State& st) {
  QTcpSocket s;
  s.connectToHost(kAddress, g_device->port());
  if (!s.waitForConnected(5000)) return st.SkipWithError("no connection");
  const std::vector<uint8_t> image = Image();
  std::vector<uint8_t> rx;
  for (auto _ : st) {
    for (std::size_t off = 0; off < image.size(); off += 500) {
      const std::size_t n = std::min<std::size_t>(500, image.size() - off);
      const auto request = tarn::MaskedCopy(tarn::BuildFrame(
          tarn::cmdWriteFlashChunk, tarn::EncodeUploadChunk(uint32_t(off), image.data() + off, n), true));
      s.write(reinterpret_cast<const char*>(request.data()), qint64(request.size()));
      rx.clear();
      for (;;) {
        if (!s.waitForReadyRead(5000)) return st.SkipWithError("no reply");
        const QByteArray in = s.readAll();
        const std::size_t at = rx.size();
        rx.insert(rx.end(), in.begin(), in.end());
        tarn::ApplyTcpMask(rx.data() + at, rx.size() - at);
        const tarn::FrameFound f = tarn::FindFrame(rx.data(), rx.size(), false);
        if (f.found()) {
          if (tarn::readLe32(f.payload) != off + n) return st.SkipWithError("wrong next offset");
          break;
        }
      }
    }
  }
}

// The same chunks as the flash upload's write step, on DeviceClient.
void BM_DeviceClientFlashChunks(benchmark::State& st) {
  tarn::net::DeviceClient client;
  tarn::DeviceTarget t;
  t.host = "127.0.0.2";
  t.port = g_device->port();
  QString why;
  if (!client.openAndWait(t, &why)) return st.SkipWithError(why.toStdString().c_str());
  tarn::FirmwarePlan plan;
  plan.title = "upload to flash";
  plan.steps = {tarn::FirmwareStep::WriteFlash};
  const std::vector<uint8_t> image = Image();
  for (auto _ : st) {
    auto write = std::make_shared<tarn::FirmwareTransfer>(image, plan);
    if (!client.runAndWait(write, &why)) return st.SkipWithError(why.toStdString().c_str());
  }
}

BENCHMARK(BM_RawSocketFlashChunks)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeviceClientFlashChunks)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  DeviceThread device;
  if (device.port() == 0) {
    std::fprintf(stderr, "the simulated device did not start\n");
    return 1;
  }
  g_device = &device;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double raw = reporter.medians["BM_RawSocketFlashChunks"] / double(kChunks);
  const double client = reporter.medians["BM_DeviceClientFlashChunks"] / double(kChunks);
  if (raw > 0 && client > 0)
    std::printf("flash upload of 256 KiB (%zu chunks), median per chunk: bare ping-pong %.1f us, DeviceClient %.1f us, "
                "ratio %.2f (limit 1.20)\n",
                kChunks, raw, client, client / raw);
  g_device = nullptr;
  benchmark::Shutdown();
  return 0;
}
