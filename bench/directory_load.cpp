// The Ethernet device directory with a long DeviceList.ini: 1,000, 10,000
// and 50,000 devices loaded into the directory and its window drawn
// (offscreen), next to a peer measured in the same run: the same file read
// with the INI reader alone and its rows put into a bare QTreeWidget, drawn
// the same way (the floor for a tree of these rows).
//
// Each size and each side runs in a child process of its own, so the memory
// one run frees never lowers what the next one seems to need. Printed per
// run: the time to load and draw, the resident memory it added per entry,
// the time per entry; then the directory's time over the peer's (the ratio)
// and how the time grows from one size to the next (1.0 is linear).
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "core/fleet/device_list.h"
#include "ui/fleet/ethernet_device_list.h"
#include "ui/base/app_context.h"
#include "ui/shell/main_form.h"

namespace {

long long residentBytes() {
  long long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// N devices in 10 regions of 10 cities of 5 streets each, a tenth of them
// at the top level; addresses in 10.0.0.0/8 (nothing is contacted).
std::vector<tarn::DeviceListEntry> makeEntries(int n) {
  std::vector<tarn::DeviceListEntry> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    tarn::DeviceListEntry e;
    e.name = "Meter house " + std::to_string(i);
    if (i % 10 != 0) {
      e.region = "Region " + std::to_string(i % 10);
      e.city = "City " + std::to_string((i / 10) % 10);
      e.street = "Street " + std::to_string((i / 100) % 5);
    }
    e.ip = "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "." +
           std::to_string(i & 255);
    e.port = 37770;
    e.version = i % 3 == 0 ? "1.50.247" : "";
    out.push_back(std::move(e));
  }
  return out;
}

// Shows the window and has it drawn: the tree laid out and painted.
void draw(QWidget* w) {
  w->show();
  QApplication::processEvents();
  w->repaint();
  QApplication::processEvents();
}

// The directory: the main window (whose directory loads an empty file),
// then the long file loaded and the directory window drawn.
int runDirectory(int n) {
  tarn::ui::AppContext& ctx = tarn::ui::InitApp(QCoreApplication::applicationFilePath(), QDir::currentPath());
  ctx.settings.writeText("BroadcastAddress", "127.255.255.255");
  tarn::ui::TfmMainForm main;
  tarn::ui::TfmEthernetDeviceList1* dir = main.ethernetDeviceList();
  if (!tarn::SaveDeviceList(ctx.paths.DeviceListFile, makeEntries(n))) return 1;
  QApplication::processEvents();
  const long long before = residentBytes();
  QElapsedTimer clock;
  clock.start();
  dir->LoadDevices();
  draw(dir);
  const qint64 ns = clock.nsecsElapsed();
  const long long grown = residentBytes() - before;
  if (dir->devices().size() != n) return 1;
  // What one repaint of the whole tree costs at this size (a link's state
  // change, its 2 s housekeeping and a discovery answer repaint it).
  clock.restart();
  dir->RepaintTree();
  const qint64 repaintNs = clock.nsecsElapsed();
  std::printf("RESULT %lld %lld %lld\n", static_cast<long long>(ns), grown, static_cast<long long>(repaintNs));
  return 0;
}

// The floor: the same file through the INI reader, its rows in a bare tree.
int runPeer(int n) {
  QTemporaryDir tmp;
  const std::string path = (tmp.path() + QStringLiteral("/DeviceList.ini")).toStdString();
  if (!tarn::SaveDeviceList(path, makeEntries(n))) return 1;
  QTreeWidget tree;
  QApplication::processEvents();
  const long long before = residentBytes();
  QElapsedTimer clock;
  clock.start();
  std::vector<tarn::DeviceListEntry> entries;
  tarn::LoadDeviceList(path, entries);
  QHash<QPair<QTreeWidgetItem*, QString>, QTreeWidgetItem*> places;
  auto placeUnder = [&](QTreeWidgetItem* parent, const std::string& text) {
    QTreeWidgetItem*& p = places[qMakePair(parent, QString::fromStdString(text))];
    if (!p) {
      p = new QTreeWidgetItem(QStringList(QString::fromStdString(text)));
      if (parent)
        parent->addChild(p);
      else
        tree.addTopLevelItem(p);
    }
    return p;
  };
  for (const tarn::DeviceListEntry& e : entries) {
    QTreeWidgetItem* parent = nullptr;
    if (!e.region.empty()) {
      parent = placeUnder(nullptr, e.region);
      if (!e.city.empty()) {
        parent = placeUnder(parent, e.city);
        if (!e.street.empty()) parent = placeUnder(parent, e.street);
      }
    }
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(
        tarn::DeviceNodeText(e.name, e.ip, e.port, e.version))));
    if (parent)
      parent->addChild(item);
    else
      tree.addTopLevelItem(item);
  }
  tree.sortItems(0, Qt::AscendingOrder);
  draw(&tree);
  const qint64 ns = clock.nsecsElapsed();
  const long long grown = residentBytes() - before;
  if (static_cast<int>(entries.size()) != n) return 1;
  std::printf("RESULT %lld %lld\n", static_cast<long long>(ns), grown);
  return 0;
}

struct Figures {
  double seconds = 0;
  double bytesPerEntry = 0;
  double repaintSeconds = 0;  // the directory only
  bool ok = false;
};

Figures runChild(const QString& side, int n) {
  QTemporaryDir data;
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TARNWELL_DATA_DIR"), data.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), side, QString::number(n)});
  Figures f;
  if (!p.waitForFinished(600000) || p.exitCode() != 0) return f;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    long long ns = 0, grown = 0, repaintNs = 0;
    if (std::sscanf(line.constData(), "RESULT %lld %lld %lld", &ns, &grown, &repaintNs) >= 2) {
      f.seconds = static_cast<double>(ns) / 1e9;
      f.repaintSeconds = static_cast<double>(repaintNs) / 1e9;
      f.bytesPerEntry = static_cast<double>(grown) / n;
      f.ok = true;
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QStringLiteral("--one")) {
    const int n = args[3].toInt();
    return args[2] == QStringLiteral("directory") ? runDirectory(n) : runPeer(n);
  }
  // Medians of a few runs per size (one for the largest, which is slow
  // before the directory stops building links).
  std::vector<int> sizes = {1000, 10000, 50000};
  if (args.size() > 1) {
    sizes.clear();
    for (int i = 1; i < args.size(); ++i) sizes.push_back(args[i].toInt());
  }
  auto median = [](std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
  };
  std::printf("%8s  %-9s  %10s  %12s  %14s\n", "devices", "side", "load+draw", "per entry", "memory/entry");
  std::vector<double> dirTimes;
  for (int n : sizes) {
    const int repeats = n >= 50000 ? 1 : 3;
    std::vector<Figures> dirRuns, peerRuns;
    for (int r = 0; r < repeats; ++r) {
      dirRuns.push_back(runChild(QStringLiteral("directory"), n));
      peerRuns.push_back(runChild(QStringLiteral("peer"), n));
      if (!dirRuns.back().ok || !peerRuns.back().ok) {
        std::fprintf(stderr, "a run of %d devices failed\n", n);
        return 1;
      }
    }
    const Figures d = median(dirRuns), p = median(peerRuns);
    std::printf("%8d  %-9s  %8.3f s  %9.1f us  %9.2f KiB\n", n, "directory", d.seconds, d.seconds * 1e6 / n,
                d.bytesPerEntry / 1024);
    std::printf("%8d  %-9s  %8.3f s  %9.1f us  %9.2f KiB\n", n, "peer", p.seconds, p.seconds * 1e6 / n,
                p.bytesPerEntry / 1024);
    std::printf("%8d  ratio directory/peer: time %.2fx, memory %.2fx\n", n, d.seconds / p.seconds,
                d.bytesPerEntry / p.bytesPerEntry);
    std::printf("%8d  one repaint of the directory's whole tree: %.1f ms\n", n, d.repaintSeconds * 1e3);
    dirTimes.push_back(d.seconds);
  }
  for (std::size_t i = 1; i < sizes.size(); ++i)
    std::printf("growth %d -> %d devices: time ~ N^%.2f\n", sizes[i - 1], sizes[i],
                std::log(dirTimes[i] / dirTimes[i - 1]) / std::log(double(sizes[i]) / sizes[i - 1]));
  return 0;
}
