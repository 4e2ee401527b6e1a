/*
 * Runs the program's meter-list transfer engines against DeviceModel, one request per reply. The
 * simulated slots must answer reads in each slot's long or short form and store written lists only
 * when the final request arrives. They must also clear slots and refuse malformed chunk requests
 * with cmdBadCrc. Converse is the shared driver, and it records each command sent so the tests can
 * compare request counts and sequences.
 */
#include <gtest/gtest.h>

#include "core/link/commands.h"
#include "core/modules/meter_list_transfer.h"
#include "sim/model/device_model.h"

using namespace tarn;
using namespace tarn::sim;

namespace {

// Runs an engine against the model as a link would, one request at a time.
std::vector<uint16_t> Converse(DeviceModel& m, TransferEngine& t) {
  std::vector<uint16_t> sent;
  TransferStep s = t.start();
  // Stops when the engine stops sending, when a command gets no reply, or after 100 requests so
  // that a looping engine cannot hang the test. Only the first reply to each request is fed back.
  while (s.isSend() && sent.size() < 100) {
    sent.push_back(s.request.command);
    const auto replies = m.handle(s.request.command, s.request.payload);
    if (replies.empty()) break;
    s = t.onReply(replies[0].command, replies[0].payload.data(), replies[0].payload.size());
  }
  return sent;
}

}  // namespace

TEST(SimMeterLists, AnswersReadsInEachSlotsForm) {
  DeviceModel m;
  MeterListReadTransfer longOne(0), shortOne(1);
  // Slot 0 holds a long-form list read in five requests, and slot 1 a short one read in four.
  EXPECT_EQ(Converse(m, longOne).size(), 5u);
  ASSERT_TRUE(longOne.succeeded()) << longOne.failure();
  EXPECT_EQ(longOne.form(), MeterListForm::Long);
  EXPECT_EQ(MeterEntries(longOne.list(), longOne.form()).at(2), (MeterEntry{4000000000u, 250}));

  EXPECT_EQ(Converse(m, shortOne).size(), 4u);
  ASSERT_TRUE(shortOne.succeeded()) << shortOne.failure();
  EXPECT_EQ(shortOne.form(), MeterListForm::Short);
  EXPECT_EQ(MeterEntries(shortOne.list(), shortOne.form()).size(), 2u);

  // A damaged first read is read again.
  m.meterLists.damagedReads = 1;
  // damagedReads spoils one read; the whole read is repeated, doubling the count from 5 to 10.
  MeterListReadTransfer again(0);
  EXPECT_EQ(Converse(m, again).size(), 10u);
  EXPECT_TRUE(again.succeeded()) << again.failure();
}

TEST(SimMeterLists, WriteAndUpdateStoreOnlyWhenFinished) {
  DeviceModel m;
  std::string why;
  std::vector<MeterEntry> meters;
  // 380 entries with distinct addresses i*3+1 span four chunk writes in the short form, as the
  // expected sequence shows.
  for (uint32_t i = 0; i < 380; ++i) meters.push_back(MeterEntry{i * 3 + 1, uint8_t(i)});
  const auto list = BuildMeterList(meters, MeterListForm::Short, why);
  ASSERT_TRUE(list) << why;

  MeterListWriteTransfer w(MeterListWriteTransfer::Kind::Write, 1, *list, MeterListForm::Short);
  // Four chunk commands and one closing command. The list lands in slot 1 and stores counts one
  // store.
  EXPECT_EQ(Converse(m, w), (std::vector<uint16_t>{0x2006, 0x2006, 0x2006, 0x2006, 0x2009}));
  ASSERT_TRUE(w.succeeded()) << w.failure();
  EXPECT_EQ(m.meterLists.lists[1], *list);
  EXPECT_EQ(m.meterLists.stores, 1);

  // Chunks alone change nothing the device reads its meters from.
  const TMBusDeviceList before = m.meterLists.lists[0];
  // An update chunk for slot 0 is acknowledged with its own command, yet slot 0 is unchanged until
  // the update is finished.
  EXPECT_EQ(m.handle(cmdUpdateMeterList, MeterChunkPayload(MeterListChunk{0, 0, 2}, list->data())).at(0).command,
            cmdUpdateMeterList);
  EXPECT_EQ(m.meterLists.lists[0], before);

  MeterListReadTransfer back(1);
  Converse(m, back);
  EXPECT_EQ(MeterEntries(back.list(), back.form()), meters);

  const auto longList = BuildMeterList(meters, MeterListForm::Long, why);
  MeterListWriteTransfer u(MeterListWriteTransfer::Kind::Update, 0, *longList, MeterListForm::Long);
  // An update ends with a different closing command than a write.
  EXPECT_EQ(Converse(m, u).back(), 0x200C);
  EXPECT_TRUE(u.succeeded()) << u.failure();
  EXPECT_EQ(m.meterLists.lists[0], *longList);
}

TEST(SimMeterLists, ClearsAndRefusesWhatItDoesNotTake) {
  DeviceModel m;
  MeterListClearTransfer c(0);
  Converse(m, c);
  EXPECT_TRUE(c.succeeded());
  MeterListReadTransfer r(0);
  Converse(m, r);
  ASSERT_TRUE(r.succeeded());
  EXPECT_TRUE(MeterEntries(r.list(), r.form()).empty());

  const std::vector<std::vector<uint8_t>> bad = {
      MeterChunkPayload(MeterListChunk{6, 0, 500}),          // slot 7 does not exist
      {0, 0, 0, 0},                                          // short head
  };
  for (const auto& p : bad) EXPECT_EQ(m.handle(cmdReadMeterList, p).at(0).command, cmdBadCrc);
  std::vector<uint8_t> tooBig = MeterChunkPayload(MeterListChunk{1, 1800, 200});
  // Padded to 210 bytes so the payload is present; offset 1800 plus 200 is what gets it refused.
  tooBig.resize(210);
  EXPECT_EQ(m.handle(cmdWriteMeterList, tooBig).at(0).command, cmdBadCrc);  // past the short form's 1904 bytes
  EXPECT_EQ(m.handle(cmdClearMeterList, std::vector<uint8_t>{9, 0}).at(0).command, cmdBadCrc);
}
