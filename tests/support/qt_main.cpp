// gtest main for the Qt tiers: one QApplication for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/qtest_failures.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tarn::test::InstallQTestFailureListener();
  return tarn::test::QTestFailureExitCode(RUN_ALL_TESTS());
}
