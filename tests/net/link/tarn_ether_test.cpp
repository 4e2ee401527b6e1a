// The Tarn System link against the simulated device's remote-server port,
// and against a scripted server that cuts the device's packets wherever a
// test wants them cut.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QTest>
#include <QEventLoop>
#include <QTimer>

#include "core/archives/archive_packet.h"
#include "core/archives/archive_record.h"
#include "core/archives/tarn_system.h"
#include "core/link/traffic.h"
#include "net/link/tarn_ether.h"
#include "sim/model/device_model.h"
#include "sim/model/tarn_server.h"
#include "support/sim_fixture.h"
#include "support/wait.h"

using namespace tarn;
using tarn::net::TTarnEther;

namespace {

// Records of an array the archive check takes (what a reading counts).
int ShownRecords(const sim::DeviceModel& m, int array) {
  // Counts only the records of the model's array that ArchiveRecordAccepted passes, so the
  // expected count is what a reading over the link delivers, which can be fewer than the array
  // holds.
  int n = 0;
  for (const auto& r : m.archives.arrays[array])
    if (ArchiveRecordAccepted(r.record.data(), r.record.size() + 4)) ++n;
  return n;
}

// Result of one Read: done is set only when readingFinished arrives before the wait runs out; ok
// and text are that signal's arguments; records counts the record callbacks.
struct Reading {
  bool done = false;
  bool ok = false;
  QString text;
  int records = 0;
};

// Reads one array on a connected link and waits for the end.
Reading Read(TTarnEther& link, int array, bool tarnSystem = false, int waitMs = 5000) {
  Reading r;
  // An event loop of its own rather than a polling wait: the device runs in
  // this thread, and a reading is many exchanges.
  QEventLoop loop;
  // Connected before readArray is called, because a reading that ends at once can emit
  // readingFinished inside readArray; r.done is then already true and no loop is run.
  auto c = QObject::connect(&link, &TTarnEther::readingFinished, [&](bool ok, const QString& text) {
    r.done = true;
    r.ok = ok;
    r.text = text;
    loop.quit();
  });
  // Each record handed over counts once; the callback returns 1 for every record.
  const bool started = link.readArray(array, tarnSystem, [&](const std::vector<uint8_t>&, std::size_t, uint32_t) {
    ++r.records;
    return 1;
  });
  EXPECT_TRUE(started);
  // No loop when readArray refused to start or the reading already ended; otherwise the loop runs
  // until readingFinished or the waitMs timer quits it, whichever comes first.
  if (started && !r.done) {
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(r.done) << "the reading did not end";
  }
  // The lambda holds r and loop by reference, and both end with this call, so a later
  // readingFinished must not reach it.
  QObject::disconnect(c);
  return r;
}

// Everything the link logs, by direction.
struct TrafficLog {
  // Keeps only TarnReader traffic, copying each logged buffer into sent or received by its
  // direction.
  TrafficLog() {
    SetTrafficSink([this](LinkKind k, Direction d, const uint8_t* data, std::size_t n) {
      if (k != LinkKind::TarnReader) return;
      (d == Direction::Sent ? sent : received).emplace_back(data, data + n);
    });
  }
  // Clears the sink so the lambda, which holds this, is not called after the log is gone.
  ~TrafficLog() { SetTrafficSink({}); }
  std::vector<std::vector<uint8_t>> sent, received;
};

class TarnEtherSimTest : public test::SimFixture {
 protected:
  // Sets the reply time-out and the password before open, so the first request already uses them,
  // then waits up to 2 s for the link to become active.
  void connectLink(uint32_t password = 0) {
    link.timings.replyTimeoutMs = 1000;
    link.Password = password;
    link.open(address().toString(), device.tarnPort());
    ASSERT_WAIT_MS(link.isActive(), 2000);
  }
  TTarnEther link;
};

}  // namespace

// For both numberings and arrays 0 to 3, the first request's function, read little-endian from
// bytes 20 and 21, is the numbering's base plus the array, e.g. array 2 in Tarn System numbering
// is kTarnArraysTarnSystem + 2. The text is "Complete, Read 5 records" for 5 records, or "Array 3
// empty" for none.
TEST_F(TarnEtherSimTest, ReadsEveryArrayInEitherNumberingAndLogsEachPacket) {
  TrafficLog log;
  connectLink();
  for (bool tarnSystem : {false, true}) {
    for (int array = 0; array < 4; ++array) {
      SCOPED_TRACE(testing::Message() << "array " << array << (tarnSystem ? " Tarn System" : ""));
      // Cleared for each reading so that front() is this reading's first request.
      log.sent.clear();
      const int expected = ShownRecords(model(), array);
      const Reading r = Read(link, array, tarnSystem);
      ASSERT_TRUE(r.done);
      EXPECT_TRUE(r.ok) << r.text.toStdString();
      EXPECT_EQ(r.records, expected);
      EXPECT_EQ(link.ReadIndex, expected);
      EXPECT_EQ(r.text.toStdString(), expected ? "Complete, Read " + std::to_string(expected) + " records"
                                               : "Array " + std::to_string(array) + " empty");
      ASSERT_FALSE(log.sent.empty());
      const auto& first = log.sent.front();
      EXPECT_EQ(first[20] | first[21] << 8, (tarnSystem ? int(kTarnArraysTarnSystem) : int(kArchiveFunctionBase)) + array);
    }
  }
  // Each received entry decodes as one packet, so the link logs whole packets and not socket
  // reads.
  EXPECT_FALSE(log.received.empty());
  for (const auto& p : log.received) EXPECT_TRUE(DecodeTarnPacket(p.data(), p.size())) << "a whole packet each";
}

// The device holds 1234567 and the link first sends 7654321: the reading stops at 0 records,
// address 0. The password is then changed on the same open link, with no reconnect, and the
// reading succeeds.
TEST_F(TarnEtherSimTest, CarriesThePasswordTheDeviceChecks) {
  model().config.set(TDeviceConfig::Version, 447);
  auto sms = model().config.get(TDeviceConfig::ver400::SMS);
  sms.set(TSMS_Configuration::Password, 1234567);
  model().config.set(TDeviceConfig::ver400::SMS, sms);
  TrafficLog log;
  connectLink(7654321);
  Reading wrong = Read(link, 0);
  ASSERT_TRUE(wrong.done);
  EXPECT_FALSE(wrong.ok);
  EXPECT_TRUE(wrong.text.startsWith(QStringLiteral("Array 0: reading stopped after 0 records at address 0 ("))) << wrong.text.toStdString();
  link.Password = 1234567;
  log.sent.clear();
  const Reading right = Read(link, 0);
  EXPECT_TRUE(right.ok) << right.text.toStdString();
  EXPECT_EQ(right.records, ShownRecords(model(), 0));
  ASSERT_FALSE(log.sent.empty());
  // 1234567 = 0x12D687: byte 14 is 0, bytes 15..17 the password lowest first.
  const auto& p = log.sent.front();
  EXPECT_EQ((std::vector<uint8_t>(p.begin() + 14, p.begin() + 18)), (std::vector<uint8_t>{0x00, 0x87, 0xD6, 0x12}));
}

// Two spoiled replies still give an ok reading with the exact count. With 1000, the retries run
// out and the reading fails, naming the bad check byte.
TEST_F(TarnEtherSimTest, ABadCheckByteAsksAgainABoundedNumberOfTimes) {
  connectLink();
  const int expected = ShownRecords(model(), 0);
  ASSERT_GT(expected, 1);
  device.faults().corruptReplies = 2;
  Reading r = Read(link, 0);
  EXPECT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(r.records, expected) << "a record spoiled on the way is asked for again, not lost or doubled";

  device.faults().corruptReplies = 1000;
  r = Read(link, 0);
  ASSERT_TRUE(r.done);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.contains(QStringLiteral("bad check byte"))) << r.text.toStdString();
  // Fault counters stay on the fixture's device, so they are reset for whatever runs next.
  device.faults().corruptReplies = 0;
}

TEST_F(TarnEtherSimTest, AStalledReadingEndsAfterTheReplyTimeOut) {
  connectLink();
  link.timings.replyTimeoutMs = 200;
  device.faults().dropReplies = 2;  // the first answer comes, the next two never do
  int calls = 0;
  Reading r;
  // Connected directly instead of through Read, because here the record callback itself changes
  // the faults.
  QObject::connect(&link, &TTarnEther::readingFinished, [&](bool ok, const QString& text) {
    // records stays 0 because this test counts with calls.
    r = {true, ok, text, 0};
  });
  // The first reply is let through by asking for it before the drops start.
  device.faults().dropReplies = 0;
  ASSERT_TRUE(link.readArray(0, false, [&](const std::vector<uint8_t>&, std::size_t, uint32_t) {
    // Once the first record has arrived, every later reply is dropped. The reading stalls after 1
    // record and ends with the 200 ms reply time-out, not the 1000 ms one set by connectLink.
    if (++calls == 1) device.faults().dropReplies = 100;
    return 1;
  }));
  ASSERT_WAIT(r.done);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.startsWith(QStringLiteral("Array 0: reading stopped after 1 record at address "))) << r.text.toStdString();
  EXPECT_TRUE(r.text.endsWith(QStringLiteral("(no answer from the device)"))) << r.text.toStdString();
  device.faults().dropReplies = 0;
}

// The poll timings are set before connecting: the first poll comes after 10 ms, then one every 50
// ms, each answered by kTarnSlavesFound with 6 module states. While one dropped request waits, 400
// ms (eight poll periods) pass with only that request sent, and the link still reports waiting.
TEST_F(TarnEtherSimTest, ThePollAsksForTheModuleStatesButNeverWhileARequestWaits) {
  link.timings.pollFirstMs = 10;
  link.timings.pollMs = 50;
  std::vector<std::vector<int32_t>> states;
  QObject::connect(&link, &TTarnEther::packetReceived, [&](const TarnPacket& p) {
    if (p.function == kTarnSlavesFound) states.push_back(TarnModuleStates(p.body));
  });
  TrafficLog log;
  connectLink();
  ASSERT_WAIT_MS(states.size() >= 2, 2000);
  EXPECT_EQ(states.front().size(), 6u);
  // A request whose reply does not come: nothing else goes out meanwhile.
  device.faults().dropReplies = 1;
  log.sent.clear();
  ASSERT_TRUE(link.sendRequest(kTarnModuleConfig, TarnReadConfigBody()));
  QTest::qWait(400);
  EXPECT_EQ(log.sent.size(), 1u);
  EXPECT_TRUE(link.waiting());
}

namespace {

// A device that answers through the simulator's model but writes its
// packets as the test says: the first `split` bytes of each, a pause, the
// rest; and with `glued` a module states packet in the same write as each
// archive reply.
class ScriptedDevice : public QObject {
 public:
  // Listens on any free localhost port. Low delay lets a short first piece leave as its own write.
  // Each read is appended to stream, and every whole request it yields is answered at once.
  ScriptedDevice() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = server.nextPendingConnection();
      s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
        const QByteArray in = s->readAll();
        stream.append(reinterpret_cast<const uint8_t*>(in.constData()), std::size_t(in.size()));
        while (auto packet = stream.next()) answer(s, *packet);
      });
    });
  }
  void answer(QTcpSocket* s, const std::vector<uint8_t>& request) {
    // refuse: every archive request is answered "WRONG LENGTH" (what the
    // device answers a request it cannot take).
    const bool archive = (request[20] | request[21] << 8) != kTarnSlavesFound && request.size() == kArchiveRequestSize;
    const std::vector<uint8_t> wrong = BuildTarnRequest(kTarnSetClock, {1, 2, 3}, 0);
    const sim::TarnAnswer a = refuse && archive ? sim::AnswerTarnRequest(model, wrong.data(), wrong.size())
                                                : sim::AnswerTarnRequest(model, request.data(), request.size());
    for (const auto& p : a.packets) {
      QByteArray bytes(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
      // Every reply except one to the poll gets a freshly built module states answer put in front
      // of it in the same write; gluedCount counts these.
      if (glued && (request[20] | request[21] << 8) != kTarnSlavesFound) {
        const auto extra = sim::AnswerTarnRequest(model, slaves.data(), slaves.size()).packets.front();
        bytes.prepend(reinterpret_cast<const char*>(extra.data()), qsizetype(extra.size()));
        ++gluedCount;
      }
      // A split of 0, or one at least the write's size, sends it whole; e.g. split 5 on a 40-byte
      // write sends 5 bytes now and 35 bytes 3 ms later.
      const qsizetype cut = split > 0 && split < bytes.size() ? split : bytes.size();
      s->write(bytes.left(cut));
      s->flush();
      if (cut < bytes.size()) {
        // QPointer skips the delayed write if the socket is destroyed within those 3 ms.
        QPointer<QTcpSocket> guard(s);
        const QByteArray rest = bytes.mid(cut);
        QTimer::singleShot(3, s, [guard, rest] {
          if (guard) guard->write(rest);
        });
      }
    }
  }
  sim::DeviceModel model;
  QTcpServer server;
  // Reassembles the link's requests from the socket's reads.
  TarnPacketStream stream{kArchiveRequestMarker};
  int split = 0;
  bool glued = false;
  bool refuse = false;
  int gluedCount = 0;
  const std::vector<uint8_t> slaves = BuildTarnRequest(kTarnSlavesFound, {}, 0);
};

}  // namespace

TEST(TarnEtherBytes, APacketCutAtEveryBytePositionOrTwoInOneReadIsHandledWhole) {
  ScriptedDevice dev;
  TTarnEther link;
  link.timings.replyTimeoutMs = 1000;
  // Keeps the poll from putting its own packets between a request and its reply.
  link.timings.pollFirstMs = 60000;  // no poll in the way
  link.open(QStringLiteral("127.0.0.1"), dev.server.serverPort());
  ASSERT_WAIT_MS(link.isActive(), 2000);
  const int expected = ShownRecords(dev.model, 0);
  ASSERT_GT(expected, 0);
  // The longest reply of array 0 decides the cuts tried.
  std::size_t longest = 0;
  // The test takes each reply to be its record's size plus 27, and the largest decides the range
  // of cuts.
  for (const auto& r : dev.model.archives.arrays[0]) longest = std::max(longest, r.record.size() + 27);
  // One full reading for each cut from 1 to longest - 1, so every reply is split at every byte
  // position it has.
  for (std::size_t split = 1; split < longest; ++split) {
    dev.split = int(split);
    const Reading r = Read(link, 0);
    ASSERT_TRUE(r.ok) << "cut at " << split << ": " << r.text.toStdString();
    ASSERT_EQ(r.records, expected) << "cut at " << split;
  }

  dev.split = 0;
  dev.glued = true;
  int statesSeen = 0;
  QObject::connect(&link, &TTarnEther::packetReceived, [&](const TarnPacket& p) {
    if (p.function == kTarnSlavesFound && TarnModuleStates(p.body).size() == 6) ++statesSeen;
  });
  const Reading r = Read(link, 0);
  EXPECT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(r.records, expected);
  // Each reply of the reading carries a glued packet, and the reading has more replies than
  // records, so the count exceeds the records.
  EXPECT_GT(dev.gluedCount, expected);
  // Counts the glued module states packets, those with 6 states, that were delivered to
  // packetReceived, so none was swallowed by the reading.
  EXPECT_EQ(statesSeen, dev.gluedCount) << "the packet before each archive reply reached the owner";
}

// Every archive request gets the device's WRONG LENGTH answer. The reading must end well within
// the 2000 ms wait, saying why, without passing that answer to packetReceived, and with the link
// no longer reading.
TEST(TarnEtherBytes, ARefusedReadingEndsAtOnceSayingWhy) {
  ScriptedDevice dev;
  dev.refuse = true;
  TTarnEther link;
  link.timings.pollFirstMs = 60000;
  link.open(QStringLiteral("127.0.0.1"), dev.server.serverPort());
  ASSERT_WAIT_MS(link.isActive(), 2000);
  QStringList owner;
  QObject::connect(&link, &TTarnEther::packetReceived,
                   [&](const TarnPacket& p) { owner << QString::fromStdString(TarnReplyText(p.function)); });
  // The device's answer ends the reading long before the reply time-out.
  const Reading r = Read(link, 1, false, 2000);
  ASSERT_TRUE(r.done);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, QStringLiteral("Array 1: reading stopped after 0 records at address 0 (the device answered WRONG LENGTH)"));
  EXPECT_TRUE(owner.isEmpty()) << "the reading's answer is the reading's";
  EXPECT_FALSE(link.reading());
}
