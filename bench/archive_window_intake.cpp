// The archive window's intake: 100,000 records of 20 values arriving as
// queued batches (as a reading delivers them), into the window offscreen.
// Prints records per second and the longest gap between ticks of a 5 ms
// timer while the records go in (how long the window stops answering).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ui/archives/archive_grid_model.h"
#include "ui/archives/archive_window.h"

#include <functional>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  constexpr int kRecords = 100000, kBatch = 500, kMeters = 10;
  std::vector<std::vector<uint8_t>> records;
  for (int m = 0; m < kMeters; ++m) {
    std::vector<uint8_t> r(15 + 20 * 13, 0);
    const uint8_t t[6] = {23, 44, 10, 17, 5, 24};
    std::memcpy(r.data(), t, 6);
    r[6] = static_cast<uint8_t>(m);
    r[10] = 0x2D;
    r[11] = 0x2C;
    r[14] = 20;
    for (int i = 0; i < 20; ++i) {
      uint8_t* s = r.data() + 15 + 13 * i;
      s[0] = static_cast<uint8_t>(1 + i);
      s[1] = 37;
      s[4] = static_cast<uint8_t>(i % 7 == 5 ? 5 : 4);
      s[5] = static_cast<uint8_t>(i);
    }
    records.push_back(std::move(r));
  }
  tarn::ui::TfmArchiveWindow w;
  w.show();
  QElapsedTimer clock, sinceTick;
  qint64 longestGap = 0;
  QTimer tick;
  tick.setInterval(5);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.elapsed());
    sinceTick.restart();
  });
  int sent = 0;
  std::function<void()> batch = [&] {
    for (int i = 0; i < kBatch && sent < kRecords; ++i, ++sent) w.FillArray(records[static_cast<std::size_t>(sent % kMeters)], 1);
    if (sent < kRecords) QTimer::singleShot(0, batch);
  };
  clock.start();
  sinceTick.start();
  tick.start();
  QTimer::singleShot(0, batch);
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    int rows = 0;
    for (int p = 0; p < w.pageCount(); ++p) rows += w.gridModel(p) ? w.gridModel(p)->rowCount() : 0;
    if (rows < kRecords) return;
    const double secs = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("archive window intake: %d records of 20 values in %.3f s = %.0f records/s; longest gap between 5 ms ticks %lld ms\n",
                kRecords, secs, kRecords / secs, static_cast<long long>(longestGap));
    app.quit();
  });
  done.start(1);
  return app.exec();
}
