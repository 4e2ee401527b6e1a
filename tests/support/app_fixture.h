#pragma once
// A program context in a fresh data folder, for widget tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "support/temp_dir.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::test {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("TARNWELL_DATA_DIR", QByteArray::fromStdString(data.path()));
    ui::InitApp(QCoreApplication::applicationFilePath(), QString::fromStdString(cwd.path()));
    // Discovery in tests is aimed at the loopback broadcast address, never
    // at a real network.
    ui::App().settings.writeText("BroadcastAddress", "127.255.255.255");
    ui::SetPrompt(&prompt);
  }
  void TearDown() override { ui::SetPrompt(nullptr); }

  TempDir data;
  TempDir cwd;
  ui::ScriptedPrompt prompt;
};

}  // namespace tarn::test
