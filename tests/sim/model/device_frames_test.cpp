/*
 * Checks the simulator's framing. BuildReplyFrame must produce frames that the program's own
 * FindFrame accepts, and it must refuse oversize payloads. RequestScanner must pull request frames
 * out of a byte stream that arrives in arbitrary pieces. The table test runs every case through
 * scan, which appends one piece and then drains next() before appending the following one, so
 * splits, noise, false markers and bad checksums all meet the same drain loop a real link uses.
 */
#include "sim/model/device_frames.h"

#include <gtest/gtest.h>

#include "core/link/frame.h"

using namespace tarn;
using namespace tarn::sim;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes request(uint16_t cmd, const Bytes& payload = {}) { return BuildFrame(cmd, payload, false); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One scanned request, reduced to what the table compares: its command, whether its checksum held,
// and its payload length. The operator<< below lets gtest print a mismatch readably.
struct Seen {
  uint16_t command;
  bool ok;
  std::size_t payload;
  bool operator==(const Seen& o) const { return command == o.command && ok == o.ok && payload == o.payload; }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{0x" << std::hex << s.command << std::dec << (s.ok ? " ok " : " bad ") << s.payload << "}";
}

// Feeds the pieces one after another and collects every request taken out.
std::vector<Seen> scan(const std::vector<Bytes>& pieces) {
  RequestScanner sc;
  std::vector<Seen> out;
  for (const Bytes& p : pieces) {
    sc.append(p.data(), p.size());
    while (auto r = sc.next()) out.push_back({r->command, r->checksumOk, r->payload.size()});
  }
  return out;
}

// Bumping the final byte is enough to break the checksum, which the bad-checksum case relies on;
// through the uint8_t cast, 0xFF wraps to 0x00.
Bytes badSum(Bytes f) {
  f.back() = static_cast<uint8_t>(f.back() + 1);
  return f;
}

}  // namespace

TEST(BuildReplyFrame, CarriesTheReplyMarkerAndIsFoundByTheProgram) {
  // An empty payload gives a seven-byte frame, and nullptr with length 0 must be accepted.
  EXPECT_EQ(BuildReplyFrame(0x0800, nullptr, 0), (Bytes{0x3E, 0x3E, 0x07, 0x00, 0x00, 0x08, 0x8B}));
  const Bytes payload(1610, 0xA7);
  const Bytes f = BuildReplyFrame(0x0800, payload);
  const FrameFound found = FindFrame(f.data(), f.size(), false);
  ASSERT_TRUE(found.found());
  EXPECT_EQ(found.command, 0x0800);
  EXPECT_EQ(Bytes(found.payload, found.payload + found.payloadLength), payload);
  // One byte over kMaxPayload yields an empty vector rather than a truncated frame.
  EXPECT_TRUE(BuildReplyFrame(0x0800, Bytes(kMaxPayload + 1)).empty());
}

TEST(RequestScanner, TakesRequestsOutOfTheStream) {
  const Bytes config = request(0x0801, Bytes(1168, 0x3C));  // a payload full of "<" bytes
  const Bytes clock = request(0x081E);
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    std::vector<Seen> want;
  };
  const std::vector<Case> cases = {
      {"whole", {clock}, {{0x081E, true, 0}}},
      {"two in one read", {cat({clock, request(0x0815)})}, {{0x081E, true, 0}, {0x0815, true, 0}}},
      {"split byte by byte",
       [&] {
         std::vector<Bytes> v;
         for (uint8_t b : clock) v.push_back({b});
         return v;
       }(),
       {{0x081E, true, 0}}},
      // A long request whose payload is made of marker bytes is waited for as
      // a whole, not cut at a false marker inside it.
      {"long request in pieces",
       {Bytes(config.begin(), config.begin() + 500), Bytes(config.begin() + 500, config.end())},
       {{0x0801, true, 1168}}},
      {"noise before", {cat({Bytes{0x00, 0x3E, 0x3E, 0x11, 0x3C}, clock})}, {{0x081E, true, 0}}},
      {"marker with an impossible length", {cat({Bytes{0x3C, 0x3C, 0x02, 0x00}, clock})}, {{0x081E, true, 0}}},
      {"bad checksum reported, next one taken",
       {cat({badSum(request(0x0811, Bytes(24))), clock})},
       {{0x0811, false, 0}, {0x081E, true, 0}}},
      {"stray marker byte before a request", {cat({Bytes{0x3C}, clock})}, {{0x081E, true, 0}}},
      {"reply marker is not a request", {cat({BuildReplyFrame(0x0800, nullptr, 0), clock})}, {{0x081E, true, 0}}},
  };
  // The case name goes into the failure message so that a mismatch points at its row.
  for (const Case& c : cases) EXPECT_EQ(scan(c.pieces), c.want) << c.name;
}

TEST(RequestScanner, WaitsForAPartialRequestAndClearDropsIt) {
  const Bytes clock = request(0x081E);
  RequestScanner sc;
  // Four bytes are not a whole frame. next() returns nothing and the bytes stay buffered, as
  // pending() shows.
  sc.append(clock.data(), 4);
  EXPECT_FALSE(sc.next());
  EXPECT_EQ(sc.pending(), 4u);
  // clear() drops the buffered head, so the whole frame appended next is read from its own start
  // rather than after four stale bytes.
  sc.clear();
  sc.append(clock.data(), clock.size());
  auto r = sc.next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, 0x081E);
  EXPECT_EQ(sc.pending(), 0u);
}
