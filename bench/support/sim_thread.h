#pragma once
// What the benchmarks over sockets share: one simulated device on
// 127.0.0.2 with a free port, served from its own thread (so the measured
// side has its thread to itself), and a console reporter that keeps the
// medians for the ratio line printed at the end.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QThread>
#include <map>
#include <string>
#include <vector>

#include "core/link/commands.h"
#include "core/link/frame.h"
#include "sim/server/sim_device.h"

namespace tarn::bench {

class DeviceThread {
 public:
  DeviceThread() {
    thread_.start();
    ctx_ = new QObject;
    ctx_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        ctx_,
        [this] {
          device_ = new sim::SimDevice;
          device_->setTickInterval(0);
          device_->model().onLog = nullptr;  // no log lines per request
          sim::SimEndpoints e = sim::SimEndpoints::ephemeral();
          e.discovery = false;
          if (device_->start(e)) port_ = device_->configPort();
          device_->model().onLog = nullptr;
        },
        Qt::BlockingQueuedConnection);
  }
  ~DeviceThread() {
    QMetaObject::invokeMethod(ctx_, [this] { delete device_; }, Qt::BlockingQueuedConnection);
    ctx_->deleteLater();
    thread_.quit();
    thread_.wait();
  }
  quint16 port() const { return port_; }

 private:
  QThread thread_;
  QObject* ctx_ = nullptr;
  sim::SimDevice* device_ = nullptr;
  quint16 port_ = 0;
};

// The bare peer of a configuration read: a masked 0x0800 written on a plain
// connected socket and the reply frame found in what comes back, once per
// benchmark iteration.
inline void BareConfigReads(benchmark::State& st, QTcpSocket& s) {
  const std::vector<uint8_t> request = MaskedCopy(BuildFrame(cmdReadConfig, nullptr, 0, true));
  std::vector<uint8_t> rx;
  for (auto _ : st) {
    rx.clear();
    s.write(reinterpret_cast<const char*>(request.data()), qint64(request.size()));
    for (;;) {
      if (!s.waitForReadyRead(5000)) return st.SkipWithError("no reply");
      const QByteArray in = s.readAll();
      const std::size_t at = rx.size();
      rx.insert(rx.end(), in.begin(), in.end());
      ApplyTcpMask(rx.data() + at, rx.size() - at);
      const FrameFound f = FindFrame(rx.data(), rx.size(), false);
      if (f.found()) {
        benchmark::DoNotOptimize(f.payload);
        break;
      }
    }
  }
}

// Medians of each benchmark, in microseconds, by function name.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.function_name] = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                                            benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace tarn::bench
