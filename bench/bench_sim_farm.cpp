// One client's configuration read against a simulator serving one device
// and against one serving 253 devices (127.0.0.2 ... 127.0.0.254, each with
// its configuration and log port and its two discovery sockets, as
// `tarnsim --devices 253` runs them). The client talks to the first device
// only; the other devices stand idle, as most of a farm does. The farm runs
// in its own thread with the clock tick it has in tarnsim. What the idle
// devices cost the one that answers shows as the ratio of the medians
// (one device / 253 devices; it should stay at 0.8 or above).
//
// Client and farm ping-pong between two threads, so on a shared machine the
// figures jump with where the scheduler puts them; `taskset -c 1` keeps both
// on one processor and the figures steady.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <vector>

#include "core/link/frame.h"
#include "sim/server/sim_farm.h"
#include "support/sim_thread.h"

namespace {

using tarn::bench::MedianReporter;

// A farm of count devices served from a thread of its own.
class FarmThread {
 public:
  explicit FarmThread(int count) {
    thread_.start();
    ctx_ = new QObject;
    ctx_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        ctx_,
        [this, count] {
          farm_ = new tarn::sim::SimFarm;
          tarn::sim::SimEndpoints e = tarn::sim::SimEndpoints::ephemeral();
          if (farm_->start(count, e, tarn::sim::DeviceIdentity{}, std::nullopt, &error_))
            port_ = farm_->device(0)->configPort();
        },
        Qt::BlockingQueuedConnection);
  }
  ~FarmThread() {
    QMetaObject::invokeMethod(ctx_, [this] { delete farm_; }, Qt::BlockingQueuedConnection);
    ctx_->deleteLater();
    thread_.quit();
    thread_.wait();
  }
  quint16 port() const { return port_; }
  QString error() const { return error_; }

 private:
  QThread thread_;
  QObject* ctx_ = nullptr;
  tarn::sim::SimFarm* farm_ = nullptr;
  quint16 port_ = 0;
  QString error_;
};

// The bare round trip: a masked 0x0800 written on a plain socket and the
// reply frame found in what comes back.
void ConfigReads(benchmark::State& st, int devices) {
  FarmThread farm(devices);
  if (farm.port() == 0) return st.SkipWithError(farm.error().toStdString().c_str());
  QTcpSocket s;
  s.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), farm.port());
  if (!s.waitForConnected(5000)) return st.SkipWithError("no connection");
  tarn::bench::BareConfigReads(st, s);
}

void BM_ConfigReadOneDevice(benchmark::State& st) { ConfigReads(st, 1); }
void BM_ConfigRead253Devices(benchmark::State& st) { ConfigReads(st, 253); }

BENCHMARK(BM_ConfigReadOneDevice)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ConfigRead253Devices)->Repetitions(15)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double one = reporter.medians["BM_ConfigReadOneDevice"];
  const double many = reporter.medians["BM_ConfigRead253Devices"];
  if (one > 0 && many > 0)
    std::printf("configuration read, median: 1 device %.1f us, 253 devices %.1f us, ratio %.2f (limit 0.80 or above)\n",
                one, many, one / many);
  benchmark::Shutdown();
  return 0;
}
