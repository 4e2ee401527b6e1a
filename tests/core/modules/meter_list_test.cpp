/*
 * Checks the meter list: building it in the short form (up to 380 meters, 1904 bytes) or the long
 * form (up to 470 meters, 2354 bytes), recognising the form by its CRC, turning table rows and CSV
 * text into meters, and the read, write and clear transfers that move the list in chunks of up to
 * 500 bytes. A transfer is driven step by step: start() gives the first request, and each reply
 * passed to onReply gives the next request or the end. ReadAll and RunScript play the device's
 * side. Chunk heads are 10 bytes: slot (2), offset (4) and size (4), lowest byte first.
 */
#include "core/modules/meter_list.h"

#include <gtest/gtest.h>

#include "core/link/frame.h"
#include "core/modules/meter_list_transfer.h"
#include "support/transfer_script.h"

using namespace tarn;
using test::Lost;
using test::Reply;
using test::RunScript;
using test::Timeout;

namespace {

std::vector<MeterEntry> Meters(std::size_t n) {
  std::vector<MeterEntry> m;
  // IDs step by 7 from 70000000 and MBus Nb cycles through 0 to 250, so neighbouring entries
  // always differ.
  for (std::size_t i = 0; i < n; ++i) m.push_back(MeterEntry{uint32_t(70000000 + i * 7), uint8_t(i % 251)});
  return m;
}

TMBusDeviceList Sealed(std::size_t meters, MeterListForm form) {
  std::string why;
  auto l = BuildMeterList(Meters(meters), form, why);
  EXPECT_TRUE(l) << why;
  return l ? *l : TMBusDeviceList{};
}

// What the device answers to a read request: the head asked for and that many
// bytes of the list.
std::vector<uint8_t> ReadAnswer(const TMBusDeviceList& l, uint16_t slot, uint32_t offset, uint32_t size) {
  // The answer is the 10-byte head followed by size bytes of the list, starting at offset.
  return MeterChunkPayload(MeterListChunk{slot, offset, size}, l.data() + offset);
}

// Answers every read request of a script from the list until the engine ends.
test::Outcome ReadAll(MeterListReadTransfer& t, const TMBusDeviceList& l, int maxAnswers = 40) {
  test::Outcome o;
  auto step = t.start();
  // maxAnswers bounds the loop, so an engine that never ends fails the test instead of hanging.
  while (step.isSend() && maxAnswers-- > 0) {
    o.sent.push_back(step.request.command);
    o.payloads.push_back(step.request.payload);
    MeterListChunk h;
    // The answer mirrors the request's own head, as a correct device would.
    EXPECT_TRUE(ReadMeterChunkHead(step.request.payload.data(), step.request.payload.size(), h));
    const auto a = ReadAnswer(l, h.module, h.offset, h.size);
    step = t.onReply(0x2007, a.data(), a.size());
  }
  o.done = step.kind == TransferStep::Kind::Done;
  o.reason = step.reason;
  return o;
}

std::vector<uint32_t> Offsets(const test::Outcome& o) {
  std::vector<uint32_t> out;
  for (const auto& p : o.payloads) {
    MeterListChunk h;
    if (ReadMeterChunkHead(p.data(), p.size(), h)) out.push_back(h.offset);
  }
  return out;
}

}  // namespace

TEST(MeterList, FormsSealOnlyTheirOwnCrc) {
  const TMBusDeviceList s = Sealed(3, MeterListForm::Short);
  EXPECT_EQ(MatchingMeterListForm(s), MeterListForm::Short);
  // Entry 0 at byte 2: MBus Nb then the ID, little-endian.
  EXPECT_EQ(s.bytes[0], 3);
  EXPECT_EQ(s.bytes[2], 0);
  // Entries are 5 bytes each from byte 2: the MBus Nb, then the 4-byte ID. So 380 entries end at
  // byte 1902, where the short CRC starts.
  EXPECT_EQ(s.bytes[3], 0x80);  // 70000000 = 0x042C1D80
  EXPECT_EQ(s.bytes[6], 0x04);
  EXPECT_EQ(s.get(TMBusDeviceList::CRC), Crc16(s.data(), 1902));
  EXPECT_EQ(s.get(TMBusDeviceList::CRC_X46), 0);

  // A full long list keeps entry 380 where the short CRC would be.
  const TMBusDeviceList l = Sealed(470, MeterListForm::Long);
  EXPECT_EQ(MatchingMeterListForm(l), MeterListForm::Long);
  const auto back = MeterEntries(l, MeterListForm::Long);
  ASSERT_EQ(back.size(), 470u);
  EXPECT_EQ(back, Meters(470));
}

TEST(MeterList, RefusesWhatDoesNotFitNamingTheRow) {
  std::string why;
  // 381 meters overflow only the short form, and the reason counts rows from 1.
  EXPECT_FALSE(BuildMeterList(Meters(381), MeterListForm::Short, why));
  EXPECT_NE(why.find("Row 381"), std::string::npos) << why;
  EXPECT_TRUE(BuildMeterList(Meters(381), MeterListForm::Long, why));
  EXPECT_FALSE(BuildMeterList(Meters(471), MeterListForm::Long, why));
  EXPECT_NE(why.find("Row 471"), std::string::npos) << why;

  struct Case {
    MeterRowText row;
    const char* problem;  // empty: accepted
  } cases[] = {
      {{"1", "4294967295", "255"}, ""},
      {{"1", "4294967296", "1"}, "above 4294967295"},
      {{"1", "99999999999999999999999", "1"}, "not a number"},
      {{"1", "12", "256"}, "above 255"},
      {{"1", "", "1"}, "not a number"},
      {{"1", "12", "-1"}, "not a number"},
      {{"1", "1e3", "1"}, "not a number"},
  };
  for (const Case& c : cases) {
    // The bad row is the second of two, so every refusal must name Row 2. An empty problem text
    // marks the accepted case, which stores the largest ID and MBus Nb unchanged.
    const auto m = MetersFromRows({{"1", "5", "5"}, c.row}, MeterListForm::Long, why);
    if (*c.problem == 0) {
      ASSERT_TRUE(m) << why;
      EXPECT_EQ((*m)[1], (MeterEntry{4294967295u, 255}));
    } else {
      EXPECT_FALSE(m) << c.row.deviceId;
      EXPECT_NE(why.find("Row 2"), std::string::npos) << why;
      EXPECT_NE(why.find(c.problem), std::string::npos) << why;
    }
  }
}

TEST(MeterList, DamagedCountStopsAtTheCapacity) {
  TMBusDeviceList l;
  l.set(TMBusDeviceList::Count, 0xFFFF);
  bool damaged = false;
  // A count of 0xFFFF stops reading at the form's capacity, 380 or 470, and flags the list as
  // damaged.
  EXPECT_EQ(MeterEntries(l, MeterListForm::Short, &damaged).size(), 380u);
  EXPECT_TRUE(damaged);
  EXPECT_EQ(MeterEntries(l, MeterListForm::Long, &damaged).size(), 470u);
}

TEST(MeterListCsv, ExportQuotesAndImportSplits) {
  // Fields that hold a semicolon or a quote are quoted, inner quotes are doubled, and every line
  // ends in CRLF.
  EXPECT_EQ(MeterListCsv({{"1", "123", "4"}, {"2", "a;b", "x \"y\""}}),
            "1;123;4\r\n2;\"a;b\";\"x \"\"y\"\"\"\r\n");

  struct Case {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {
      {"1;2;3", {"1", "2", "3"}},
      {"1 2 3", {"1", "2", "3"}},
      {"  1 ; 2;3  ", {"1", "2", "3"}},
      {"1;;3", {"1", "", "3"}},
      {"\"a;b\";\"x \"\"y\"\"\";3", {"a;b", "x \"y\"", "3"}},
      {"1;2;", {"1", "2", ""}},
      {"", {}},
  };
  // A line splits on semicolons or spaces, and blanks around fields are trimmed. Two semicolons in
  // a row keep an empty field, a trailing semicolon adds one, and an empty line has no fields.
  for (const Case& c : cases) EXPECT_EQ(SplitMeterCsvLine(c.line), c.fields) << c.line;
}

TEST(MeterListCsv, ImportNamesTheBadLineAndTakesNothing) {
  std::string why;
  // A file may start with the three bytes given here and may mix LF and CRLF line endings; quoted
  // fields lose their quotes.
  const auto ok = ReadMeterListCsv("\xEF\xBB\xBF" "1;11;1\r\n2 22 2\n\"3\";\"33\";\"3\"\r\n", 470, why);
  ASSERT_TRUE(ok) << why;
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[1].deviceId, "22");
  EXPECT_EQ((*ok)[2].mbusNb, "3");
  // Editors often leave empty lines at the end of a file: they hold no meter.
  for (const char* tail : {"\r\n", "\n\n", "\r\n \t\r\n"}) {
    // Blank or whitespace-only lines after the last meter are ignored. A blank line between meters
    // is refused below as a line without three fields.
    const auto t = ReadMeterListCsv(std::string("1;11;1\r\n2;22;2") + "\r\n" + tail, 470, why);
    ASSERT_TRUE(t) << why;
    EXPECT_EQ(t->size(), 2u);
  }

  struct Case {
    const char* text;
    std::size_t maxRows;
    const char* expect;
  } cases[] = {
      {"1;11;1\n2;22\n", 470, "Line 2: three fields"},
      {"1;11;1\n2;x;2\n", 470, "Line 2: the Device ID \"x\" is not a number"},
      {"1;11;1\n\n3;33;3\n", 470, "Line 2: three fields"},
      {"1;4294967296;1\n", 470, "Line 1: the Device ID 4294967296 is above"},
      {"1;1;300\n", 470, "Line 1: the MBus Nb 300 is above 255"},
      {"1;1;1\n2;2;2\n3;3;3\n", 2, "Line 3: the meter list holds at most 2 meters"},
      // A byte that is not a digit inside a number refuses its line.
      {"1;12\x01""3;7\n", 470, "Line 1: the Device ID \"12"},
      {"1;11;1\x7F\n", 470, "Line 1: the MBus Nb \"1"},
      {"1\x0B;11;1\n", 470, "Line 1: the Nb \"1"},
      // A file with no meter would empty the device's list.
      {"", 470, "holds no meter"},
      {"\xEF\xBB\xBF", 470, "holds no meter"},
  };
  // A NUL once split "123<NUL>45" into two fields and stored another meter.
  const std::string nul("1;123\0" "45;7;8\n", 13);
  EXPECT_FALSE(ReadMeterListCsv(nul, 470, why));
  EXPECT_NE(why.find("Line 1: the Device ID \"123"), std::string::npos) << why;
  for (const Case& c : cases) {
    // Each refusal names its line, counted from 1, and no meters are returned.
    EXPECT_FALSE(ReadMeterListCsv(c.text, c.maxRows, why)) << c.text;
    EXPECT_NE(why.find(c.expect), std::string::npos) << why;
  }
  // Export then import gives the rows back.
  std::vector<MeterRowText> rows{{"1", "4000000000", "250"}, {"2", "0", "0"}};
  const auto back = ReadMeterListCsv(MeterListCsv(rows), 470, why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ((*back)[0].deviceId, "4000000000");
  EXPECT_EQ((*back)[1].mbusNb, "0");
}

// --- transfers ------------------------------------------------------------------

TEST(MeterListReadTransfer, ShortFormEndsAfterFourChunks) {
  // The argument is the slot, which is why the first payload below starts with 02 00.
  MeterListReadTransfer t(2);
  const TMBusDeviceList l = Sealed(12, MeterListForm::Short);
  const auto o = ReadAll(t, l);
  ASSERT_TRUE(o.done) << o.reason;
  // A short-form list ends the transfer after its fourth chunk, with no request for offset 2000.
  EXPECT_EQ(Offsets(o), (std::vector<uint32_t>{0, 500, 1000, 1500}));
  EXPECT_EQ(t.form(), MeterListForm::Short);
  EXPECT_EQ(MeterEntries(t.list(), t.form()), Meters(12));
  // The first request on the wire: slot 2, offset 0, size 500.
  EXPECT_EQ(o.payloads[0], (std::vector<uint8_t>{0x02, 0, 0, 0, 0, 0, 0xF4, 0x01, 0, 0}));
}

TEST(MeterListReadTransfer, LongFormTakesFiveChunksLastOf354) {
  // 0, 381 and 470 meters cover an empty long list, one just past the short capacity and a full
  // one. Every one of them needs the fifth chunk, whose size is 2354 - 2000 = 354.
  for (std::size_t meters : {std::size_t(0), std::size_t(381), std::size_t(470)}) {
    MeterListReadTransfer t(0);
    const auto o = ReadAll(t, Sealed(meters, MeterListForm::Long));
    ASSERT_TRUE(o.done) << o.reason;
    EXPECT_EQ(Offsets(o), (std::vector<uint32_t>{0, 500, 1000, 1500, 2000}));
    EXPECT_EQ(o.payloads.back(), (std::vector<uint8_t>{0, 0, 0xD0, 0x07, 0, 0, 0x62, 0x01, 0, 0}));  // 2000, 354
    EXPECT_EQ(t.form(), MeterListForm::Long);
    EXPECT_EQ(MeterEntries(t.list(), t.form()).size(), meters);
  }
}

TEST(MeterListReadTransfer, ReadsAgainOnABadCrcButNotForever) {
  TMBusDeviceList bad = Sealed(5, MeterListForm::Long);
  // Flipping one byte spoils the CRC, so a whole read of five chunks has to be done again.
  bad.bytes[10] ^= 0xFF;
  // First read damaged, second good.
  {
    MeterListReadTransfer t(1);
    const TMBusDeviceList good = Sealed(5, MeterListForm::Long);
    int answers = 0;
    auto step = t.start();
    while (step.isSend()) {
      MeterListChunk h;
      ASSERT_TRUE(ReadMeterChunkHead(step.request.payload.data(), step.request.payload.size(), h));
      // The first five answers, one full read, come from the damaged list and the rest come from
      // the good one. The second read therefore succeeds: 10 answers in all and reads() equal to
      // 2.
      const auto a = ReadAnswer(answers < 5 ? bad : good, h.module, h.offset, h.size);
      ++answers;
      step = t.onReply(0x2007, a.data(), a.size());
    }
    ASSERT_TRUE(t.succeeded()) << t.failure();
    EXPECT_EQ(answers, 10);
    EXPECT_EQ(t.reads(), 2);
    EXPECT_EQ(MeterEntries(t.list(), t.form()), Meters(5));
  }
  // Never good: bounded, and no list.
  {
    MeterListReadTransfer t(1);
    const auto o = ReadAll(t, bad, 100);
    EXPECT_FALSE(o.done);
    EXPECT_NE(o.reason.find("could not be read"), std::string::npos) << o.reason;
    // Each of the kMaxReads reads sends five chunk requests before the transfer gives up, and no
    // form is kept.
    EXPECT_EQ(o.sent.size(), 5u * MeterListReadTransfer::kMaxReads);
    EXPECT_EQ(t.form(), MeterListForm::None);
  }
}

TEST(MeterListReadTransfer, RefusesAnswersThatDoNotFit) {
  const TMBusDeviceList l = Sealed(5, MeterListForm::Long);
  // Builds an answer whose head and data length can disagree; the data bytes are filled with 0xAA.
  auto answer = [&](uint16_t slot, uint32_t off, uint32_t size, std::size_t dataBytes) {
    auto p = MeterChunkPayload(MeterListChunk{slot, off, size});
    p.resize(10 + dataBytes, 0xAA);
    return p;
  };
  struct Case {
    const char* name;
    std::vector<test::LinkEvent> events;
    const char* expect;
  } cases[] = {
      {"other slot", {Reply(0x2007, answer(1, 0, 500, 500))}, "failed at byte 0: the answer is for slot 2"},
      {"other offset", {Reply(0x2007, answer(0, 8, 500, 500))}, "failed at byte 0: the answer is for byte 8"},
      {"size above 500", {Reply(0x2007, answer(0, 0, 501, 501))}, "failed at byte 0: the answer's size 501"},
      {"size beyond the data", {Reply(0x2007, answer(0, 0, 400, 399))}, "size 400"},
      {"no head", {Reply(0x2007, std::vector<uint8_t>(9))}, "no chunk head"},
      {"second chunk wrong offset",
       {Reply(0x2007, ReadAnswer(l, 0, 0, 500)), Reply(0x2007, answer(0, 2000, 400, 400))},
       "failed at byte 500: the answer is for byte 2000"},
      {"lost link", {Reply(0x2007, ReadAnswer(l, 0, 0, 500)), Lost()}, "connection to the device was lost"},
      {"silent device", {Timeout(), Timeout(), Timeout()}, "No answer"},
  };
  // Reasons give the answer's slot counted from one, so an answer for slot 1 reads as slot 2, and
  // they name the byte where the read stopped. A chunk may claim at most 500 bytes and no more
  // than it carries.
  for (const Case& c : cases) {
    MeterListReadTransfer t(0);
    const auto o = RunScript(t, c.events);
    EXPECT_TRUE(o.ended && !o.done) << c.name;
    EXPECT_NE(o.reason.find(c.expect), std::string::npos) << c.name << ": " << o.reason;
  }
  // Past the end of the list (offset + size > 2354) at the last chunk.
  MeterListReadTransfer t(0);
  std::vector<test::LinkEvent> ev;
  TMBusDeviceList junk;
  // Four chunks from a default list pass the head checks, so the transfer reaches the last chunk.
  // Its size of 355 would run to byte 2355, past the list.
  for (uint32_t off = 0; off < 2000; off += 500) ev.push_back(Reply(0x2007, ReadAnswer(junk, 0, off, 500)));
  ev.push_back(Reply(0x2007, answer(0, 2000, 355, 355)));
  const auto o = RunScript(t, ev);
  EXPECT_NE(o.reason.find("failed at byte 2000"), std::string::npos) << o.reason;
}

TEST(MeterListWriteTransfer, SendsTheFormsLengthThenStores) {
  struct Case {
    MeterListWriteTransfer::Kind kind;
    MeterListForm form;
    std::vector<uint32_t> chunks;
    uint16_t chunkCode, finish, finishReply;
  } cases[] = {
      {MeterListWriteTransfer::Kind::Write, MeterListForm::Short, {500, 500, 500, 404}, 0x2006, 0x2009, 0x200A},
      {MeterListWriteTransfer::Kind::Update, MeterListForm::Long, {500, 500, 500, 500, 354}, 0x200B, 0x200C, 0x200D},
  };
  for (const Case& c : cases) {
    // The long list gets 384 meters, more than the short form holds, and the short list gets 3.
    const TMBusDeviceList l = Sealed(381 * (c.form == MeterListForm::Long) + 3, c.form);
    MeterListWriteTransfer t(c.kind, 4, l, c.form);
    std::vector<test::LinkEvent> ev;
    uint32_t next = 0;
    for (uint32_t size : c.chunks) {
      next += size;
      // The device acknowledges each chunk with the offset it wants next: the running total 500,
      // 1000 and so on, up to the form's length.
      ev.push_back(Reply(c.chunkCode, MeterChunkPayload(MeterListChunk{4, next, 0})));
    }
    ev.push_back(Reply(c.finishReply));
    const auto o = RunScript(t, ev);
    ASSERT_TRUE(o.done) << o.reason;
    // Chunks are 500 bytes with the remainder last: 1904 = 3 * 500 + 404 and 2354 = 4 * 500 + 354.
    EXPECT_EQ(t.chunkSizes(), c.chunks);
    ASSERT_EQ(o.sent.size(), c.chunks.size() + 1);
    EXPECT_EQ(o.sent.back(), c.finish);
    // The finishing command carries only the slot, as two bytes.
    EXPECT_EQ(o.payloads.back(), (std::vector<uint8_t>{4, 0}));
    // The chunks put together are the list's bytes of the form.
    std::vector<uint8_t> sentBytes;
    for (std::size_t i = 0; i + 1 < o.payloads.size(); ++i) {
      EXPECT_EQ(o.sent[i], c.chunkCode);
      sentBytes.insert(sentBytes.end(), o.payloads[i].begin() + 10, o.payloads[i].end());
    }
    // The data follows each 10-byte head, and put together it is exactly the form's length of the
    // list.
    EXPECT_EQ(sentBytes, std::vector<uint8_t>(l.bytes.begin(), l.bytes.begin() + MeterListLength(c.form)));
  }
}

TEST(MeterListWriteTransfer, StopsWithoutStoringOnABadAnswer) {
  const TMBusDeviceList l = Sealed(3, MeterListForm::Short);
  auto head = [](uint16_t slot, uint32_t next) { return MeterChunkPayload(MeterListChunk{slot, next, 0}); };
  struct Case {
    const char* name;
    std::vector<test::LinkEvent> events;
    const char* expect;
  } cases[] = {
      {"same offset again", {Reply(0x2006, head(0, 500)), Reply(0x2006, head(0, 500))}, "failed at byte 500"},
      {"backwards", {Reply(0x2006, head(0, 0))}, "failed at byte 0: the device asks for byte 0"},
      {"beyond the list", {Reply(0x2006, head(0, 1905))}, "asks for byte 1905"},
      {"other slot", {Reply(0x2006, head(3, 500))}, "for slot 4"},
      {"lost link", {Reply(0x2006, head(0, 500)), Lost()}, "lost"},
  };
  // An acknowledgement must name the same slot and move exactly to the next chunk's offset. A
  // repeat, a step back or byte 1905 ends the write, and the finishing 0x2009 is never sent.
  for (const Case& c : cases) {
    MeterListWriteTransfer t(MeterListWriteTransfer::Kind::Write, 0, l, MeterListForm::Short);
    const auto o = RunScript(t, c.events);
    EXPECT_TRUE(o.ended && !o.done) << c.name;
    EXPECT_NE(o.reason.find(c.expect), std::string::npos) << c.name << ": " << o.reason;
    for (uint16_t code : o.sent) EXPECT_NE(code, 0x2009) << c.name;
  }
  MeterListWriteTransfer none(MeterListWriteTransfer::Kind::Write, 0, l, MeterListForm::None);
  // With no form there is nothing to send, so no request goes out and the transfer does not report
  // success.
  const auto o = RunScript(none, {});
  EXPECT_TRUE(o.sent.empty());
  EXPECT_FALSE(o.done);
}

TEST(MeterListClearTransfer, SendsTheSlot) {
  MeterListClearTransfer t(5);
  // 0x2007 does not end the clear; it is done only after 0x2008, with both replies used and one
  // request carrying the slot.
  const auto o = RunScript(t, {Reply(0x2007), Reply(0x2008)});
  EXPECT_TRUE(o.done);
  EXPECT_EQ(o.payloads, (std::vector<std::vector<uint8_t>>{{5, 0}}));
  EXPECT_EQ(o.eventsUsed, 2);
}
