// What the log window keeps and shows of the traffic: bounded merged
// records, the text rule, frames named inside records (masked TCP frames
// unmasked first, Tarn System packets by Function and Code), the decoded
// log line and the hex dump conversion.
#include "core/link/traffic_log.h"

#include <gtest/gtest.h>

#include "core/archives/archive_packet.h"
#include "core/link/commands.h"
#include "core/link/frame.h"

using namespace tarn;

namespace {
std::vector<uint8_t> V(std::initializer_list<uint8_t> b) { return b; }
}  // namespace

TEST(TrafficLog, QueueMergesRunsOfOneDirectionAndKeepsToItsLimit) {
  TrafficQueue q(10);
  const auto a = V({1, 2, 3});
  q.add(LinkKind::Usb, Direction::Sent, a.data(), a.size(), 100);
  q.add(LinkKind::Usb, Direction::Sent, a.data(), a.size(), 200);  // merged, keeps the first time
  q.add(LinkKind::Usb, Direction::Sent, a.data(), 0, 300);         // ignored
  q.add(LinkKind::Ethernet, Direction::Sent, a.data(), 1, 400);    // another link: a record of its own
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q.bytes(), 7u);
  q.add(LinkKind::Ethernet, Direction::Received, a.data(), a.size(), 500);  // 10 bytes: at the limit
  EXPECT_EQ(q.takeDropped().records, 0u);
  q.add(LinkKind::Ethernet, Direction::Received, a.data(), 2, 600);  // over: the oldest record goes
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q.bytes(), 6u);
  const auto dropped = q.takeDropped();
  EXPECT_EQ(dropped.records, 1u);
  EXPECT_EQ(dropped.bytes, 6u);
  TrafficRecord first = q.take();
  EXPECT_EQ(first.link, LinkKind::Ethernet);
  EXPECT_EQ(first.timeMs, 400);
  // One record past the limit keeps its newest bytes.
  TrafficQueue small(4);
  const auto big = V({1, 2, 3, 4, 5, 6});
  small.add(LinkKind::Usb, Direction::Received, big.data(), big.size(), 0);
  EXPECT_EQ(small.take().bytes, V({3, 4, 5, 6}));
}

TEST(TrafficLog, TextRule) {
  const auto b = V({'A', 9, 10, 13, 31, 32, 127, 128, 176, 255});
  EXPECT_EQ(TrafficText(b.data(), b.size(), false), "A\t\n\r. \x7F.\xC2\xB0.");
  EXPECT_EQ(TrafficText(b.data(), 3, true), "41 09 0A ");
}

TEST(TrafficLog, FramesAreNamedInsideRecords) {
  // A request sent on the TCP link is logged masked.
  std::vector<uint8_t> sent = BuildFrame(cmdReadConfig, {}, true);
  ApplyTcpMask(sent.data(), sent.size());
  auto frames = FramesInRecord(LinkKind::Ethernet, Direction::Sent, sent);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].name, "cmdReadConfig (0x0800)");

  // Two replies behind noise, one with an unknown code; a spoiled one is no frame.
  std::vector<uint8_t> rx = {0x00, 0x3E};
  const auto r1 = BuildReplyFrame(cmdReadConfig, V({1, 2}));
  const auto r2 = BuildReplyFrame(0x1234, {});
  auto spoiled = BuildReplyFrame(cmdGetClock, {});
  spoiled.back() ^= 1;
  for (const std::vector<uint8_t>* f : {&r1, &r2, static_cast<const std::vector<uint8_t>*>(&spoiled)}) rx.insert(rx.end(), f->begin(), f->end());
  frames = FramesInRecord(LinkKind::Usb, Direction::Received, rx);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].offset, 2u);
  EXPECT_EQ(frames[1].name, "0x1234");

  // The Tarn System link carries archive packets.
  const auto request = BuildArchiveRequest(0, kArchiveNext, 5, 0);
  const auto reply = BuildArchiveReply(7, kArchiveFunctionBase + 1, kArchiveEnd, 9, {});
  std::vector<uint8_t> both = request;
  both.insert(both.end(), reply.begin(), reply.end());
  frames = FramesInRecord(LinkKind::TarnReader, Direction::Received, both);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].name, "Function 0x0511 Code 2");
  EXPECT_EQ(frames[1].name, "Function 0x0512 Code 3");

  TrafficRecord r;
  r.link = LinkKind::Usb;
  r.direction = Direction::Received;
  r.bytes = r1;
  EXPECT_EQ(DecodedLogLine(r, "12:00:01.250"),
            "12:00:01.250 USB received cmdReadConfig (0x0800) | 3E 3E 09 00 00 08 01 02 90");
}

TEST(TrafficLog, ConvertTakesHexDigitsBehindTheTime) {
  EXPECT_EQ(ConvertHexDump("3c 3C\r\nzz1", {5, 4, 3, 2, 1, 2025}), V({5, 4, 3, 2, 1, 25, 0x3C, 0x3C}));
  EXPECT_TRUE(ConvertHexDump("xyz? !", {0, 0, 0, 1, 1, 2025}).empty());
}
