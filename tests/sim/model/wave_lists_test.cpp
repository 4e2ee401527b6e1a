/*
 * Checks the simulated wave-list store against the program's upload and download transfer engines.
 * A download returns the stored bytes parsed into a tree, and an upload replaces the list only
 * once it is sealed with cmdWaveListDone. Faults set through writeOffsetShift, readEndsAt and
 * readOffsetShift must make the engines fail with specific messages while the stored list stays
 * put. Converse drives an engine one request at a time, capped at 1000 requests. BigTree builds a
 * 240-node tree that needs many 200-byte chunks.
 */
#include <gtest/gtest.h>

#include "core/common/bytes.h"
#include "core/link/commands.h"
#include "core/wave/wave_list_transfer.h"
#include "sim/model/device_model.h"

using namespace tarn;
using namespace tarn::sim;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs an engine against the model as a link would, one request at a time.
std::vector<uint16_t> Converse(DeviceModel& m, TransferEngine& t) {
  std::vector<uint16_t> sent;
  TransferStep s = t.start();
  while (s.isSend() && sent.size() < 1000) {
    sent.push_back(s.request.command);
    const auto replies = m.handle(s.request.command, s.request.payload);
    if (replies.empty()) break;
    s = t.onReply(replies[0].command, replies[0].payload.data(), replies[0].payload.size());
  }
  return sent;
}

// Builds a childless device node from a MAC written as twelve hex digits.
WaveNode Dev(const std::string& mac) { return WaveNode{*ParseWaveMac(mac), WaveKind::Device, {}}; }

// Four chains of three nested repeaters with 19 devices under each: 240 nodes.
WaveTree BigTree() {
  WaveTree t;
  for (uint32_t r = 0; r < 4; ++r) {
    WaveNode top{WaveMac{0xA1, uint8_t(r)}, WaveKind::Repeater, {}};
    WaveNode mid{WaveMac{0xA2, uint8_t(r)}, WaveKind::Repeater, {}};
    WaveNode low{WaveMac{0xA3, uint8_t(r)}, WaveKind::Repeater, {}};
    for (uint32_t d = 0; d < 19; ++d) {
      top.children.push_back(WaveNode{WaveMac{0xD1, uint8_t(r), uint8_t(d)}, WaveKind::Device, {}});
      mid.children.push_back(WaveNode{WaveMac{0xD2, uint8_t(r), uint8_t(d)}, WaveKind::Device, {}});
      low.children.push_back(WaveNode{WaveMac{0xD3, uint8_t(r), uint8_t(d)}, WaveKind::Device, {}});
    }
    // The lowest repeater goes into the middle one before the middle one goes into the top, so the
    // copies pushed carry their children: 4 × (3 repeaters + 57 devices) = 240.
    mid.children.push_back(low);
    top.children.push_back(mid);
    t.nodes.push_back(top);
  }
  return t;
}

}  // namespace

TEST(SimWaveLists, DownloadGivesTheDevicesList) {
  DeviceModel m;
  WaveListDownloadTransfer down;
  EXPECT_EQ(Converse(m, down), (std::vector<uint16_t>{cmdReadWaveListChunk}));  // 104 bytes: one chunk
  ASSERT_TRUE(down.succeeded()) << down.failure();
  WaveTree expected;
  WaveNode rep = Dev("00112233AABB");
  rep.kind = WaveKind::Repeater;
  rep.children = {Dev("0A0B0C0D0E0F"), Dev("0A0B0C0D0E10")};
  // The demo list is one repeater holding two devices, plus one device at top level.
  expected.nodes = {rep, Dev("1A2B3C4D5E6F")};
  EXPECT_EQ(down.tree(), expected);
  // The downloaded bytes are exactly the model's stored list.
  EXPECT_EQ(down.bytes(), m.waveLists.list);
}

TEST(SimWaveLists, UploadedListIsWhatTheNextDownloadGives) {
  DeviceModel m;
  const WaveTree tree = BigTree();
  ASSERT_EQ(WaveNodeCount(tree), 240u);
  std::string why;
  const auto list = BuildWaveList(tree, why);
  ASSERT_TRUE(list) << why;  // 6004 bytes: 31 chunks
  WaveListUploadTransfer up(*list);
  const auto sent = Converse(m, up);
  ASSERT_TRUE(up.succeeded()) << up.failure();
  // 31 chunk writes plus the closing cmdWaveListDone; the last chunk starts at 6000 and carries
  // the remaining 4 bytes.
  EXPECT_EQ(sent.size(), 32u);
  EXPECT_EQ(sent.back(), cmdWaveListDone);
  EXPECT_EQ(up.chunkOffsets().back(), 6000u);
  EXPECT_EQ(m.waveLists.list, *list);
  EXPECT_EQ(m.waveLists.stores, 1);

  WaveListDownloadTransfer down;
  // Reading back 6004 bytes takes 31 requests.
  EXPECT_EQ(Converse(m, down).size(), 31u);
  ASSERT_TRUE(down.succeeded()) << down.failure();
  EXPECT_EQ(down.tree(), tree);
}

TEST(SimWaveLists, KeepsItsListWhenAnUploadFails) {
  std::string why;
  const Bytes list = *BuildWaveList(BigTree(), why);
  Bytes badCrc = list;
  // Flipping one bit of the last byte is enough for the device to refuse the list's CRC.
  badCrc.back() ^= 1;
  struct Case {
    const char* name;
    Bytes list;
    int32_t writeShift;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"device refuses the CRC", badCrc, 0, "answered \"Bad CRC\" to the wave list upload"},
      {"device asks for an offset already sent", list, -1, "failed at byte 199: the device asks for byte 199 next"},
      {"device asks past the end", list, 6000, "failed at byte 0: the device asks for byte 6200 next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceModel m;
    const Bytes before = m.waveLists.list;
    // writeOffsetShift skews the next offset the device asks for. With -1, the reply after the
    // first 200-byte chunk asks for 199; with 6000 it asks for 6200.
    m.waveLists.writeOffsetShift = c.writeShift;
    WaveListUploadTransfer up(c.list);
    Converse(m, up);
    ASSERT_TRUE(up.finished());
    EXPECT_FALSE(up.succeeded());
    EXPECT_NE(up.failure().find(c.why), std::string::npos) << up.failure();
    EXPECT_EQ(m.waveLists.list, before);
    // stores stays 0 in every case, so no failed upload counts as stored.
    EXPECT_EQ(m.waveLists.stores, 0);
  }
}

TEST(SimWaveLists, DownloadStopsOnBadOffsetsAndAnEarlyEnd) {
  std::string why;
  const Bytes list = *BuildWaveList(BigTree(), why);
  struct Case {
    const char* name;
    uint32_t endsAt;
    int32_t shift;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"early end", 1000, 0, "stopped at byte 1000 of 6004: the device ended the list early"},
      {"offsets ahead", UINT32_MAX, 8, "stopped at byte 200 of 6004: the answer is for byte 208"},
      {"offsets behind", UINT32_MAX, -200, "stopped at byte 200 of 6004: the device sent byte 0 again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceModel m;
    m.waveLists.list = list;
    // readEndsAt cuts the list at byte 1000, while UINT32_MAX leaves it whole. readOffsetShift
    // moves the offset the answers report: with +8 the answer for byte 200 claims 208, and with
    // -200 it claims 0 again.
    m.waveLists.readEndsAt = c.endsAt;
    m.waveLists.readOffsetShift = c.shift;
    WaveListDownloadTransfer down;
    Converse(m, down);
    ASSERT_TRUE(down.finished());
    EXPECT_FALSE(down.succeeded());
    EXPECT_NE(down.failure().find(c.why), std::string::npos) << down.failure();
  }
}

TEST(SimWaveLists, TakesChunksOnlyInOrderAndRefusesMalformedRequests) {
  DeviceModel m;
  const Bytes before = m.waveLists.list;
  std::string why;
  const Bytes list = *BuildWaveList(BigTree(), why);
  auto nextOf = [](const std::vector<Reply>& r) {
    EXPECT_EQ(r.at(0).command, cmdWriteWaveListChunkReply);
    return readLe32(r.at(0).payload.data());
  };
  // A first chunk at offset 0 is taken, and the reply asks for offset 200 next.
  EXPECT_EQ(nextOf(m.handle(cmdWriteWaveListChunk, WaveChunkPayload(0, list.data(), 200))), 200u);
  // A chunk out of order is not taken; the device asks again for 200.
  EXPECT_EQ(nextOf(m.handle(cmdWriteWaveListChunk, WaveChunkPayload(400, list.data() + 400, 200))), 200u);
  // Sealing a list that has not fully arrived is refused and changes nothing.
  EXPECT_EQ(m.handle(cmdWaveListDone, Bytes{}).at(0).command, cmdBadCrc);
  EXPECT_EQ(m.waveLists.list, before);
  // refusedStores counts the refused seal, while the stored list stays as it was.
  EXPECT_EQ(m.waveLists.refusedStores, 1);

  // A chunk that declares 10 bytes but carries only 9.
  Bytes sizeMismatch = WaveChunkPayload(0, list.data(), 10);
  sizeMismatch.pop_back();
  // Each of these gets cmdBadCrc: offset heads of three and five bytes, a size mismatch, 201 bytes
  // over the 200 limit, an offset far past the list, and a done request with a payload.
  for (const auto& [command, payload] : std::vector<std::pair<uint16_t, Bytes>>{
           {cmdReadWaveListChunk, Bytes{0, 0, 0}},
           {cmdReadWaveListChunk, Bytes{0, 0, 0, 0, 0}},
           {cmdWriteWaveListChunk, sizeMismatch},
           {cmdWriteWaveListChunk, WaveChunkPayload(0, list.data(), 201)},
           {cmdWriteWaveListChunk, WaveChunkPayload(99900, list.data(), 200)},
           {cmdWaveListDone, Bytes{0}},
       }) {
    SCOPED_TRACE(command);
    EXPECT_EQ(m.handle(command, payload).at(0).command, cmdBadCrc);
  }
  // A read past the end is an empty chunk.
  const auto r = m.handle(cmdReadWaveListChunk, WaveOffsetPayload(5000));
  // The reply repeats the requested offset and carries no data.
  EXPECT_EQ(r.at(0).payload, WaveChunkPayload(5000, nullptr, 0));
}
