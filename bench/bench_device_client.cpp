// A configuration read through DeviceClient and its engine next to the bare
// round trip it is made of: a masked 0x0800 written on a raw socket and the
// reply frame found in what comes back. Both talk to one simulated device on
// loopback, served from its own thread, in the same run. The client's extra
// cost is its event loop, the engine steps and its receive buffer; the
// ratio of the medians is printed at the end (it should stay within 1.5).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <map>
#include <memory>

#include "core/config/config_transfer.h"
#include "core/link/frame.h"
#include "net/link/device_client.h"
#include "support/sim_thread.h"

namespace {

using tarn::bench::DeviceThread;
using tarn::bench::MedianReporter;


DeviceThread* g_device = nullptr;
const QHostAddress kAddress(QStringLiteral("127.0.0.2"));

void BM_RawSocketConfigRead(benchmark::State& st) {
  QTcpSocket s;
  s.connectToHost(kAddress, g_device->port());
  if (!s.waitForConnected(5000)) return st.SkipWithError("no connection");
  tarn::bench::BareConfigReads(st, s);
}

void BM_DeviceClientConfigRead(benchmark::State& st) {
  tarn::net::DeviceClient client;
  tarn::DeviceTarget t;
  t.host = "127.0.0.2";
  t.port = g_device->port();
  QString why;
  if (!client.openAndWait(t, &why)) return st.SkipWithError(why.toStdString().c_str());
  for (auto _ : st) {
    auto read = std::make_shared<tarn::ConfigReadTransfer>();
    if (!client.runAndWait(read, &why)) return st.SkipWithError(why.toStdString().c_str());
    benchmark::DoNotOptimize(read->result().bytes.data());
  }
}

BENCHMARK(BM_RawSocketConfigRead)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_DeviceClientConfigRead)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime();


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
  const double raw = reporter.medians["BM_RawSocketConfigRead"];
  const double client = reporter.medians["BM_DeviceClientConfigRead"];
  if (raw > 0 && client > 0)
    std::printf("configuration read, median: bare round trip %.1f us, DeviceClient %.1f us, ratio %.2f (limit 1.50)\n",
                raw, client, client / raw);
  g_device = nullptr;
  benchmark::Shutdown();
  return 0;
}
