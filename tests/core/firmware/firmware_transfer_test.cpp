// The firmware engine's rules, driven by a device of a few lines: the order
// of requests on each plan, the device's numbers checked, the end only after
// every byte, and the ends that are not failures (the device restarting).
// The simulator's device over real links is in tests/net/link.
#include "core/firmware/firmware_transfer.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/common/bytes.h"
#include "core/link/commands.h"
#include "core/link/frame.h"

using namespace tarn;

namespace {

// Byte i is (i * 13 + 5) mod 256, e.g. 5, 18, 31 for i = 0, 1, 2; 13 is odd, so values repeat only
// every 256 bytes and any flipped byte shows up as a difference.
std::vector<uint8_t> Image(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 13 + 5);
  return v;
}

// What the fake device does in answer to one request: Drive hands a Reply's code and payload to
// onReply, turns Timeout into onTimeout and Lost into onLinkLost.
struct Event {
  enum Kind { Reply, Timeout, Lost } kind = Reply;
  uint16_t code = 0;
  std::vector<uint8_t> payload;
};

// Answers requests as a device does; `tamper` changes or replaces an answer
// (the n-th request, 0-based, of the transfer).
class FakeDevice {
 public:
  // Firmware chunk commands write and read program, flash chunk commands flash; both start empty
  // and grow as chunks arrive.
  std::vector<uint8_t> program, flash;
  // Called after the normal answer is built, with the request's 0-based index in the whole
  // transfer, so a test can edit or replace the Event in place.
  std::function<void(int n, const TransferRequest& r, Event& e)> tamper;

  // Builds the answer a well-behaved device gives for the request's command, then lets tamper
  // change it; a command not listed gets cmdUnknownCommand.
  Event answer(int n, const TransferRequest& r) {
    Event e;
    const uint8_t* p = r.payload.data();
    switch (r.command) {
      // The configuration reply is TFullDeviceConfig::Size zero bytes.
      case cmdReadConfig: e.code = cmdReadConfig; e.payload.assign(TFullDeviceConfig::Size, 0); break;
      case cmdStartUploader: e.code = cmdStartUploaderReply; break;
      // Resetting the archives empties flash, so afterwards flash holds only what later chunks
      // write.
      case cmdResetArchives: e.code = cmdResetArchivesReply; flash.clear(); break;
      case cmdWriteFirmwareChunk: e = write(program, p, cmdWriteFirmwareChunkReply); break;
      case cmdWriteFlashChunk: e = write(flash, p, cmdWriteFlashChunkReply); break;
      // Read requests carry just the offset, little-endian, in their first four bytes; read
      // chooses the size.
      case cmdReadFirmwareChunk: e = read(program, readLe32(p), cmdReadFirmwareChunkReply); break;
      case cmdReadFlashChunk: e = read(flash, readLe32(p), cmdReadFlashChunkReply); break;
      case cmdFirmwareSize: e.code = cmdFirmwareSizeReply; break;
      case cmdRestartDevice: e.code = cmdRestartDeviceReply; break;
      case cmdFlashUploadDone: e.code = cmdFlashUploadDoneReply; break;
      default: e.code = cmdUnknownCommand;
    }
    if (tamper) tamper(n, r, e);
    return e;
  }

 private:
  // Takes a chunk laid out as offset (LE32), size (LE32) and size data bytes, stores it and
  // answers with offset + size, the offset expected next: 500 bytes at 500 answer 1000.
  static Event write(std::vector<uint8_t>& mem, const uint8_t* p, uint16_t code) {
    const uint32_t off = readLe32(p), size = readLe32(p + 4);
    // Any gap before the offset is filled with 0xFF.
    if (mem.size() < off + size) mem.resize(off + size, 0xFF);
    std::copy(p + 8, p + 8 + size, mem.begin() + off);
    Event e;
    e.code = code;
    e.payload.resize(4);
    writeLe32(e.payload.data(), off + size);
    return e;
  }
  // Answers a read-back with a record of offset (LE32), size (LE32) and the bytes: at most 500,
  // fewer at the end, none past it. With 1001 bytes stored, offset 1000 gives size 1 and offset
  // 1001 size 0.
  static Event read(const std::vector<uint8_t>& mem, uint32_t off, uint16_t code) {
    const std::size_t size = off < mem.size() ? std::min<std::size_t>(500, mem.size() - off) : 0;
    Event e;
    e.code = code;
    e.payload.assign(8 + size, 0);
    writeLe32(e.payload.data(), off);
    writeLe32(e.payload.data() + 4, uint32_t(size));
    std::copy(mem.begin() + off, mem.begin() + off + size, e.payload.begin() + 8);
    return e;
  }
};

// What one Drive run leaves: every request sent, whether the engine ended with Done, and the
// reason text of its last step.
struct Trace {
  std::vector<TransferRequest> sent;
  bool done = false;
  std::string reason;
  // The command of each sent request in order, the form the expected lists take.
  std::vector<uint16_t> codes() const {
    std::vector<uint16_t> c;
    for (const auto& r : sent) c.push_back(r.command);
    return c;
  }
};

// Runs the engine against the device until it ends (or 10000 requests).
Trace Drive(FirmwareTransfer& e, FakeDevice& d) {
  Trace run;
  // start gives the first step; each answer then yields the next, until a step is no longer a
  // send.
  TransferStep s = e.start();
  // n is the request index handed to tamper; the 10000 cap ends the loop should the engine keep
  // sending.
  for (int n = 0; s.isSend() && n < 10000; ++n) {
    run.sent.push_back(s.request);
    const Event ev = d.answer(n, s.request);
    switch (ev.kind) {
      case Event::Reply: s = e.onReply(ev.code, ev.payload.data(), ev.payload.size()); break;
      case Event::Timeout: s = e.onTimeout(); break;
      case Event::Lost: s = e.onLinkLost(); break;
    }
    // A reply the engine passes over: the device's next word is a time-out.
    while (s.kind == TransferStep::Kind::Wait) s = e.onTimeout();
  }
  // Done is the only success; a Failed step leaves done false with its message in reason.
  run.done = s.kind == TransferStep::Kind::Done;
  run.reason = s.reason;
  return run;
}

// Repeat and Cat build expected code lists: Cat({{1, 2}, Repeat(3, 2)}) is 1, 2, 3, 3.
std::vector<uint16_t> Repeat(uint16_t code, int n) { return std::vector<uint16_t>(std::size_t(n), code); }
std::vector<uint16_t> Cat(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(FirmwareTransfer, EachPlanSendsItsRequestsInOrder) {
  struct Case {
    const char* name;
    FirmwarePlan plan;
    std::vector<uint16_t> codes;
  };
  // A 1001-byte image makes three chunks (500, 500, 1) and, with compare, three read-backs. The
  // flash plans send 0x080B per chunk and 0x080D per read-back; over USB the erase 0x050F comes
  // before the chunks, over TCP there is none.
  const std::vector<Case> cases = {
      {"direct upload with compare", DirectUploadPlan(true),
       Cat({{0x0800, 0x0506}, Repeat(0x1009, 3), Repeat(0x0500, 3), {0x0504, 0x0502}})},
      {"direct upload", DirectUploadPlan(false), Cat({{0x0800, 0x0506}, Repeat(0x1009, 3), {0x0504, 0x0502}})},
      {"upload to flash over USB", FlashUploadPlan(true, false), Cat({{0x0800, 0x050F}, Repeat(0x080B, 3), {0x080F, 0x0506}})},
      {"upload to flash over TCP with compare", FlashUploadPlan(false, true),
       Cat({{0x0800}, Repeat(0x080B, 3), Repeat(0x080D, 3), {0x080F, 0x0506}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice dev;
    FirmwareTransfer e(Image(1001), c.plan);
    const Trace run = Drive(e, dev);
    EXPECT_TRUE(run.done) << run.reason;
    EXPECT_EQ(run.codes(), c.codes);
    EXPECT_EQ(e.outcome(), "Device updating, pease wait some time");
    // Progress reaches the full byte count at the end.
    EXPECT_EQ(e.progress().bytesDone, e.progress().bytesTotal);
    // The plan's third step tells which memory the image went to: WriteProgram means program
    // memory, anything else flash.
    const auto& written = c.plan.steps[2] == FirmwareStep::WriteProgram ? dev.program : dev.flash;
    EXPECT_EQ(written, Image(1001));
  }
}

TEST(FirmwareTransfer, WireValues) {
  FakeDevice dev;
  FirmwareTransfer e(Image(1001), FlashUploadPlan(true, false));
  const Trace run = Drive(e, dev);
  ASSERT_TRUE(run.done);
  // The last chunk: offset 1000, size 1, the one byte.
  const auto& last = run.sent[4];
  EXPECT_EQ(last.command, 0x080B);
  // 1000 is 0x03E8, sent low byte first.
  EXPECT_EQ(last.payload, (std::vector<uint8_t>{0xE8, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, Image(1001)[1000]}));
  // The first chunk: an 8-byte head and 500 data bytes.
  EXPECT_EQ(run.sent[2].payload.size(), 508u);
  // Length 1001 and the image's CRC-16, little-endian.
  const uint16_t crc = Crc16(Image(1001).data(), 1001);
  // 1001 is 0x03E9; the CRC follows, low byte then high.
  EXPECT_EQ(run.sent[5].payload, (std::vector<uint8_t>{0xE9, 0x03, 0x00, 0x00, uint8_t(crc), uint8_t(crc >> 8)}));
  // The erase may take its time.
  EXPECT_EQ(run.sent[1].timeoutMs, 120000);

  FakeDevice dev2;
  // With 1000 bytes the direct plan sends 0x0800, 0x0506, two 0x1009, two 0x0500, 0x0504 and
  // 0x0502, so sent[5] is the second read-back and sent[6] the 0x0504.
  FirmwareTransfer direct(Image(1000), DirectUploadPlan(true));
  const Trace d = Drive(direct, dev2);
  ASSERT_TRUE(d.done);
  EXPECT_EQ(d.sent[5].payload, (std::vector<uint8_t>{0xF4, 0x01, 0x00, 0x00}));  // read back from 500
  EXPECT_EQ(d.sent[6].payload, (std::vector<uint8_t>{0xE8, 0x03, 0x00, 0x00}));  // 0x0504 with 1000
}

// Whatever the device gets wrong ends the transfer there, naming the offset,
// and the closing command is never sent.
// The chunks on the wire: 500 bytes at a time, the last holding the rest;
// the read-back asks at the same offsets.
TEST(FirmwareTransfer, ImagesTravelInChunksOfFiveHundredBytes) {
  using Spans = std::vector<std::pair<uint32_t, uint32_t>>;
  // Lengths on both sides of the 500-byte boundary: an exact multiple of 500 makes no empty last
  // chunk.
  struct Row {
    std::size_t length;
    Spans chunks;
  };
  const Row rows[] = {{1, {{0, 1}}},
                      {500, {{0, 500}}},
                      {501, {{0, 500}, {500, 1}}},
                      {1000, {{0, 500}, {500, 500}}},
                      {1001, {{0, 500}, {500, 500}, {1000, 1}}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    FakeDevice dev;
    // The TCP plan with compare, so each run both writes and reads back.
    FirmwareTransfer e(Image(row.length), FlashUploadPlan(false, true));
    const Trace run = Drive(e, dev);
    ASSERT_TRUE(run.done) << run.reason;
    Spans written;
    std::vector<uint32_t> read, expectRead;
    for (const TransferRequest& r : run.sent) {
      if (r.command == cmdWriteFlashChunk) {
        written.push_back({readLe32(r.payload.data()), readLe32(r.payload.data() + 4)});
        // A chunk's payload is its head and exactly its data, with nothing padded.
        EXPECT_EQ(r.payload.size(), 8 + readLe32(r.payload.data() + 4));
      }
      if (r.command == cmdReadFlashChunk) read.push_back(readLe32(r.payload.data()));
    }
    // The read-back asks for the offsets the chunks were written at.
    for (const auto& c : row.chunks) expectRead.push_back(c.first);
    EXPECT_EQ(written, row.chunks);
    EXPECT_EQ(read, expectRead);
    EXPECT_EQ(dev.flash, Image(row.length));
  }
}

TEST(FirmwareTransfer, TheDevicesNumbersAreChecked) {
  using Tamper = std::function<void(int, const TransferRequest&, Event&)>;
  struct Case {
    const char* name;
    Tamper tamper;
    const char* reason;
  };
  // Makes a tamper that acts only on requests with the given command whose payload starts with the
  // given offset, so one chunk or one read-back is spoiled.
  auto at = [](uint16_t code, uint32_t offset, std::function<void(Event&)> f) -> Tamper {
    return [=](int, const TransferRequest& r, Event& e) {
      if (r.command == code && readLe32(r.payload.data()) == offset) f(e);
    };
  };
  // Worked numbers: the chunk at 500 must be answered with 1000 and the one at 0 with 500; the
  // read-back at 1000 may hold 1 to 500 bytes; record byte 8 + 277 at offset 500 is image offset
  // 777 (0x309). A time-out on each copy of chunk 500 ends after two sends.
  const std::vector<Case> cases = {
      {"next offset too far", at(0x080B, 500, [](Event& e) { writeLe32(e.payload.data(), 1001); }),
       "After the chunk at offset 500 (0x0001F4) the device asked for offset 1001 (1000 expected)"},
      {"next offset behind", at(0x080B, 0, [](Event& e) { writeLe32(e.payload.data(), 0); }),
       "After the chunk at offset 0 (0x000000) the device asked for offset 0 (500 expected)"},
      {"answer without an offset", at(0x080B, 500, [](Event& e) { e.payload.resize(2); }),
       "The device's answer to the chunk at offset 500 (0x0001F4) is too short"},
      {"record of another offset", at(0x080D, 500, [](Event& e) { writeLe32(e.payload.data(), 0); }),
       "The device sent the bytes at offset 0 when offset 500 (0x0001F4) was asked for."},
      {"record of the wrong size", at(0x080D, 500, [](Event& e) { writeLe32(e.payload.data() + 4, 499); }),
       "The device sent 499 bytes at offset 500 (0x0001F4) (500 expected)."},
      {"last record larger than a chunk", at(0x080D, 1000, [](Event& e) { writeLe32(e.payload.data() + 4, 501); }),
       "The device sent 501 bytes at offset 1000 (0x0003E8) (1 to 500 expected)."},
      {"record cut short", at(0x080D, 500, [](Event& e) { e.payload.resize(8 + 499); }),
       "The device's read-back record at offset 500 (0x0001F4) is cut short (499 of 500 bytes)."},
      {"record without its head", at(0x080D, 0, [](Event& e) { e.payload.resize(6); }),
       "read-back record at offset 0 (0x000000) is too short"},
      {"a difference", at(0x080D, 500, [](Event& e) { e.payload[8 + 277] ^= 1; }),
       "differs from the image at offset 777 (0x000309)"},
      {"error reply to a chunk", at(0x080B, 500, [](Event& e) { e = Event{Event::Reply, cmdWriteFileError, {}}; }),
       "The device answered \"Error write file\" to the chunk at offset 500 (0x0001F4) of the upload to flash."},
      {"bad CRC", [](int, const TransferRequest& r, Event& e) { if (r.command == 0x080F) e = Event{Event::Reply, cmdBadCrc, {}}; },
       "The device answered \"Bad CRC\" to the end (image length and CRC) of the upload to flash."},
      {"link lost while writing", at(0x080B, 500, [](Event& e) { e = Event{Event::Lost, 0, {}}; }),
       "The connection to the device was lost during the chunk at offset 500 (0x0001F4) of the upload to flash."},
      {"no answer to a chunk", at(0x080B, 500, [](Event& e) { e = Event{Event::Timeout, 0, {}}; }),
       "No answer from the device to the chunk at offset 500 (0x0001F4) of the upload to flash (asked 2 times)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice dev;
    dev.tamper = c.tamper;
    // The same 1001-byte TCP plan with compare, so every case has chunks and read-backs to spoil.
    FirmwareTransfer e(Image(1001), FlashUploadPlan(false, true));
    const Trace run = Drive(e, dev);
    EXPECT_FALSE(run.done);
    // The reason need only contain the expected text.
    EXPECT_NE(run.reason.find(c.reason), std::string::npos) << run.reason;
    const auto codes = run.codes();
    // Only the bad CRC case is answered at 0x080F, so only there has the end been sent.
    if (std::string(c.name) != "bad CRC") {
      EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x080F), 0);
    }
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x0506), 0);
    EXPECT_FALSE(e.succeeded());
    // Once failed, any further reply, even a success code, still gives Failed.
    EXPECT_EQ(e.onReply(cmdFlashUploadDoneReply, nullptr, 0).kind, TransferStep::Kind::Failed);  // ended stays ended
  }
}

// The read-back commands carry no length, so a device may answer a whole
// 500-byte record at the last offset: only the bytes of the image count,
// and the end comes when offset + size reaches the image length.
TEST(FirmwareTransfer, AFullLastReadBackRecordIsTaken) {
  // Program memory is taken through the direct plan with compare, flash through the TCP plan with
  // compare.
  for (const bool flash : {false, true}) {
    SCOPED_TRACE(flash ? "flash" : "program memory");
    FakeDevice dev;
    const uint16_t readReply = flash ? cmdReadFlashChunkReply : cmdReadFirmwareChunkReply;
    // For the read-back at offset 1000, where one image byte is left, answer a full 500-byte
    // record padded with 0xA5.
    dev.tamper = [&](int, const TransferRequest& r, Event& e) {
      if (e.code != readReply || readLe32(r.payload.data()) != 1000) return;
      writeLe32(e.payload.data() + 4, 500);
      e.payload.resize(8 + 500, 0xA5);  // past the image: whatever the memory holds
    };
    FirmwareTransfer e(Image(1001), flash ? FlashUploadPlan(false, true) : DirectUploadPlan(true));
    const Trace run = Drive(e, dev);
    EXPECT_TRUE(run.done) << run.reason;
    const auto codes = run.codes();
    // The end command is sent exactly once, just as with an exact last record.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), flash ? cmdFlashUploadDone : cmdFirmwareSize), 1);

    // A difference inside the image is still found in such a record.
    dev.tamper = [&](int, const TransferRequest& r, Event& ev) {
      if (ev.code != readReply || readLe32(r.payload.data()) != 1000) return;
      writeLe32(ev.payload.data() + 4, 500);
      ev.payload.resize(8 + 500, 0xA5);
      ev.payload[8] ^= 1;
    };
    // The same device is reused; the new run writes the image over what the first left.
    FirmwareTransfer again(Image(1001), flash ? FlashUploadPlan(false, true) : DirectUploadPlan(true));
    const Trace bad = Drive(again, dev);
    EXPECT_FALSE(bad.done);
    EXPECT_NE(bad.reason.find("differs from the image at offset 1000"), std::string::npos) << bad.reason;
  }
}

TEST(FirmwareTransfer, ALateAnswerToARepeatedChunkIsPassedOver) {
  // The answer to chunk 0 is late: the chunk goes again, both answers come,
  // the second while chunk 500 is out.
  FakeDevice dev;
  // Holds the first answer to chunk 0, withheld and handed over later.
  Event late;
  int repeats = 0;
  // The TCP plan without compare sends 0x0800 at n = 0, so n == 1 is the first send of chunk 0;
  // any later send of chunk 0 counts as a repeat.
  dev.tamper = [&](int n, const TransferRequest& r, Event& e) {
    if (r.command != 0x080B) return;
    if (n == 1) {  // first copy of chunk 0: its answer comes late
      late = e;
      e = Event{Event::Timeout, 0, {}};
    } else if (readLe32(r.payload.data()) == 0) {
      ++repeats;
    }
  };
  FirmwareTransfer e(Image(1001), FlashUploadPlan(false, false));
  TransferStep s = e.start();
  std::vector<uint16_t> codes;
  bool lateGiven = false;
  // A loop of its own instead of Drive, since the late answer must reach the engine between a send
  // and that send's own answer.
  for (int n = 0; s.isSend() && n < 100; ++n) {
    codes.push_back(s.request.command);
    const Event ev = dev.answer(n, s.request);
    // A time-out makes the engine send chunk 0 again.
    if (ev.kind == Event::Timeout) {
      s = e.onTimeout();
      continue;
    }
    // While chunk 500 is out, the withheld answer for chunk 0 (next offset 500) comes first and
    // must give Wait rather than end the transfer.
    if (s.request.command == 0x080B && readLe32(s.request.payload.data()) == 500 && !lateGiven) {
      lateGiven = true;
      EXPECT_EQ(e.onReply(late.code, late.payload.data(), late.payload.size()).kind, TransferStep::Kind::Wait);
    }
    s = e.onReply(ev.code, ev.payload.data(), ev.payload.size());
  }
  EXPECT_TRUE(lateGiven);
  // Chunk 0 went exactly twice in all.
  EXPECT_EQ(repeats, 1);
  EXPECT_EQ(s.kind, TransferStep::Kind::Done) << s.reason;
  EXPECT_EQ(dev.flash, Image(1001));
}

TEST(FirmwareTransfer, TheDeviceGoingAwayAfterTakingTheImageIsTheEnd) {
  struct Case {
    const char* name;
    FirmwarePlan plan;
    uint16_t after;  // request answered by the link going, or by silence
    Event::Kind kind;
  };
  // Each case drops or silences the answer to the command that follows the image: 0x0506 on the
  // flash plans, 0x0502 on the direct plan.
  const Case cases[] = {
      {"TCP closes after 0x0810", FlashUploadPlan(false, false), 0x0506, Event::Lost},
      {"no 0x0508 after 0x0810", FlashUploadPlan(true, false), 0x0506, Event::Timeout},
      {"USB goes after 0x0505", DirectUploadPlan(false), 0x0502, Event::Lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice dev;
    int uploaderStarts = 0;
    dev.tamper = [&](int, const TransferRequest& r, Event& e) {
      // The direct plan also sends 0x0506 at its start; that first answer is left alone.
      if (r.command == 0x0506 && ++uploaderStarts == 1 && c.after == 0x0502) return;  // the direct upload's own start
      if (r.command == c.after) e = Event{c.kind, 0, {}};
    };
    // 600 bytes: chunks of 500 and 100.
    FirmwareTransfer e(Image(600), c.plan);
    const Trace run = Drive(e, dev);
    EXPECT_TRUE(run.done) << run.reason;
    EXPECT_EQ(e.outcome(), "Device updating, pease wait some time");
  }
  // Before the image is taken, the link going is a failure.
  FakeDevice dev;
  // 0x050F is the erase in the USB flash plan, before any chunk, so losing the link there is a
  // failure.
  dev.tamper = [](int, const TransferRequest& r, Event& e) {
    if (r.command == 0x050F) e = Event{Event::Lost, 0, {}};
  };
  FirmwareTransfer e(Image(600), FlashUploadPlan(true, false));
  const Trace run = Drive(e, dev);
  EXPECT_FALSE(run.done);
  EXPECT_EQ(run.reason, "The connection to the device was lost during the erase of the data flash of the upload to flash.");
}

TEST(FirmwareTransfer, ACompareAloneReportsAndChangesNothing) {
  FakeDevice dev;
  // Flash already holds the image: the compare-only plan reads it back in three records and sends
  // nothing else.
  dev.flash = Image(1001);
  FirmwareTransfer same(Image(1001), CompareFlashPlan());
  Trace run = Drive(same, dev);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.codes(), Repeat(0x080D, 3));
  EXPECT_EQ(same.outcome(), "identical");
  EXPECT_EQ(same.cancelNote(), "Nothing was changed on the device.");

  dev.program = Image(1001);
  // Offset 777 lies in the second record (500 to 999), so the compare stops after two reads; 777
  // is 0x309.
  dev.program[777] ^= 0xFF;
  FirmwareTransfer differs(Image(1001), CompareProgramPlan());
  run = Drive(differs, dev);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.codes(), Repeat(0x0500, 2));  // stops at the first difference
  EXPECT_EQ(differs.difference(), 777u);
  EXPECT_EQ(differs.outcome(), "differs at offset 777 (0x000309)");
}

TEST(FirmwareTransfer, NothingIsSentWithoutAnImageOrABackup) {
  FakeDevice dev;
  // An empty image ends at start with a reason and no request.
  FirmwareTransfer empty({}, FlashUploadPlan(true, true));
  Trace run = Drive(empty, dev);
  EXPECT_TRUE(run.sent.empty());
  EXPECT_EQ(run.reason, "No firmware image is loaded; nothing was sent.");

  // The third argument checks the device configuration before anything is written; returning false
  // with why set ends the run after the configuration request, and the engine adds that nothing
  // was sent.
  FirmwareTransfer refused(Image(100), FlashUploadPlan(true, true), [](const TFullDeviceConfig&, std::string& why) {
    why = "The backup could not be written.";
    return false;
  });
  run = Drive(refused, dev);
  EXPECT_EQ(run.codes(), std::vector<uint16_t>{0x0800});
  EXPECT_EQ(run.reason, "The backup could not be written. Nothing was sent to the device.");
}

TEST(FirmwareTransfer, CancelSaysWhatIsLeftOnTheDevice) {
  FakeDevice dev;
  FirmwareTransfer e(Image(1001), FlashUploadPlan(true, false));
  TransferStep s = e.start();
  // Before any answer nothing has been changed.
  EXPECT_EQ(e.cancelNote(), "Nothing was changed on the device.");
  for (int n = 0; n < 3; ++n) {  // configuration, erase, first chunk
    const Event ev = dev.answer(n, s.request);
    s = e.onReply(ev.code, ev.payload.data(), ev.payload.size());
  }
  EXPECT_EQ(e.stepCaption(), "Upload firmware to flash ...");
  // One 500-byte chunk answered so far.
  EXPECT_EQ(e.stepBytesDone(), 500u);
  EXPECT_NE(e.cancelNote().find("erased, with the archives"), std::string::npos);
  // abort ends with the reason it is given.
  EXPECT_EQ(e.abort("Cancelled.").reason, "Cancelled.");
  // An answer arriving after abort gives Failed.
  const Event late = dev.answer(3, s.request);
  EXPECT_EQ(e.onReply(late.code, late.payload.data(), late.payload.size()).kind, TransferStep::Kind::Failed);
}

TEST(RemainingTime, ScalesElapsedTimeByTheBytesLeft) {
  // update takes bytes done, bytes total and elapsed milliseconds.
  RemainingTime t;
  t.update(0, 1000, 0);  // erasing: no bytes yet
  t.update(100, 1000, 5000);
  // A single point with bytes gives no rate yet, so no text.
  EXPECT_EQ(t.text(), "");  // the clock runs from the first byte
  t.update(300, 1000, 7000);  // 200 bytes in 2 s: 700 left take 7 s
  EXPECT_EQ(t.seconds(), 7);
  EXPECT_EQ(t.text(), "7 s left");
  // 210 bytes in 2.1 s since the first byte, 99690 left: 996.9 s, shown as 997 s, i.e. 16 min 37
  // s.
  t.update(310, 100000, 7100);
  EXPECT_EQ(t.text(), "16 min 37 s left");
}
