// Reading an archive array as an engine: the device paces it, and a device
// that never ends its array, goes back, repeats itself or spoils packets
// cannot keep the reading going for ever or show a record twice.
#include "core/archives/archive_transfer.h"

#include <gtest/gtest.h>

#include "core/link/commands.h"
#include "support/transfer_script.h"

using namespace tarn;
using namespace tarn::test;

namespace {

// A meter record with one slot, told apart by its first byte.
std::vector<uint8_t> Record(uint8_t mark) {
  std::vector<uint8_t> r(28, 0);
  r[0] = mark;
  r[14] = 1;  // one value
  return r;
}
LinkEvent Packet(uint8_t code, uint32_t addr, std::vector<uint8_t> record = {}) {
  return Reply(cmdArchivePacketReply, BuildArchiveReply(7, kArchiveFunctionBase, code, addr, record));
}
LinkEvent Rec(uint32_t addr) { return Packet(kArchiveNext, addr, Record(uint8_t(addr))); }
LinkEvent Cont(uint32_t addr) { return Packet(kArchiveContinue, addr); }
LinkEvent End(uint32_t addr) { return Packet(kArchiveEnd, addr); }
LinkEvent Spoiled(uint32_t addr) {
  LinkEvent e = Rec(addr);
  e.payload.back() ^= 0xFF;
  return e;
}
// What a request asked: (Code, Addr).
std::pair<int, uint32_t> Asked(const std::vector<uint8_t>& request) {
  const uint32_t word = uint32_t(request[22]) | uint32_t(request[23]) << 8 | uint32_t(request[24]) << 16 | uint32_t(request[25]) << 24;
  return {int(word & 0xFF), word >> 8};
}

}  // namespace

TEST(ArchiveRead, EndsOnEveryDeviceThatWouldKeepItGoing) {
  struct Case {
    const char* name;
    std::vector<LinkEvent> events;
    int maxRecords;
    bool done;
    std::string reason;
    std::vector<uint8_t> shown;                 // first bytes of the records shown, in order
    std::vector<std::pair<int, uint32_t>> asked;  // every request's Code and Addr
  };
  const Case cases[] = {
      {"rising addresses to the end", {Rec(1), Cont(1), Rec(4), End(5)}, 100, true, "", {1, 4},
       {{0, 0}, {2, 1}, {2, 1}, {2, 4}}},
      {"three continue answers at one address are taken", {Rec(1), Cont(1), Cont(1), Cont(1), Rec(2), End(3)}, 100, true,
       "", {1, 2}, {{0, 0}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 2}}},
      {"a fourth continue answer at one address ends it", {Rec(1), Cont(1), Cont(1), Cont(1), Cont(1), Rec(2)}, 100, false,
       "Array 0: reading stopped after 1 record at address 1 (the device keeps returning address 1)", {1},
       {{0, 0}, {2, 1}, {2, 1}, {2, 1}, {2, 1}}},
      {"continue answers at rising addresses go on", {Rec(1), Cont(2), Cont(3), Cont(4), Cont(5), Rec(6), End(7)}, 100, true,
       "", {1, 6}, {{0, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}}},
      {"a record at the address before it", {Rec(1), Rec(2), Rec(2)}, 100, false,
       "Array 0: reading stopped after 2 records at address 2 (the device keeps returning address 2)", {1, 2},
       {{0, 0}, {2, 1}, {2, 2}}},
      {"an address that goes back", {Rec(5), Rec(3)}, 100, false,
       "Array 0: reading stopped after 1 record at address 5 (the device went back to address 3 after address 5)", {5},
       {{0, 0}, {2, 5}}},
      {"a continue answer that goes back", {Rec(5), Cont(4)}, 100, false,
       "Array 0: reading stopped after 1 record at address 5 (the device went back to address 4 after address 5)", {5},
       {{0, 0}, {2, 5}}},
      // An array without end stops at the bound, with what was read kept.
      {"the record bound", {Rec(1), Rec(2), Rec(3), Rec(4)}, 3, false,
       "Array 0: reading stopped after 3 records at address 3 (reached the limit of 3 records per array)", {1, 2, 3},
       {{0, 0}, {2, 1}, {2, 2}}},
      // A spoiled packet: the same request again, never the record already shown.
      {"spoiled packets", {Rec(1), Spoiled(2), Rec(2), Spoiled(3), Spoiled(3), Rec(3), End(4)}, 100, true, "", {1, 2, 3},
       {{0, 0}, {2, 1}, {2, 1}, {2, 2}, {2, 2}, {2, 2}, {2, 3}}},
      {"no answer", {Rec(1), Timeout()}, 100, false,
       "Array 0: reading stopped after 1 record at address 1 (no answer from the device)", {1}, {{0, 0}, {2, 1}}},
      {"the link lost", {Rec(1), Rec(2), Lost()}, 100, false,
       "Array 0: reading stopped after 2 records at address 2 (the connection to the device was lost)", {1, 2},
       {{0, 0}, {2, 1}, {2, 2}}},
      {"the first packet spoiled", {Spoiled(1), Rec(1), End(2)}, 100, true, "", {1}, {{0, 0}, {0, 0}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> shown;
    ArchiveReadTransfer read(0, 0, [&](const std::vector<uint8_t>& r, std::size_t, uint32_t) {
      shown.push_back(r[0]);
      return 1;
    }, c.maxRecords);
    const Outcome o = RunScript(read, c.events);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.done, c.done);
    EXPECT_EQ(o.reason, c.reason);
    EXPECT_EQ(shown, c.shown);
    std::vector<std::pair<int, uint32_t>> asked;
    for (const auto& p : o.payloads) asked.push_back(Asked(p));
    EXPECT_EQ(asked, c.asked);
  }
}
