// The test window's send text and pane rules.
#include "core/shell/test_window_rules.h"

#include <gtest/gtest.h>

using namespace tarn;

TEST(TestWindowRules, SendTextAndKeys) {
  EXPECT_EQ(ParseSendText(u"10 5B FE 59 16", true), (std::vector<uint8_t>{0x10, 0x5B, 0xFE, 0x59, 0x16}));
  EXPECT_EQ(ParseSendText(u"1 2 3", true), (std::vector<uint8_t>{0x12, 0x03}));
  EXPECT_TRUE(ParseSendText(u"xyz", true).empty());
  EXPECT_EQ(ParseSendText(u"/#2", false), (std::vector<uint8_t>{0x2F, 0x23, 0x32}));
  EXPECT_EQ(ParseSendText(u"AABBCC", true, 2).size(), 2u);
  EXPECT_EQ(FilterHexKey(u'a'), u'A');
  EXPECT_EQ(FilterHexKey(u'g'), 0);  // upper-cased to G, still no digit
  EXPECT_EQ(FilterHexKey(u' '), u' ');
  EXPECT_EQ(FilterHexKey(u'#'), 0);
  const uint8_t b[] = {'A', 9, 10, 13, 200};
  EXPECT_EQ(TestPaneText(b, sizeof b, false), "A.\n\r.");
  EXPECT_EQ(TestPaneText(b, 2, true), "41 09 ");
  EXPECT_EQ(TestPeriodMs(7), 2000);
  EXPECT_EQ(TestPeriodMs(0), 10);
  EXPECT_EQ(TestPeriodMs(99), 2000);
  EXPECT_EQ(TestSamples().size(), 6u);
  EXPECT_FALSE(TestSamples().back().hex);
  // The masked text reads back unchanged (characters up to 255).
  const std::u16string text = u"3E 3E 00 \u00E9";
  EXPECT_NE(MaskSendText(text), text);
  EXPECT_EQ(MaskSendText(MaskSendText(text)), text);
}
