// Messages caused by device replies: one box at a time, repeats counted.
#include "ui/base/deferred_messages.h"

#include <gtest/gtest.h>

#include <QTest>

#include "support/wait.h"

using namespace tarn::ui;

namespace {

// A prompt whose box stays open while the device goes on sending: the
// test's "device" posts more messages from inside the open box.
class OpenBoxPrompt : public ScriptedPrompt {
 public:
  std::function<void()> whileOpen;
  int open = 0, maxOpen = 0;
  void message(const QString& text, MessageKind kind) override {
    ++open;
    maxOpen = std::max(maxOpen, open);
    ScriptedPrompt::message(text, kind);
    if (whileOpen) {
      auto f = std::move(whileOpen);
      whileOpen = nullptr;
      f();
      QTest::qWait(30);  // the box's own event loop
    }
    --open;
  }
};

}  // namespace

TEST(DeferredMessages, AFloodOfErrorRepliesOpensOneBoxAtATime) {
  OpenBoxPrompt prompt;
  PromptGuard guard(&prompt);
  QTimer timer;
  timer.setInterval(1);
  DeferredMessages m(timer);

  prompt.whileOpen = [&] {
    for (int i = 0; i < 3000; ++i) m.post(QStringLiteral("Bad CRC"), MessageKind::Error);  // the open box's text
    for (int i = 0; i < 5; ++i) m.post(QStringLiteral("Unknown command"), MessageKind::Error);
    for (int i = 0; i < 20; ++i) m.post(QStringLiteral("text %1").arg(i));  // many distinct texts
  };
  m.post(QStringLiteral("Bad CRC"), MessageKind::Error);
  ASSERT_WAIT(prompt.messages.size() == 1 + 1 + int(DeferredMessages::kMaxWaiting) - 1);
  QTest::qWait(50);
  EXPECT_EQ(prompt.maxOpen, 1);
  EXPECT_EQ(prompt.messages[0], QStringLiteral("Bad CRC"));
  EXPECT_EQ(prompt.messages[1], QStringLiteral("Unknown command\n\n(5 times)"));
  EXPECT_EQ(prompt.messages.count(QStringLiteral("Bad CRC")), 1);
  EXPECT_EQ(prompt.messageKinds[1], MessageKind::Error);
  EXPECT_EQ(m.dropped(), 20 - int(DeferredMessages::kMaxWaiting) + 1);
  EXPECT_EQ(m.waiting(), 0u);

  // Once the boxes are closed the same text is shown again.
  m.post(QStringLiteral("Bad CRC"), MessageKind::Error);
  ASSERT_WAIT(prompt.messages.size() == 1 + 1 + int(DeferredMessages::kMaxWaiting));
}
