#include "net/link/report_writer.h"

#include <chrono>
#include <thread>

namespace tarn::net {

struct ReportWriter::Shared {
  std::mutex m;
  std::condition_variable cv;
  WriteFn write;
  std::function<void()> finish;
  std::vector<uint8_t> report;
  bool pending = false;  // a report waits for the thread
  bool busy = false;     // the thread is in a write
  bool done = false;     // the last write finished ...
  bool ok = false;       // ... with this result
  uint64_t taken = 0;    // writes taken up by the thread
  bool quit = false;
  bool exited = false;  // finish has run
};

ReportWriter::ReportWriter(WriteFn write, std::function<void()> finish, int timeoutMs)
    : shared_(std::make_shared<Shared>()), timeoutMs_(timeoutMs) {
  shared_->write = std::move(write);
  shared_->finish = std::move(finish);
  // The thread holds the shared state, so it may outlive the writer.
  std::thread([s = shared_] {
    std::unique_lock<std::mutex> lock(s->m);
    for (;;) {
      s->cv.wait(lock, [&] { return s->pending || s->quit; });
      if (s->quit && !s->pending) break;
      std::vector<uint8_t> report = std::move(s->report);
      s->pending = false;
      s->busy = true;
      ++s->taken;
      lock.unlock();
      const bool ok = s->write(report);
      lock.lock();
      s->busy = false;
      s->done = true;
      s->ok = ok;
      s->cv.notify_all();
      if (s->quit) break;
    }
    lock.unlock();
    if (s->finish) s->finish();
    lock.lock();
    s->exited = true;
    s->cv.notify_all();
  }).detach();
}

ReportWriter::~ReportWriter() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.m);
  s.quit = true;
  s.pending = false;
  s.cv.notify_all();
  // A thread that is not stuck in the device ends at once, and the device
  // is released before the writer is gone; a stuck one is left to finish.
  if (!s.busy) s.cv.wait(lock, [&] { return s.exited; });
}

bool ReportWriter::write(const uint8_t* data, std::size_t size) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.m);
  // The previous write is still stuck in the device: this one cannot go.
  if (s.busy || s.pending) return false;
  s.report.assign(data, data + size);
  s.pending = true;
  s.done = false;
  const uint64_t mine = s.taken + 1;
  s.cv.notify_all();
  const bool finished = s.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs_),
                                      [&] { return s.done && s.taken == mine && !s.busy; });
  if (!finished) {
    // Not even taken up yet (the thread is stuck in an older write): take it
    // back so it never goes out late.
    if (s.pending) s.pending = false;
    return false;
  }
  return s.ok;
}

}  // namespace tarn::net
