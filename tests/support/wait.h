#pragma once
// Waiting for something the event loop brings, with gtest's failure
// reporting: the condition is polled while events are processed, and a
// condition that does not come true in time is a failure of the test.
//
//   ASSERT_WAIT(device.requestCount(cmdReadConfig) == 1);
//   EXPECT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 10000);
#include <gtest/gtest.h>

#include <QTest>

#define TARN_WAIT_FOR_(cond, ms) QTest::qWaitFor([&] { return static_cast<bool>(cond); }, ms)

#define ASSERT_WAIT_MS(cond, ms) ASSERT_TRUE(TARN_WAIT_FOR_(cond, ms)) << "waited " << (ms) << " ms for: " #cond
#define EXPECT_WAIT_MS(cond, ms) EXPECT_TRUE(TARN_WAIT_FOR_(cond, ms)) << "waited " << (ms) << " ms for: " #cond
#define ASSERT_WAIT(cond) ASSERT_WAIT_MS(cond, 5000)
#define EXPECT_WAIT(cond) EXPECT_WAIT_MS(cond, 5000)
