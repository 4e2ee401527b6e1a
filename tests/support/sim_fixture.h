#pragma once
// A simulated device in the test's own process, on a free loopback port.
//
//   class MyTest : public tarn::test::SimFixture {};
//   TEST_F(MyTest, ReadsTheConfiguration) {
//     connect to address():port(), send requests, look at model() ...
//   }
//
// The device's clock stands still at kSimClock and its one-second life
// (drifting temperatures) is off, so what it answers can be compared with
// model() exactly. Faults are set through device.faults().
#include <gtest/gtest.h>

#include <QHostAddress>

#include "sim/server/sim_device.h"

namespace tarn::test {

// 2024.05.17 10:44:23
inline const sim::CivilTime kSimClock{2024, 5, 17, 10, 44, 23};

class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    device.setTickInterval(0);
    const int64_t fixed = sim::SecondsFromCivil(kSimClock);
    device.model().clock.setHost([fixed] { return fixed; });
    device.model().clock.set(kSimClock);
    QString why;
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  }

  QHostAddress address() const { return device.address(); }
  quint16 port() const { return device.configPort(); }
  sim::DeviceModel& model() { return device.model(); }

  sim::SimDevice device;
};

}  // namespace tarn::test
