// The primary local address is looked up without holding the caller: a
// resolver that hangs (a DNS server that does not answer) must not stop the
// user-interface thread.
#include "net/shell/local_addresses.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/wait.h"

using namespace tarn::net;

namespace {

// A resolver that answers only when released.
struct HeldResolver {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> calls{0};
  QString answer;

  QString resolve() {
    ++calls;
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return released; });
    return answer;
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
};

}  // namespace

TEST(PrimaryAddressWatch, LooksUpInTheBackgroundAndReportsTheAnswer) {
  auto held = std::make_shared<HeldResolver>();
  held->answer = QStringLiteral("10.1.2.3");
  PrimaryAddressWatch watch([held] { return held->resolve(); });
  QSignalSpy changed(&watch, &PrimaryAddressWatch::changed);
  // A safety net: were refresh() to wait for the resolver, this would free
  // it after 10 s and the check below would fail instead of hanging.
  std::thread failsafe([held] {
    std::unique_lock<std::mutex> lock(held->m);
    held->cv.wait_for(lock, std::chrono::seconds(10), [&] { return held->released; });
    held->released = true;
    held->cv.notify_all();
  });
  watch.refresh();
  watch.refresh();  // one lookup at a time
  {
    std::lock_guard<std::mutex> lock(held->m);
    EXPECT_FALSE(held->released) << "refresh() waited for the resolver";
  }
  EXPECT_EQ(watch.current(), QStringLiteral("0.0.0.0"));
  held->release();
  failsafe.join();
  ASSERT_WAIT(changed.count() == 1);
  EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("10.1.2.3"));
  EXPECT_EQ(watch.current(), QStringLiteral("10.1.2.3"));
  EXPECT_EQ(held->calls.load(), 1);

  // The same answer again changes nothing.
  watch.refresh();
  ASSERT_WAIT(held->calls.load() == 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(changed.count(), 1);
}
