// The message center's conversation with one calling device: the arrays it
// lists are pulled in order, records go to the sink, events are
// acknowledged, a spoiled packet is asked again (a bounded number of
// times), and a device that never ends an array cannot keep it going.
#include "core/archives/message_center.h"

#include <gtest/gtest.h>

#include "core/archives/archive_packet.h"
#include "core/common/bytes.h"

using namespace tarn;

namespace {

std::vector<uint8_t> MeterRecord(uint8_t mark) {
  std::vector<uint8_t> r(28, 0);
  r[0] = mark;
  r[14] = 1;
  return r;
}
std::vector<uint8_t> Packet(uint16_t function, uint8_t code, uint32_t addr, std::vector<uint8_t> record = {}) {
  return BuildArchiveReply(1300417, function, code, addr, record);
}
// A list packet: Code 6, the mask in the byte after it.
std::vector<uint8_t> List(uint16_t function, uint8_t mask) { return Packet(function, 6, mask, {}); }

struct Asked {
  uint16_t function;
  int code;
  uint32_t addr;
  bool operator==(const Asked& o) const { return function == o.function && code == o.code && addr == o.addr; }
};
Asked Of(const std::vector<uint8_t>& request) {
  const uint32_t word = readLe32(request.data() + 22);
  return {readLe16(request.data() + 20), int(word & 0xFF), word >> 8};
}

struct Center {
  std::vector<uint8_t> shown;
  MessageCenterSession s{1234567, true, [this](const std::vector<uint8_t>& r, std::size_t, uint32_t) {
                           shown.push_back(r[0]);
                           return 1;
                         }};
  MessageCenterSession::Output feed(const std::vector<uint8_t>& p) { return s.onBytes(p.data(), p.size(), "127.0.0.9", "T"); }
};

}  // namespace

TEST(MessageCenter, PullsTheListedArraysInOrder) {
  struct Case {
    uint8_t mask;
    std::vector<uint16_t> arrays;  // the functions pulled, in order
  };
  for (const Case& c : {Case{0, {8, 9, 10, 11}}, Case{4, {10}}, Case{5, {8, 10}}}) {
    Center m;
    auto out = m.feed(List(8, c.mask));
    ASSERT_EQ(out.send.size(), 1u);
    std::vector<uint16_t> pulled;
    for (std::size_t k = 0;; ++k) {
      const Asked a = Of(out.send.back());
      EXPECT_EQ(a.code, 0);
      EXPECT_EQ(a.addr, 0u);
      pulled.push_back(a.function);
      // One record, then the end of the array.
      out = m.feed(Packet(a.function, kArchiveNext, 1, MeterRecord(uint8_t(k))));
      ASSERT_EQ(out.send.size(), 1u);
      EXPECT_TRUE(Of(out.send[0]) == (Asked{a.function, kArchiveNext, 1}));
      out = m.feed(Packet(a.function, kArchiveEnd, 2));
      if (out.send.empty()) break;
      ASSERT_LT(k, 4u);
    }
    EXPECT_EQ(pulled, c.arrays) << int(c.mask);
    EXPECT_TRUE(out.close);  // "Close socket when end read"
    EXPECT_EQ(m.shown.size(), c.arrays.size());
  }
}

TEST(MessageCenter, RequestAndAcknowledgementBytes) {
  const auto r = MessageCenterSession::Request(10, 1234567, 5, 2);
  ASSERT_EQ(r.size(), 27u);
  EXPECT_EQ(r[14], 0);
  EXPECT_EQ(r[15], 0x87);
  EXPECT_EQ(r[16], 0xD6);
  EXPECT_EQ(r[17], 0x12);
  const auto a = MessageCenterSession::Acknowledgement(0xC000);
  ASSERT_EQ(a.size(), 23u);
  EXPECT_EQ(a[4], 17);
  EXPECT_EQ(readLe32(a.data() + 14), 0u);
  EXPECT_EQ(readLe16(a.data() + 20), 0xC000);
}

TEST(MessageCenter, SpoiledPacketsEventsAndSplits) {
  Center m;
  m.feed(List(8, 1));
  auto out = m.feed(Packet(8, kArchiveNext, 3, MeterRecord(1)));
  // A spoiled packet: the last request again with Code 4, three times at most.
  auto bad = Packet(8, kArchiveNext, 4, MeterRecord(2));
  bad.back() ^= 1;
  for (int i = 0; i < 3; ++i) {
    out = m.feed(bad);
    ASSERT_EQ(out.send.size(), 1u);
    EXPECT_EQ(out.send[0].size(), 27u);
    EXPECT_TRUE(Of(out.send[0]) == (Asked{8, kArchiveRepeat, 3}));
  }
  out = m.feed(bad);
  EXPECT_TRUE(out.send.empty());
  EXPECT_TRUE(out.close);

  // An event is acknowledged with its function; its record goes to the sink.
  Center e;
  out = e.feed(BuildArchiveReply(7, 0x4000, 0, 0, MeterRecord(9)));
  ASSERT_EQ(out.send.size(), 1u);
  EXPECT_EQ(readLe16(out.send[0].data() + 20), 0x4000);
  EXPECT_EQ(e.shown, std::vector<uint8_t>{9});
  EXPECT_EQ(out.trace.back(), "Get message --> Device ID 7 --> IP[127.0.0.9]");

  // A packet split over two arrivals, then two in one.
  Center s;
  const auto list = List(8, 1);
  out = s.s.onBytes(list.data(), 10, "ip", "T");
  EXPECT_TRUE(out.send.empty());
  out = s.s.onBytes(list.data() + 10, list.size() - 10, "ip", "T");
  ASSERT_EQ(out.send.size(), 1u);
  auto two = Packet(8, kArchiveNext, 1, MeterRecord(1));
  const auto second = Packet(8, kArchiveNext, 2, MeterRecord(2));
  two.insert(two.end(), second.begin(), second.end());
  out = s.feed(two);
  EXPECT_EQ(out.send.size(), 2u);
  EXPECT_EQ(s.shown, (std::vector<uint8_t>{1, 2}));
}

TEST(MessageCenter, AnArrayThatNeverEndsIsStopped) {
  Center m;
  MessageCenterSession bounded(0, false, {}, 50);
  bounded.onBytes(List(8, 1).data(), List(8, 1).size(), "ip", "T");
  MessageCenterSession::Output out;
  int k = 1;
  for (; k < 200 && !out.close; ++k) {
    const auto p = Packet(8, kArchiveNext, uint32_t(k), MeterRecord(1));
    out = bounded.onBytes(p.data(), p.size(), "ip", "T");
  }
  EXPECT_TRUE(out.close);
  EXPECT_EQ(k, 51);
  EXPECT_NE(out.trace.back().find("reached the limit of 50 records per array"), std::string::npos);
  // A device going back is stopped too.
  m.feed(List(8, 1));
  m.feed(Packet(8, kArchiveNext, 5, MeterRecord(1)));
  out = m.feed(Packet(8, kArchiveNext, 4, MeterRecord(1)));
  EXPECT_TRUE(out.close);
}
