/*
 * Drives the wave-list upload and download engines with scripted device answers instead of a link.
 * Feed calls start, hands each answer to onReply until the engine reports finished, and collects
 * every request the engine asks to send. An upload sends chunks at the offsets the device names,
 * then a seal request whose answer alone ends it. A download asks for chunks from offset 0 and
 * checks each answer's offset and size, then the list's count, CRC and depths. Failure messages
 * name the byte where the engine stopped.
 */
#include "core/wave/wave_list_transfer.h"

#include <gtest/gtest.h>

#include "core/common/bytes.h"
#include "core/link/commands.h"
#include "core/link/frame.h"

using namespace tarn;

namespace {

using Bytes = std::vector<uint8_t>;

// A sealed list of n devices under the root.
Bytes ListOf(std::size_t n) {
  WaveTree t;
  for (std::size_t i = 0; i < n; ++i) {
    // The first byte is 0xD0 and bytes 2 to 5 carry the index, so every device MAC differs. The
    // list is 25n + 4 bytes: 18 devices give 454, 10 give 254.
    WaveMac m{0xD0};
    writeLe32(m.data() + 2, uint32_t(i));
    t.nodes.push_back(WaveNode{m, WaveKind::Device, {}});
  }
  std::string why;
  return *BuildWaveList(t, why);
}

struct Answer {
  uint16_t code;
  Bytes payload;
};

// Next is the device's answer to a written chunk, carrying the offset it wants next. Chunk is its
// answer to a read, carrying size bytes of the list from offset.
Answer Next(uint32_t offset) { return {cmdWriteWaveListChunkReply, WaveOffsetPayload(offset)}; }
Answer Chunk(const Bytes& list, uint32_t offset, uint32_t size) {
  return {cmdReadWaveListChunkReply, WaveChunkPayload(offset, list.data() + offset, size)};
}
// A chunk head claiming size, with only `carried` data bytes behind it.
Answer ChunkHead(uint32_t offset, uint32_t size, std::size_t carried) {
  // With no data given the head still claims size. The zero bytes added behind it let a case claim
  // more than it carries.
  Bytes p = WaveChunkPayload(offset, nullptr, size);
  p.resize(p.size() + carried, 0);
  return {cmdReadWaveListChunkReply, p};
}

// Feeds the answers in order; returns the requests the engine sent.
std::vector<std::pair<uint16_t, Bytes>> Feed(TransferEngine& t, const std::vector<Answer>& answers) {
  std::vector<std::pair<uint16_t, Bytes>> sent;
  TransferStep s = t.start();
  // The request from start is kept only if it is a send. Answers after the engine has finished are
  // never passed on, so a case may hold more answers than it uses.
  if (s.isSend()) sent.emplace_back(s.request.command, s.request.payload);
  for (const auto& a : answers) {
    if (t.finished()) break;
    s = t.onReply(a.code, a.payload.data(), a.payload.size());
    if (s.isSend()) sent.emplace_back(s.request.command, s.request.payload);
  }
  return sent;
}

}  // namespace

TEST(WaveListUpload, SendsChunksAtTheOffsetsAskedThenSeals) {
  const Bytes list = ListOf(18);  // 454 bytes
  ASSERT_EQ(list.size(), 454u);
  WaveListUploadTransfer up(list);
  // The device asks for 200, 400 and 454 in turn. The engine sends 200 bytes at 0, 200 at 200 and
  // 54 at 400, and once the asked offset equals the list length it sends the seal with an empty
  // payload.
  const auto sent = Feed(up, {Next(200), Next(400), Next(454), {cmdWaveListDoneReply, {}}});
  ASSERT_TRUE(up.succeeded()) << up.failure();
  ASSERT_EQ(sent.size(), 4u);
  const uint32_t sizes[] = {200, 200, 54};
  for (std::size_t i = 0; i < 3; ++i) {
    const uint32_t at = uint32_t(i * 200);
    EXPECT_EQ(sent[i].first, cmdWriteWaveListChunk);
    EXPECT_EQ(sent[i].second, WaveChunkPayload(at, list.data() + at, sizes[i]));
  }
  EXPECT_EQ(sent[3].first, cmdWaveListDone);
  EXPECT_TRUE(sent[3].second.empty());
  EXPECT_EQ(up.progress().bytesDone, 454u);

  // The 54-byte list goes in one chunk, and the device may ask for a chunk
  // again (a shorter step) as long as it moves on.
  WaveListUploadTransfer small(ListOf(2));
  const auto s2 = Feed(small, {Next(54), {cmdWaveListDoneReply, {}}});
  ASSERT_TRUE(small.succeeded()) << small.failure();
  // A chunk request is an 8-byte head followed by the data.
  EXPECT_EQ(s2.at(0).second.size(), 8u + 54u);
  WaveListUploadTransfer paced(list);
  Feed(paced, {Next(100), Next(300), Next(454), {cmdWaveListDoneReply, {}}});
  EXPECT_TRUE(paced.succeeded()) << paced.failure();
  // A device asking for 100 after the first chunk makes the next chunk start at 100, and the list
  // is still completed.
  EXPECT_EQ(paced.chunkOffsets(), (std::vector<uint32_t>{0, 100, 300}));
}

TEST(WaveListUpload, StopsOnAnswersThatDoNotAdvanceOrFit) {
  const Bytes list = ListOf(18);
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    const char* why;
  };
  // The asked offset must be above the current one and at most the list length. A 2-byte answer
  // carries no offset, and any other code in answer to the seal fails with that code's name
  // quoted.
  const std::vector<Case> cases = {
      {"same offset again", {Next(200), Next(200)}, "failed at byte 200: the device asks for byte 200 next"},
      {"offset back", {Next(200), Next(100)}, "failed at byte 200: the device asks for byte 100 next"},
      {"offset 0 at the start", {Next(0)}, "failed at byte 0: the device asks for byte 0 next"},
      {"past the end", {Next(200), Next(455)}, "failed at byte 200: the device asks for byte 455 next"},
      {"no offset", {{cmdWriteWaveListChunkReply, {1, 2}}}, "failed at byte 0: the answer carries no offset"},
      {"refused seal", {Next(200), Next(400), Next(454), {cmdBadCrc, {}}}, "\"Bad CRC\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaveListUploadTransfer up(list);
    Feed(up, c.answers);
    ASSERT_TRUE(up.finished());
    EXPECT_FALSE(up.succeeded());
    EXPECT_NE(up.failure().find(c.why), std::string::npos) << up.failure();
  }
}

TEST(WaveListUpload, SucceedsOnlyOnTheSealAnswer) {
  const Bytes list = ListOf(2);
  WaveListUploadTransfer up(list);
  // 0x2003 while chunks are still going is not the end.
  Feed(up, {{cmdWaveListDoneReply, {}}});
  EXPECT_FALSE(up.finished());
  EXPECT_EQ(up.outstanding(), cmdWriteWaveListChunk);
  EXPECT_TRUE(up.onReply(cmdWriteWaveListChunkReply, WaveOffsetPayload(54).data(), 4).isSend());
  EXPECT_TRUE(up.checking());
  // A late chunk answer while the device checks the CRC changes nothing.
  EXPECT_EQ(up.onReply(cmdWriteWaveListChunkReply, WaveOffsetPayload(54).data(), 4).kind, TransferStep::Kind::Wait);
  EXPECT_FALSE(up.finished());
  EXPECT_EQ(up.onReply(cmdWaveListDoneReply, nullptr, 0).kind, TransferStep::Kind::Done);

  // Three bytes cannot hold a count and a CRC, so start fails at once without sending anything.
  WaveListUploadTransfer none(Bytes{0, 0, 0});
  EXPECT_EQ(none.start().kind, TransferStep::Kind::Failed);
}

TEST(WaveListDownload, ReadsTheListChunkByChunk) {
  const Bytes list = ListOf(10);  // 254 bytes
  WaveListDownloadTransfer down;
  // Each read request carries just the offset. The total of 254 comes from the count in the first
  // chunk, 10 * 25 + 4, and the download ends once that many bytes have arrived.
  const auto sent = Feed(down, {Chunk(list, 0, 200), Chunk(list, 200, 54)});
  ASSERT_TRUE(down.succeeded()) << down.failure();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(uint16_t(cmdReadWaveListChunk), WaveOffsetPayload(0)));
  EXPECT_EQ(sent[1], std::make_pair(uint16_t(cmdReadWaveListChunk), WaveOffsetPayload(200)));
  EXPECT_EQ(down.bytes(), list);
  EXPECT_EQ(down.tree().nodes.size(), 10u);
  EXPECT_EQ(down.progress().bytesTotal, 254u);

  // Smaller chunks are fine, and an empty list is one answer of 4 bytes.
  WaveListDownloadTransfer paced;
  Feed(paced, {Chunk(list, 0, 2), Chunk(list, 2, 150), Chunk(list, 152, 102)});
  EXPECT_TRUE(paced.succeeded()) << paced.failure();
  EXPECT_EQ(paced.bytes(), list);
  // An empty list is a zero count and its CRC, 4 bytes, so one answer ends the download.
  const Bytes empty = ListOf(0);
  WaveListDownloadTransfer nothing;
  Feed(nothing, {Chunk(empty, 0, 4)});
  ASSERT_TRUE(nothing.succeeded()) << nothing.failure();
  EXPECT_TRUE(nothing.tree().nodes.empty());
}

TEST(WaveListDownload, TrustsNoAnswer) {
  const Bytes list = ListOf(10);
  Bytes badCrc = list;
  badCrc[100] ^= 0x40;
  Bytes deep = list;
  // Byte 77 is record 3's depth (2 + 25 * 3). The CRC is recomputed afterwards so that only the
  // depth check refuses it.
  deep[2 + 25 * 3] = 4;
  writeLe16(deep.data() + deep.size() - 2, Crc16(deep.data(), deep.size() - 2));
  Bytes tooMany = list;
  writeLe16(tooMany.data(), 4000);
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    const char* why;
  };
  // A later offset is reported as a gap, and an earlier or repeated one as a resend. A zero-size
  // chunk before the end ends the list early. A size must fit both the 200-byte limit and the
  // bytes actually carried. 200 + 60 passes the 254-byte end. A 5-byte payload holds no chunk
  // head, and a 1-byte first chunk cannot hold the 2-byte count.
  const std::vector<Case> cases = {
      {"answer for a later offset",
       {Chunk(list, 0, 200), Chunk(list, 220, 34)},
       "stopped at byte 200 of 254: the answer is for byte 220"},
      {"answer for an earlier offset",
       {Chunk(list, 0, 200), Chunk(list, 100, 54)},
       "stopped at byte 200 of 254: the device sent byte 100 again"},
      {"repeated offset",
       {Chunk(list, 0, 200), Chunk(list, 0, 200)},
       "stopped at byte 200 of 254: the device sent byte 0 again"},
      {"first answer not at 0", {Chunk(list, 4, 50)}, "stopped at byte 0: the answer is for byte 4"},
      {"empty chunk before the end",
       {Chunk(list, 0, 200), ChunkHead(200, 0, 0)},
       "stopped at byte 200 of 254: the device ended the list early"},
      {"empty first chunk", {ChunkHead(0, 0, 0)}, "stopped at byte 0: the device ended the list early"},
      {"size above 200", {ChunkHead(0, 201, 201)}, "stopped at byte 0: the answer's size 201 does not fit"},
      {"size above the payload", {ChunkHead(0, 100, 99)}, "stopped at byte 0: the answer's size 100 does not fit"},
      {"size past the list's end",
       {Chunk(list, 0, 200), ChunkHead(200, 60, 60)},
       "stopped at byte 200 of 254: the answer's size 60 runs past the list's end"},
      {"no chunk head",
       {{cmdReadWaveListChunkReply, {0, 0, 0, 0, 0}}},
       "stopped at byte 0: the answer has no chunk head"},
      {"count above 3999", {Chunk(tooMany, 0, 200)}, "stopped at byte 0: the list announces 4000 records"},
      {"first chunk without the count", {Chunk(list, 0, 1)}, "does not hold the record count"},
      {"bad crc", {Chunk(badCrc, 0, 200), Chunk(badCrc, 200, 54)}, "refused: Bad CRC"},
      {"depth above 3", {Chunk(deep, 0, 200), Chunk(deep, 200, 54)}, "Record 3 at byte 77 has depth 4"},
      {"device error", {Chunk(list, 0, 200), {cmdBadCrc, {}}}, "\"Bad CRC\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaveListDownloadTransfer down;
    Feed(down, c.answers);
    ASSERT_TRUE(down.finished());
    EXPECT_FALSE(down.succeeded());
    EXPECT_NE(down.failure().find(c.why), std::string::npos) << down.failure();
  }
}

TEST(WaveListDownload, RepeatsAReadWithoutAnswerAndIgnoresOtherCodes) {
  const Bytes list = ListOf(10);
  WaveListDownloadTransfer down;
  ASSERT_TRUE(down.start().isSend());
  // An answer with another command code gives Wait and leaves the read outstanding. The timeout
  // then resends the read at offset 0, and the normal answers still finish the list.
  EXPECT_EQ(down.onReply(cmdWriteWaveListChunkReply, WaveOffsetPayload(4).data(), 4).kind, TransferStep::Kind::Wait);
  const auto again = down.onTimeout();
  ASSERT_TRUE(again.isSend());
  EXPECT_EQ(again.request.payload, WaveOffsetPayload(0));
  auto a = Chunk(list, 0, 200);
  EXPECT_TRUE(down.onReply(a.code, a.payload.data(), a.payload.size()).isSend());
  a = Chunk(list, 200, 54);
  EXPECT_EQ(down.onReply(a.code, a.payload.data(), a.payload.size()).kind, TransferStep::Kind::Done);
}
