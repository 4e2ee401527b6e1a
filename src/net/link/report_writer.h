#pragma once
// Writes on a thread of their own, each waited for at most a set time.
//
// hid_write can block for as long as the device does not take its report (a
// stalled or half-gone device, a transport without a kernel timeout), and
// the USB link writes from the user-interface thread. The link hands each
// report to this writer instead: the caller waits at most timeoutMs, and a
// write that has not finished by then counts as failed. While such a write
// is still stuck, every further write fails at once. The thread, and the
// finisher that releases the device, outlive the writer if a write is stuck
// when it is destroyed: destruction never waits on the device.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarn::net {

class ReportWriter {
 public:
  using WriteFn = std::function<bool(const std::vector<uint8_t>& report)>;
  // write runs on the writer's thread; finish (may be empty) runs there once
  // after the last write, when the writer is gone.
  ReportWriter(WriteFn write, std::function<void()> finish, int timeoutMs);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // True when the report was written within the time.
  bool write(const uint8_t* data, std::size_t size);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  int timeoutMs_;
};

}  // namespace tarn::net
