// gtest main for tests without widgets: one QCoreApplication for the run.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/qtest_failures.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tarn::test::InstallQTestFailureListener();
  return tarn::test::QTestFailureExitCode(RUN_ALL_TESTS());
}
