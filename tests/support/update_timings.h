#pragma once
// The update list's waits shortened for tests (the device's own are minutes).
#include "net/fleet/device_update_run.h"

namespace tarn::test {

inline net::UpdateTimings ShortUpdateTimings() {
  net::UpdateTimings t;
  t.replyTimeoutMs = 1500;
  t.erasePauseMs = 10;
  t.closeAfterInstallMs = 50;
  t.reconnectDelayMs = 20;
  t.restartWaitS = 3;
  t.tickMs = 20;
  t.returnWithinS = 1;
  t.attempts = 3;
  return t;
}

}  // namespace tarn::test
