#pragma once
// QTest's checks (QTRY_VERIFY, QTRY_COMPARE, QVERIFY ...) used inside gtest
// tests report a failure to QTest, not to gtest, and return from the test,
// which gtest would then count as passed. This listener names the test in
// which a QTest check first failed, and QTestFailureExitCode makes the run
// fail (ctest runs each test in a process of its own).
#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>

namespace tarn::test {

class QTestFailureListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (seen_ || !QTest::currentTestFailed()) return;
    seen_ = true;
    std::fprintf(stderr, "[  FAILED  ] %s.%s: a QTest check (QTRY_*, QVERIFY, QCOMPARE) failed in this test\n", info.test_suite_name(),
                 info.name());
  }

 private:
  bool seen_ = false;
};

inline void InstallQTestFailureListener() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new QTestFailureListener);
}

// The exit code of the run: gtest's, or 1 once a QTest check failed.
inline int QTestFailureExitCode(int gtestResult) { return QTest::currentTestFailed() ? 1 : gtestResult; }

}  // namespace tarn::test
