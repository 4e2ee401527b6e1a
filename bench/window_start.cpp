// Cold start and idle memory of the configurator's window next to a bare Qt
// main window, on a real X server (Xvfb, started once before the runs when
// DISPLAY is not set, so its own start-up is not counted).
//
// Start: from fork to the MapNotify of the program's first top-level window,
// watched on the root window (no window manager: top-levels are its
// children). Memory: VmRSS after the program sat idle for a while.
// Each run starts both programs one after the other, in alternating order;
// the figures are medians over the runs. The configurator runs on a data
// folder that one unmeasured start has set up, as on every start after the
// first (that start also brings the files into the page cache).
//
//   window_start [--runs N] [--idle-ms MS] APP BARE
//   (defaults: 7 runs, 3000 ms, build/bench/src/app/tarnwell3 and
//    build/bench/bench/bare_window)
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double startMs = 0;
  double rssMiB = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double rssMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// Starts an Xvfb of our own on a free display number; returns its pid.
pid_t startXvfb(std::string& display) {
  for (int n = 91; n < 120; ++n) {
    if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
    display = ":" + std::to_string(n);
    const pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stderr);
      execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", "1366x768x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
      xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
      const bool ok = !xcb_connection_has_error(c);
      xcb_disconnect(c);
      if (ok) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    return -1;
  }
  return -1;
}

bool runOnce(xcb_connection_t* c, const char* program, const char* dir, int idleMs, Sample& out) {
  xcb_flush(c);
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);  // older events

  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TARNWELL_DATA_DIR", dir, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  bool mapped = false;
  const auto giveUp = t0 + std::chrono::seconds(20);
  while (!mapped && Clock::now() < giveUp) {
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (!e) {
      if (xcb_connection_has_error(c)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
      const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
      mapped = !m->override_redirect;
    }
    free(e);
  }
  out.startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (mapped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    out.rssMiB = rssMiB(pid);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return mapped;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  int idleMs = 3000;
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--idle-ms" && i + 1 < argc) idleMs = std::max(0, std::atoi(argv[++i]));
    else programs.push_back(a);
  }
  if (programs.empty()) programs = {"build/bench/src/app/tarnwell3", "build/bench/bench/bare_window"};
  if (programs.size() != 2) {
    std::fprintf(stderr, "usage: window_start [--runs N] [--idle-ms MS] APP BARE\n");
    return 2;
  }
  for (const auto& p : programs) {
    if (access(p.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "missing %s\n", p.c_str());
      return 2;
    }
  }

  pid_t xvfb = -1;
  std::string display;
  if (const char* d = std::getenv("DISPLAY"); d && *d) {
    display = d;
  } else {
    xvfb = startXvfb(display);
    if (xvfb < 0) {
      std::fprintf(stderr, "no X server: set DISPLAY or install xvfb\n");
      return 2;
    }
  }
  setenv("DISPLAY", display.c_str(), 1);
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "cannot connect to %s\n", display.c_str());
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  char dir[] = "/tmp/window_start.XXXXXX";
  if (!mkdtemp(dir)) return 2;
  for (const auto& p : programs) {
    Sample warmUp;
    runOnce(c, p.c_str(), dir, 500, warmUp);
  }

  std::vector<double> start[2], rss[2];
  int failed = 0;
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int which = (r % 2) ? 1 - k : k;
      Sample s;
      if (!runOnce(c, programs[which].c_str(), dir, idleMs, s)) {
        std::fprintf(stderr, "run %d: %s showed no window\n", r + 1, programs[which].c_str());
        ++failed;
        continue;
      }
      start[which].push_back(s.startMs);
      rss[which].push_back(s.rssMiB);
      std::printf("run %d: %-40s start %7.1f ms  idle RSS %6.1f MiB\n", r + 1, programs[which].c_str(),
                  s.startMs, s.rssMiB);
    }
  }
  xcb_disconnect(c);
  const std::string rm = std::string("rm -rf ") + dir;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  if (start[0].empty() || start[1].empty()) return 1;
  const double s0 = median(start[0]), s1 = median(start[1]);
  const double m0 = median(rss[0]), m1 = median(rss[1]);
  std::printf("median start: app %.1f ms, bare %.1f ms, ratio %.2f\n", s0, s1, s0 / s1);
  std::printf("median idle RSS: app %.1f MiB, bare %.1f MiB, ratio %.2f\n", m0, m1, m0 / m1);
  return failed ? 1 : 0;
}
