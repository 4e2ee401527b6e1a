// "File > Connect to address...": what the host:port field accepts.
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "ui/base/app_context.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

class ConnectToAddressTest : public test::AppFixture {};

TEST_F(ConnectToAddressTest, RefusesAHostThatIsNeitherAnAddressNorAName) {
  const QString refusal = QStringLiteral("Give the address as host:port, for example 127.0.0.2:37770");
  TfmMainForm w;
  // Only loopback addresses are ever accepted here, so nothing is looked up
  // or sent off this machine.
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"999.1.1:37770", false}, {"1.2.3:37770", false},       {"256.0.0.1:37770", false},
      {"-pump:37770", false},   {"pump house:37770", false},  {":37770", false},
      {"127.0.0.1:0", false},   {"127.0.0.1:65536", false},   {"127.0.0.1", false},
      {"127.0.0.1:9", true},
  };
  for (const auto& c : cases) {
    prompt.messages.clear();
    prompt.inputs = {QString::fromLatin1(c.text)};
    w.action(QStringLiteral("caConnectToAddress1"))->trigger();
    EXPECT_EQ(prompt.messages, c.accepted ? QStringList() : QStringList{refusal}) << c.text;
    // An accepted address is remembered for the next time; a refused one never.
    const std::string stored = App().settings.ReadSectionValue("ConnectAddress1", "Address", "");
    EXPECT_EQ(stored == c.text, c.accepted) << c.text;
  }
}
