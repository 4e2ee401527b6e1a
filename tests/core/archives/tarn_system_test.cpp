// The Tarn System link's packets: request bytes pinned, replies judged,
// packets taken out of any split of the byte stream, and the reading's own
// count rule on the archive reading engine.
#include "core/archives/tarn_system.h"

#include <gtest/gtest.h>

#include "core/archives/archive_packet.h"
#include "support/transfer_script.h"

using namespace tarn;
using namespace tarn::test;

namespace {

std::vector<uint8_t> MeterRecord(uint8_t mark) {
  std::vector<uint8_t> r(28, 0);
  r[0] = mark;
  r[14] = 1;  // one value
  return r;
}

// A reply packet of any function with a raw body.
std::vector<uint8_t> ReplyPacket(uint16_t function, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> p = BuildTarnRequest(function, body, 0);
  p[0] = p[1] = 0x3C;
  p[14] = p[15] = p[16] = p[17] = 0;
  p[18] = 0;
  uint8_t x = 0;
  for (std::size_t i = 6; i + 1 < p.size(); ++i) x ^= p[i];
  p.back() = x;
  return p;
}

}  // namespace

TEST(TarnSystem, RequestBytes) {
  // A seven-digit password: its three low bytes at 15..17, lowest first; 14 stays 0.
  EXPECT_EQ(BuildTarnRequest(kTarnModuleConfig, TarnReadConfigBody(), 1234567),
            (std::vector<uint8_t>{0x3E, 0x3E, 0x00, 0x00, 0x15, 0x00,  // marker, reserved, N = 21
                                  0x00, 0x00, 0x00, 0x00,              // DeviceID
                                  0x00, 0x00, 0x00, 0x00,              // reserved
                                  0x00, 0x87, 0xD6, 0x12,              // password 1234567 = 0x12D687
                                  0x01, 0x00, 0x05, 0x00,              // 1, Function 5
                                  0x00, 0x00, 0x03, 0x00,              // read configuration
                                  0x44}));                             // XOR of bytes 6..25
  EXPECT_EQ(TarnExecuteBody(3), (std::vector<uint8_t>{3, 1, 0, 0}));
  EXPECT_EQ(TarnExecuteBody(255), (std::vector<uint8_t>{255, 1, 0, 0}));
  EXPECT_EQ(*TarnT4Body(12.34), (std::vector<uint8_t>{0, 2, 123, 0}));
  EXPECT_EQ(*TarnT4Body(10), (std::vector<uint8_t>{0, 2, 100, 0}));
  EXPECT_FALSE(TarnT4Body(7000));
  EXPECT_FALSE(TarnT4Body(-1));
  EXPECT_EQ(TarnDeleteArraysBody(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(TarnOutputsBody(true, false), (std::vector<uint8_t>{0x97, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  // Sunday 9 March 2025, 13:45:30: year byte 25, day of week 1, 52 weeks.
  EXPECT_EQ(TarnSetClockBody({2025, 3, 9, 13, 45, 30}), (std::vector<uint8_t>{0, 0, 0, 0, 30, 45, 13, 9, 3, 25, 1, 52}));
  EXPECT_EQ(TarnDayOfWeek(2026, 12, 12), 7);  // a Saturday
  EXPECT_EQ(TarnWeeksInYear(2026), 53);       // starts on a Thursday
  EXPECT_EQ(TarnWeeksInYear(2020), 53);       // leap year starting on a Wednesday
  EXPECT_EQ(TarnWeeksInYear(2024), 52);
  // The written module configuration carries its check value made anew.
  TFullModuleConfig cfg;
  cfg.bytes[5] = 0x55;
  const auto body = TarnWriteConfigBody(cfg);
  ASSERT_EQ(body.size(), 4 + TFullModuleConfig::Size);
  EXPECT_EQ(body[2], 2);
  EXPECT_TRUE(TarnModuleConfigReply([&] {
    auto b = body;
    b[2] = 3;
    return b;
  }()));
}

TEST(TarnSystem, ReadingAsksWithItsFunctionAndCountsWhatWasShown) {
  // Array 2 with "Tarn System" ticked: function 10.
  int shown = 0;
  ArchiveReadTransfer reading(2, 1234567, [&](const std::vector<uint8_t>& r, std::size_t, uint32_t) {
    ++shown;
    return r[0] == 0xEE ? 0 : 1;  // the window passes over one record
  }, 100, TarnReading(true));
  auto packet = [](uint8_t code, uint32_t addr, std::vector<uint8_t> rec) {
    return Reply(kTarnPacket, BuildArchiveReply(7, 10, code, addr, rec));
  };
  const Outcome o = RunScript(reading, {packet(kArchiveNext, 1, MeterRecord(1)), packet(kArchiveNext, 2, MeterRecord(0xEE)),
                                        packet(kArchiveEnd, 3, {})});
  ASSERT_TRUE(o.done) << o.reason;
  ASSERT_FALSE(o.payloads.empty());
  EXPECT_EQ(o.sent.front(), kTarnPacket);
  EXPECT_EQ(o.payloads.front()[20], 10);
  EXPECT_EQ(o.payloads.front()[21], 0);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(reading.endMessage(), "Complete, Read 1 records");

  // Without the box: 0x0511 + array; an empty array says so.
  ArchiveReadTransfer empty(0, 0, {}, 100, TarnReading(false));
  const Outcome e = RunScript(empty, {Reply(kTarnPacket, BuildArchiveReply(7, 0x0511, kArchiveEnd, 0, {}))});
  EXPECT_TRUE(e.done);
  EXPECT_EQ(e.payloads.front()[20], 0x11);
  EXPECT_EQ(e.payloads.front()[21], 0x05);
  EXPECT_EQ(empty.endMessage(), "Array 0 empty");
}

TEST(TarnSystem, PacketsComeOutOfAnySplitOfTheStream) {
  const std::vector<uint8_t> a = ReplyPacket(kTarnSetClock, {});
  const std::vector<uint8_t> b = BuildArchiveReply(9, 0x0511, kArchiveNext, 5, MeterRecord(5));
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  for (std::size_t cut = 0; cut <= both.size(); ++cut) {
    TarnPacketStream s;
    std::vector<std::vector<uint8_t>> out;
    s.append(both.data(), cut);
    while (auto p = s.next()) out.push_back(*p);
    s.append(both.data() + cut, both.size() - cut);
    while (auto p = s.next()) out.push_back(*p);
    ASSERT_EQ(out.size(), 2u) << "cut at " << cut;
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], b);
    EXPECT_EQ(s.buffered(), 0u);
  }
  // Noise, and a "<<" whose length no packet has, are passed over.
  std::vector<uint8_t> noisy = {0x01, 0x3C, 0x3C, 0x00, 0x00, 0xFF, 0xFF, 0x3C};
  noisy.insert(noisy.end(), a.begin(), a.end());
  TarnPacketStream s;
  s.append(noisy.data(), noisy.size());
  const auto p = s.next();
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, a);
  EXPECT_EQ(s.dropped(), 8u);
}

TEST(TarnSystem, RepliesAreJudgedByWhatArrived) {
  std::string why;
  // A bad check byte.
  auto bad = ReplyPacket(kTarnSetClock, {});
  bad.back() ^= 1;
  EXPECT_FALSE(DecodeTarnPacket(bad.data(), bad.size(), &why));
  EXPECT_EQ(why, "bad check byte");
  // A length longer than what came.
  auto cut = ReplyPacket(kTarnSlavesFound, {2, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_FALSE(DecodeTarnPacket(cut.data(), cut.size() - 1, &why));

  auto body = [](uint16_t f, std::vector<uint8_t> b) {
    const auto p = ReplyPacket(f, b);
    return DecodeTarnPacket(p.data(), p.size())->body;
  };
  // Module states: a count that lies is cut to what came, and to six.
  EXPECT_EQ(TarnModuleStates(body(kTarnSlavesFound, {200, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})),
            (std::vector<int32_t>{5, -1}));
  std::vector<uint8_t> many = {9, 0, 0, 0};
  for (int i = 0; i < 9; ++i) many.insert(many.end(), {uint8_t(i), 0, 0, 0});
  EXPECT_EQ(TarnModuleStates(body(kTarnSlavesFound, many)).size(), 6u);
  EXPECT_TRUE(TarnModuleStates(body(kTarnSlavesFound, {1, 0})).empty());
  EXPECT_EQ(TarnModuleStateText(-1), "Off");
  EXPECT_EQ(TarnModuleStateText(12), "12");
  // Execute answers.
  EXPECT_EQ(TarnExecuteText({2, 1, 0, 0}), "Module 2 executed");
  EXPECT_EQ(TarnExecuteText({9, 1, 0xFF, 0xFF}), "Bad module index");
  EXPECT_EQ(TarnExecuteText({2, 1}), "");
  // Inputs and outputs.
  const auto io = TarnIoReply({0x97, 0, 1, 0, 0, 0, 1, 0, 1, 1});
  ASSERT_TRUE(io);
  EXPECT_TRUE(io->out1);
  EXPECT_FALSE(io->out2);
  EXPECT_TRUE(io->in1 && io->in2);
  EXPECT_FALSE(TarnIoReply({0x97, 0, 1}));
  EXPECT_FALSE(TarnIoReply({0x96, 0, 1, 0, 0, 0, 1, 0, 1, 1}));
  // A module configuration that is short, or fails its check, is no configuration.
  EXPECT_FALSE(TarnModuleConfigReply({0, 0, 3, 0, 1, 2, 3}));
  std::vector<uint8_t> unsealed(4 + TFullModuleConfig::Size, 0);
  unsealed[2] = 3;
  unsealed[10] = 1;
  EXPECT_FALSE(TarnModuleConfigReply(unsealed));
  EXPECT_EQ(TarnReplyText(kTarnWrongLength), "WRONG LENGTH");
  EXPECT_EQ(TarnReplyText(kTarnDeleteArrays), "Device arrays successfully deleted");
}
