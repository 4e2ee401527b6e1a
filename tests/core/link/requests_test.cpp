// Which reply answers which request, and the texts of refused operations.
#include "core/link/requests.h"

#include <gtest/gtest.h>

using namespace tarn;

TEST(ReplyAnswers, PairsOfTheProtocol) {
  struct Case {
    uint16_t request, reply;
    bool answers;
  };
  const Case cases[] = {
      {0x0800, 0x0800, true},  {0x0801, 0x0802, true},  {0x050B, 0x050B, true},  {0x0504, 0x0505, true},
      {0x0506, 0x0508, true},  {0x0008, 0x0818, true},  {0x081E, 0x081F, true},  {0x0402, 0x0402, true},
      {0x2007, 0x2007, true},  {0x2009, 0x200A, true},  {0x2006, 0x2008, true},  // the device paces meter lists
      {0x0800, 0x0000, true},  {0x0800, 0x0900, true},  {0x0815, 0x7F01, true},  // error replies answer anything
      {0x0402, 0x0401, false},  // the reply that asks for the location does not answer the location request
      {0x0502, 0x0505, false},  // a restart is not answered by the end of a firmware upload
      {0x0800, 0x050B, false},  {0x050B, 0x0800, false}, {0x0008, 0x0009, true},  {0x0506, 0x0507, true},
      {0x0815, 0x2007, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplyAnswers(c.reply, c.request), c.answers) << std::hex << c.request << " <- " << c.reply;
}

TEST(RequestTracker, EachRequestIsAnsweredOnceAndStrayFramesWait) {
  RequestTracker t;
  EXPECT_FALSE(t.take(0x0800));  // nothing asked yet
  t.sent(0x0800);
  EXPECT_FALSE(t.take(0x050B));  // unsolicited: the request still waits
  uint16_t request = 0;
  EXPECT_TRUE(t.take(0x0800, &request));
  EXPECT_EQ(request, 0x0800);
  EXPECT_FALSE(t.take(0x0800));  // a duplicate of the answer
  t.sent(0x0402);
  t.sent(0x081E);  // a later request replaces one never answered
  EXPECT_FALSE(t.take(0x0402));
  EXPECT_TRUE(t.take(0x7F01, &request));
  EXPECT_EQ(request, 0x081E);
  t.sent(0x0800);
  t.reset();
  EXPECT_FALSE(t.take(0x0800));
}

TEST(ErrorReplyText, NamesTheOperationThatFailed) {
  EXPECT_EQ(ErrorReplyText("Error write file", 0x0800), "Read device configuration failed: Error write file");
  EXPECT_EQ(ErrorReplyText("Bad CRC", 0x0801), "Upload device configuration failed: Bad CRC");
  EXPECT_EQ(ErrorReplyText("Unknown command", 0x050C), "Write module configuration failed: Unknown command");
  EXPECT_EQ(ErrorReplyText("Bad CRC", 0x1234), "Bad CRC");  // not a request of the protocol
  EXPECT_EQ(ErrorReplyText("Bad CRC", 0), "Bad CRC");
}
