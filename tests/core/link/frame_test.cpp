/*
 * Tests framing for the device link: building request frames, finding reply frames in received
 * bytes, the USB and TCP reassembly buffers, the TCP mask, both checksums, and taking whole frames
 * out of a growing buffer. A frame is two marker bytes (0x3C for requests, 0x3E for replies), a
 * little-endian total length, a little-endian command code, the payload, and a one-byte sum of all
 * earlier bytes. BuildFrame can mark a WaitState as waiting for a reply, and FindFrame with its
 * clearing flag resets it, so the two calls pair around each request.
 */
#include "core/link/frame.h"
#include "core/link/commands.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarn;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes reply(uint16_t cmd, const Bytes& payload = {}) { return BuildReplyFrame(cmd, payload); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(BuildFrame, EmptyRequestIsSevenBytes) {
  // Checksum worked through: 0x3C + 0x3C + 0x07 + 0x00 + 0x00 + 0x08 = 0x87.
  EXPECT_EQ(BuildFrame(0x0800, nullptr, 0, false), (Bytes{0x3C, 0x3C, 0x07, 0x00, 0x00, 0x08, 0x87}));
}

TEST(BuildFrame, PayloadLengthAndChecksum) {
  // 1168 payload bytes plus 7 bytes of overhead make 1175, stored as 0x97, 0x04.
  Bytes payload(1168, 0xFF);
  Bytes f = BuildFrame(0x0801, payload, false);
  ASSERT_EQ(f.size(), 1175u);
  EXPECT_EQ(f[2] | (f[3] << 8), 1175);
  uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < f.size(); ++i) sum = uint8_t(sum + f[i]);
  EXPECT_EQ(f.back(), sum);
}

TEST(BuildFrame, WaitStateMarkedOnlyWhenAReplyIsExpected) {
  WaitState w;
  BuildFrame(0x050B, nullptr, 0, false, &w);
  // With no reply expected, the WaitState is left untouched.
  EXPECT_EQ(w.WaitCommand, 0);
  EXPECT_EQ(w.LastCommand, 0);
  BuildFrame(0x050B, nullptr, 0, true, &w);
  EXPECT_EQ(w.WaitCommand, 1);
  EXPECT_EQ(w.LastCommand, 0x050B);
}

TEST(BuildFrame, OversizedPayloadIsRefusedWithoutTouchingWaitState) {
  WaitState w;
  // One byte past kMaxPayload yields an empty frame and leaves LastCommand untouched; exactly
  // kMaxPayload yields a frame of kMaxFrameSize bytes.
  EXPECT_TRUE(BuildFrame(0x0D00, Bytes(kMaxPayload + 1), true, &w).empty());
  EXPECT_EQ(w.LastCommand, 0);
  EXPECT_EQ(BuildFrame(0x0D00, Bytes(kMaxPayload), true, &w).size(), kMaxFrameSize);
}

struct FindCase {
  const char* name;
  Bytes data;
  int command;
  std::size_t offset;  // where the payload's frame starts, when found
  std::size_t payloadLength;
};

// Lets gtest name a failing case instead of dumping its byte vectors.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindFrameTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindFrameTable, Finds) {
  const FindCase& c = GetParam();
  // Clearing is off and there is no WaitState, so only the search itself is tested.
  FrameFound r = FindFrame(c.data.data(), c.data.size(), false);
  EXPECT_EQ(r.command, c.command);
  if (c.command >= 0) {
    EXPECT_EQ(r.frameOffset, c.offset);
    EXPECT_EQ(r.payloadLength, c.payloadLength);
    // The payload pointer points into the caller's data, 6 bytes past the frame start.
    EXPECT_EQ(r.payload, c.data.data() + c.offset + 6);
  }
}

const Bytes kA = reply(0x0802);
const Bytes kB = reply(0x0503, {1, 2, 3});
const Bytes kLong = reply(0x0800, Bytes(40, 0x55));
Bytes badSum() {
  Bytes b = reply(0x0900, {9});
  b.back() ^= 0xFF;
  return b;
}
// 6 is less than the 7 bytes of an empty frame, so no frame can have this length.
Bytes shortLength() {  // Length field says 6
  Bytes b = reply(0x0802);
  b[2] = 6;
  return b;
}
Bytes longLength() {  // Length field past the end of the data
  Bytes b = reply(0x0802, {1});
  b[2] = 40;
  return b;
}

// Expected offsets follow from the bytes in front of the frame. A 5-byte remnant puts kA at 5, the
// 7-byte frame with length 6 puts it at 7, and the 8-byte frame with length 40 puts it at 8. A bad
// checksum stops the search even with a good frame behind it, and a request marker is never taken.
INSTANTIATE_TEST_SUITE_P(
    Frames, FindFrameTable,
    ::testing::Values(
        FindCase{"plain", kA, 0x0802, 0, 0}, FindCase{"payload", kB, 0x0503, 0, 3},
        FindCase{"first_half_of_split", Bytes(kB.begin(), kB.begin() + 6), -1, 0, 0},
        FindCase{"all_but_last_byte", Bytes(kB.begin(), kB.end() - 1), -1, 0, 0},
        FindCase{"two_replies_first_wins", cat({kB, kA}), 0x0503, 0, 3},
        FindCase{"noise_before_marker", cat({{0x00, 0x3E, 0x11, 0x3C}, kA}), 0x0802, 4, 0},
        FindCase{"partial_old_frame_before", cat({Bytes(kLong.begin(), kLong.begin() + 5), kA}), 0x0802, 5, 0},
        FindCase{"length_six_skipped", cat({shortLength(), kA}), 0x0802, 7, 0},
        FindCase{"length_past_end_skipped", cat({longLength(), kA}), 0x0802, 8, 0},
        FindCase{"bad_checksum_ends_search", cat({badSum(), kA}), -1, 0, 0},
        FindCase{"request_marker_never_recognised", BuildFrame(0x0802, nullptr, 0, false), -1, 0, 0},
        FindCase{"empty", Bytes{}, -1, 0, 0}, FindCase{"six_bytes", Bytes(kA.begin(), kA.begin() + 6), -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindFrame, ClearWaitClearsUnlessAMeterListTransferIsOutstanding) {
  int restarts = 0;
  std::vector<uint16_t> recognised;
  WaitState w;
  w.restartStatusPoll = [&] { ++restarts; };
  w.onRecognised = [&](uint16_t c) { recognised.push_back(c); };

  BuildFrame(0x0800, nullptr, 0, true, &w);
  FindFrame(kA.data(), kA.size(), false, &w);  // discovery-style search leaves it alone
  EXPECT_EQ(w.LastCommand, 0x0800);
  // With clearing on, a recognised reply resets both fields and runs the status poll once.
  FindFrame(kA.data(), kA.size(), true, &w);
  EXPECT_EQ(w.LastCommand, 0);
  EXPECT_EQ(w.WaitCommand, 0);
  EXPECT_EQ(restarts, 1);

  // While the outstanding request is 0x2006 or 0x200D, a reply leaves the wait state in place and
  // no poll runs.
  for (uint16_t c : {0x2006, 0x200D}) {
    BuildFrame(c, nullptr, 0, true, &w);
    FindFrame(kA.data(), kA.size(), true, &w);
    EXPECT_EQ(w.LastCommand, c);
    EXPECT_EQ(w.WaitCommand, 1);
  }
  EXPECT_EQ(restarts, 1);
  // onRecognised fired once for each of the three clearing searches, including the two that kept
  // the wait state, but not for the search with clearing off.
  EXPECT_EQ(recognised, (std::vector<uint16_t>{0x0802, 0x0802, 0x0802}));

  BuildFrame(0x200E, nullptr, 0, true, &w);
  FindFrame(kA.data(), kA.size(), true, &w);
  // 0x200E is outside that pair, so it clears as usual.
  EXPECT_EQ(w.LastCommand, 0);
}

TEST(Reassembly, UsbDropsPartialDataOnOverflow) {
  Reassembly r = Reassembly::usb();
  Bytes noise(4090, 0x11);
  r.append(noise.data(), noise.size());
  EXPECT_FALSE(r.find(nullptr).found());
  r.append(kB.data(), kB.size());  // 4090 + 10 > 4096: the old bytes go first
  // Only kB's 10 bytes remain: the 4090 noise bytes are dropped entirely, not trimmed to make
  // room.
  EXPECT_EQ(r.size(), kB.size());
  EXPECT_EQ(r.find(nullptr).command, 0x0503);
}

TEST(Reassembly, TcpKeepsFirstBytesAndClearsOnSend) {
  Reassembly r = Reassembly::tcp();
  Bytes pending{0x3E, 0x3E, 0x00, 0x09};  // the start of a 2304-byte reply still arriving
  pending.resize(2040, 0x11);
  r.append(pending.data(), pending.size());
  // TCP keeps what arrived first and takes only what fits. 2040 + 8 fills kTcpReceiveCapacity, so
  // the rest of kB is lost and no frame can be found until clear.
  EXPECT_EQ(r.append(kB.data(), kB.size()), 8u);  // only what fits
  EXPECT_EQ(r.size(), kTcpReceiveCapacity);
  EXPECT_FALSE(r.find(nullptr).found());
  r.append(kA.data(), kA.size());  // full: nothing more is taken
  EXPECT_FALSE(r.find(nullptr).found());
  r.clear();  // the next request empties it
  r.append(kA.data(), kA.size());
  EXPECT_EQ(r.find(nullptr).command, 0x0802);
}

TEST(Reassembly, SplitReplyFoundWhenLastByteArrives) {
  Reassembly r = Reassembly::tcp();
  for (std::size_t i = 0; i < kB.size(); ++i) {
    EXPECT_FALSE(r.find(nullptr).found()) << i;
    // Bytes arrive one at a time, and find fails until the checksum byte is in, so a partial frame
    // must be kept intact.
    r.append(&kB[i], 1);
  }
  EXPECT_EQ(r.find(nullptr).command, 0x0503);
}

TEST(Reassembly, DiscardingAFrameKeepsTheOneBehindIt) {
  Reassembly r = Reassembly::tcp();
  const auto stray = BuildReplyFrame(0x0503, nullptr, 0);
  const auto answer = BuildReplyFrame(0x081F, std::vector<uint8_t>{1, 2, 3});
  r.append(stray.data(), stray.size());
  r.append(answer.data(), answer.size());
  FrameFound f = r.find(nullptr);
  ASSERT_EQ(f.command, 0x0503);
  // Removes exactly the stray frame: offset 0, no payload, plus kFrameOverhead, which here is the
  // 7 header and checksum bytes.
  r.discard(f.frameOffset + f.payloadLength + kFrameOverhead);
  EXPECT_EQ(r.size(), answer.size());
  f = r.find(nullptr);
  ASSERT_EQ(f.command, 0x081F);
  EXPECT_EQ(std::vector<uint8_t>(f.payload, f.payload + f.payloadLength), (std::vector<uint8_t>{1, 2, 3}));
  // Discarding more than the buffer holds empties it.
  r.discard(1000);
  EXPECT_EQ(r.size(), 0u);
}

TEST(Reassembly, TcpTailOfACutOffReplyDoesNotCrowdOutTheNextReply) {
  // A request sent while a long reply was arriving empties the buffer; the
  // rest of that reply follows, then the answer to the new request.
  Reassembly r = Reassembly::tcp();
  const std::vector<uint8_t> tail(900, 0x11);
  const auto answer = BuildReplyFrame(0x0800, std::vector<uint8_t>(1610, 0x22));
  r.append(tail.data(), tail.size());
  EXPECT_FALSE(r.find(nullptr).found());
  // 900 tail bytes plus the 1617-byte answer exceed the capacity that 2040 + 8 filled earlier. The
  // whole answer is still taken, so the unframeable tail cannot be what stays.
  EXPECT_EQ(r.append(answer.data(), answer.size()), answer.size());
  const FrameFound f = r.find(nullptr);
  ASSERT_EQ(f.command, 0x0800);
  EXPECT_EQ(f.payloadLength, 1610u);
}

TEST(TcpMask, MaskIsItsOwnInverse) {
  Bytes f = BuildFrame(0x0800, nullptr, 0, false);
  Bytes m = MaskedCopy(f);
  EXPECT_NE(m, f);
  // Masking the masked copy again restores the original, so the mask undoes itself.
  ApplyTcpMask(m.data(), m.size());
  EXPECT_EQ(m, f);
}

TEST(Checksums, Crc16Vectors) {
  const std::string s = "123456789";
  // 0x4B37 for "123456789" and 0xFFFF for no input match the check values of the CRC-16/MODBUS
  // parameters.
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0x4B37);
  EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);
  const uint8_t one[] = {0x01};
  EXPECT_EQ(Crc16(one, 1), 0x807E);
}

TEST(Checksums, ModuleChecksumSealsAndVerifies) {
  uint8_t rec[7] = {'a', 'b', 'c', 0, 0, 0, 0};
  // The first call finds no valid checksum in the last four bytes and returns false; the check
  // below shows it stored 0xAAC0 there, little-endian.
  EXPECT_FALSE(ModuleChecksum(rec, sizeof rec));
  EXPECT_EQ(rec[3] | (rec[4] << 8) | (rec[5] << 16) | (uint32_t(rec[6]) << 24), 0xAAC0u);
  // Now the stored value matches, and changing one covered byte makes it fail again.
  EXPECT_TRUE(ModuleChecksum(rec, sizeof rec));
  rec[1] ^= 1;
  EXPECT_FALSE(ModuleChecksum(rec, sizeof rec));
  uint8_t tiny[3] = {};
  // Three bytes cannot hold a four-byte checksum, so the check fails.
  EXPECT_FALSE(ModuleChecksum(tiny, sizeof tiny));
}

TEST(Commands, NamesOfKnownAndUnknownCodes) {
  EXPECT_EQ(CommandName(0x0800), "cmdReadConfig");
  EXPECT_EQ(CommandName(0x7F01), "cmdBadCrc");
  EXPECT_EQ(CommandName(0x0503), "cmdRestartDeviceReply");
  // An unknown code gives an empty name, not a placeholder.
  EXPECT_TRUE(CommandName(0x1234).empty());
}

// Taking frames out as bytes arrive: every whole frame in order; bytes that
// can never become a frame go, a frame still arriving stays.
TEST(TakeFrames, KeepsOnlyWhatMayStillBecomeAFrame) {
  const Bytes a = BuildReplyFrame(0x0815, Bytes{1, 2, 3});
  const Bytes b = BuildReplyFrame(0x0800, Bytes(40, 7));
  Bytes badSum = BuildReplyFrame(0x0815, Bytes{9});
  badSum.back() ^= 1;
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  struct Case {
    const char* name;
    Bytes in;
    std::vector<uint16_t> taken;
    Bytes left;
  };
  // Noise and a frame with a bad checksum are dropped and the search goes on. A partial frame or a
  // final 0x3E stays, since more bytes may complete it. A length of 0xFFFF drops the whole head.
  const Case cases[] = {
      {"two frames", cat({a, b}), {0x0815, 0x0800}, {}},
      {"noise, a bad checksum, then a frame", cat({Bytes{0x00, 0x3E, 0x11}, badSum, b}), {0x0800}, {}},
      {"a frame, then the start of one", cat({a, Bytes(b.begin(), b.begin() + 10)}), {0x0815}, Bytes(b.begin(), b.begin() + 10)},
      {"a lone marker byte at the end", cat({a, Bytes{0x3E}}), {0x0815}, Bytes{0x3E}},
      {"a length no frame has", Bytes{0x3E, 0x3E, 0xFF, 0xFF, 0x15, 0x08, 0x00}, {}, {}},
      {"a head cut short stays", Bytes{0x01, 0x3E, 0x3E, 0x10}, {}, Bytes{0x3E, 0x3E, 0x10}},
      {"a lone 0x3E is no marker, the last one may be", Bytes{0x3E, 0x00, 0x3E}, {}, Bytes{0x3E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buf = c.in;
    std::vector<uint16_t> taken;
    // Records each code in the order TakeFrames hands them over.
    TakeFrames(buf, [&](uint16_t code, const uint8_t*, std::size_t) {
      taken.push_back(code);
      return true;
    });
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(buf, c.left);
  }
  // 400 frames in front of a reply, all in one piece: every one is taken.
  Bytes crowd;
  // 400 ten-byte frames plus b make 4047 bytes in one buffer, and one call must hand over all 401
  // frames.
  for (int i = 0; i < 400; ++i) crowd.insert(crowd.end(), a.begin(), a.end());
  crowd.insert(crowd.end(), b.begin(), b.end());
  int n = 0;
  bool reply = false;
  TakeFrames(crowd, [&](uint16_t code, const uint8_t*, std::size_t size) {
    ++n;
    // Ends true only if the last frame handed over is b with its 40-byte payload, so order is
    // checked too.
    reply = code == 0x0800 && size == 40;
    return true;
  });
  EXPECT_EQ(n, 401);
  EXPECT_TRUE(reply);
}
