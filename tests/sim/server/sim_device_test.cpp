// The simulated device over real loopback sockets, seen from a bare client.
#include "sim/server/sim_device.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QUdpSocket>
#include <functional>
#include <map>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "core/common/device_text.h"
#include "core/link/commands.h"
#include "core/link/hello.h"
#include "core/modules/module_types.h"
#include "sim/server/demo_device.h"
#include "sim/server/sim_farm.h"
#include "support/raw_client.h"
#include "support/sim_fixture.h"
#include "support/wait.h"

using namespace tarn;
using namespace tarn::sim;
using tarn::test::RawClient;
using Bytes = std::vector<uint8_t>;

namespace {

// Reads the in/out block out of the model's live dynamic values. The result is a copy returned by
// value, so changing it does not reach the model until it is written back with m.live.set, as the
// ReinitSensors row does.
t_inout_struct liveIO(const DeviceModel& m) { return m.live.get(TDinamicValues::_inout_); }

// Picks sensor i of the one-wire list in its v114 layout. i is not range-checked here; the rows
// below only use 0 and 2.
TOneWireSensor114 sensor(const DeviceModel& m, std::size_t i) {
  return liveIO(m).get(t_inout_struct::OWSL).get(Nested(TOneWireSensorList::OWList[i], TOneWireSensor::v114));
}

// Packs each 16-bit word low byte first. For example, {1, 235} gives 01 00 EB 00, and {0x0097, 1,
// 0} gives 97 00 01 00 00 00.
Bytes le16s(std::initializer_list<uint16_t> words) {
  Bytes b;
  for (uint16_t w : words) b.push_back(uint8_t(w)), b.push_back(uint8_t(w >> 8));
  return b;
}

// A time unlike the fixture's kSimClock, so the check can tell whether a clock write took effect.
const CivilTime kNewClock{2030, 1, 2, 3, 4, 5};

}  // namespace

// ---------------------------------------------------------------------------
// What the device answers, one request kind per row.

struct RequestCase {
  // Used both when printing a failing case and as the generated test name, so it must be unique
  // within the table and contain only identifier characters.
  const char* name;
  uint16_t command;
  std::function<Bytes(DeviceModel&)> payload;  // empty: no payload
  int reply;                                    // expected code; -1: the device does not answer
  int replyLength;                              // -1: not checked
  // Runs last, after the reply code and length are checked. It gets the model as the device left
  // it and the reply payload. An empty function skips it, as in the UnknownCommand row.
  std::function<void(DeviceModel&, const Bytes&)> check;
  // When true, the frame's last byte is bumped by one before sending. uint8_t arithmetic wraps, so
  // 0xFF becomes 0x00, which still differs from the correct value.
  bool badChecksum = false;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }

// Each row gets a fresh SimFixture, so the model starts from the same demo state for every request
// and no row sees another row's changes.
class DeviceRequests : public tarn::test::SimFixture, public ::testing::WithParamInterface<RequestCase> {};

// A bare client sends one request of the row, reads the first reply, and then checks the reply
// code, the payload length, the request count and the row's own model check.
TEST_P(DeviceRequests, AreAnsweredOverTheConfigurationPort) {
  const RequestCase& c = GetParam();
  RawClient client;
  ASSERT_TRUE(client.connectTo(address(), port()));
  // The payload function runs against the live model before anything is sent. It may read the
  // model, as WriteConfig and RenameSensor do, or first change it, as RestoreDefaults and
  // ReinitSensors do, so the check can show that the device undid that change.
  const Bytes payload = c.payload ? c.payload(model()) : Bytes{};
  // The frame is built by hand rather than through client.send so the BadChecksum row can alter
  // its last byte before it goes out.
  Bytes frame = BuildFrame(c.command, payload, true);
  if (c.badChecksum) frame.back() = uint8_t(frame.back() + 1);
  client.sendUnmasked(frame);
  // A device that does not answer shows it by answering the next request first.
  if (c.reply < 0) client.send(cmdGetClock);
  // When the row expects no answer, a GetClock was queued right behind the request. If the device
  // had answered the first request after all, that reply would arrive first and fail the command
  // check.
  const auto r = client.waitReply();
  ASSERT_TRUE(r);
  if (c.reply < 0) {
    EXPECT_EQ(r->command, cmdGetClockReply);
  } else {
    EXPECT_EQ(r->command, c.reply);
    if (c.replyLength >= 0) {
      EXPECT_EQ(r->payload.size(), std::size_t(c.replyLength));
    }
  }
  // The count is 1 even for rows the device rejects or leaves unanswered. This shows the request
  // reached the device. The extra GetClock has a different command code, so it is not counted
  // here.
  EXPECT_EQ(device.requestCount(c.command), 1);
  // Side effects are checked only after the reply has arrived, so the device has finished handling
  // the request.
  if (c.check) c.check(model(), r->payload);
}

const RequestCase kRequests[] = {
    {"ReadConfig", cmdReadConfig, {}, cmdReadConfig, 1610,
     [](DeviceModel& m, const Bytes& p) {
       // The reply must equal the model's own encoding byte for byte. It is then decoded to
       // confirm that the embedded clock and host name come from the fixture's state.
       EXPECT_EQ(p, EncodeFullDeviceConfig(m.fullConfig()));
       const auto full = DecodeFullDeviceConfig(p);
       EXPECT_EQ(FromDevDateTime(full->get(TFullDeviceConfig::_DinVal).get(TDinamicValues::_DevDateTime)),
                 tarn::test::kSimClock);
       EXPECT_EQ(GetDeviceText(full->get(TFullDeviceConfig::Config), TDeviceConfig::HostName), "TARNWELL-DEMO");
     }},
    {"WriteConfig", cmdWriteConfig,
     [](DeviceModel& m) {
       // Starts from a copy of the current config, so only the two changed fields differ from what
       // the device already holds.
       TDeviceConfig c = m.config;
       c.set(TDeviceConfig::HostName, std::string("PUMP-7"));
       c.set(TDeviceConfig::Voltage, 12.5f);
       return EncodeDeviceConfig(c);
     },
     cmdWriteConfigReply, 0,
     [](DeviceModel& m, const Bytes&) {
       EXPECT_EQ(m.config.get(TDeviceConfig::HostName), "PUMP-7");
       EXPECT_EQ(m.config.get(TDeviceConfig::Voltage), 12.5f);
     }},
    {"WriteConfigOfWrongLength", cmdWriteConfig, [](DeviceModel&) { return Bytes(100, 0x41); }, cmdBadCrc, 0,
     [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.config.get(TDeviceConfig::HostName), "TARNWELL-DEMO"); }},
    {"BadChecksum", cmdSetClock, [](DeviceModel&) { return EncodeDevDateTime(ToDevDateTime(kNewClock)); },
     cmdBadCrc, 0, [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.clock.now(), tarn::test::kSimClock); }, true},
    {"ReadModuleConfig", cmdReadModuleConfig, {}, cmdReadModuleConfig, 804,
     [](DeviceModel& m, const Bytes& p) {
       // Checks a round trip: the payload equals the model's encoding, decodes back, and passes
       // ModuleConfigSealed. The next row seals with SealModuleConfig before encoding its own
       // write.
       EXPECT_EQ(p, EncodeFullModuleConfig(m.modules));
       TFullModuleConfig got;
       ASSERT_TRUE(DecodeFullModuleConfig(p, got));
       EXPECT_TRUE(ModuleConfigSealed(got));
     }},
    {"WriteModuleConfig", cmdWriteModuleConfig,
     [](DeviceModel& m) {
       // Module 4 is retyped to MODBUS and sealed before encoding. The device sends no reply, so
       // the effect is checked only through m.modules.type(4).
       TFullModuleConfig c = m.modules;
       ApplyModuleTemplate(c, 4, mtMODBUS);
       SealModuleConfig(c);
       return EncodeFullModuleConfig(c);
     },
     -1, -1, [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.modules.type(4), mtMODBUS); }},
    {"RestartModule", cmdRestartModule, [](DeviceModel&) { return Bytes{2, 0, 0, 0}; }, cmdRestartModuleReply, 0,
     [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.lastRestartedModule, 2); }},
    {"ResetArchives", cmdResetArchives, {}, cmdResetArchivesReply, 0,
     [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.archiveResets, 1); }},
    {"RestartDevice", cmdRestartDevice, {}, cmdRestartDeviceReply, 0,
     [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.restarts, 1); }},
    {"StartUploader", cmdStartUploader, {}, cmdStartUploaderReply, 0,
     [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.uploaderStarts, 1); }},
    {"RestoreDefaults", cmdRestoreDefaults,
     [](DeviceModel& m) {
       // The model is changed before the request goes out. "TARNWELL-DEMO" can therefore reappear
       // only if the device really restored its defaults.
       m.config.set(TDeviceConfig::HostName, std::string("CHANGED"));
       return Bytes{};
     },
     -1, -1, [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.config.get(TDeviceConfig::HostName), "TARNWELL-DEMO"); }},
    {"SetClock", cmdSetClock, [](DeviceModel&) { return EncodeDevDateTime(ToDevDateTime(kNewClock)); },
     cmdSetClockReply, 0, [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.clock.now(), kNewClock); }},
    {"GetClock", cmdGetClock, {}, cmdGetClockReply, 24,
     [](DeviceModel&, const Bytes& p) { EXPECT_EQ(p, EncodeDevDateTime(ToDevDateTime(tarn::test::kSimClock))); }},
    {"SetIO", cmdSetIO,
     [](DeviceModel&) {
       // A default in/out block with only OUT_Values set. The device echoes the outputs, while
       // sensor 0 keeps its 21.5 reading, so only part of the block is applied.
       t_inout_struct io;
       io.set(t_inout_struct::OUT_Values, 2u);
       return EncodeInOut(io);
     },
     cmdSetIO, 328,
     [](DeviceModel& m, const Bytes& p) {
       EXPECT_EQ(liveIO(m).get(t_inout_struct::OUT_Values), 2u);
       EXPECT_EQ(DecodeInOut(p.data(), p.size())->get(t_inout_struct::OUT_Values), 2u);
       EXPECT_EQ(sensor(m, 0).get(TOneWireSensor114::Temperature), 21.5f);  // sensors are not written
     }},
    {"GetIO", cmdGetIO, {}, cmdGetIO, 328,
     [](DeviceModel& m, const Bytes& p) { EXPECT_EQ(p, EncodeInOut(liveIO(m))); }},
    {"SetExtIO", cmdSetExtIO,
     [](DeviceModel& m) {
       // Board 1's IOSet is changed on a copy of the extension data. The check reads IOState, so
       // the device is expected to carry the requested setting over into the reported state.
       tEXT_data e = m.ext;
       t_ext_board b = e.get(tEXT_data::Board[1]);
       b.set(t_ext_board::IOSet, 0x00FF);
       e.set(tEXT_data::Board[1], b);
       return EncodeExtData(e);
     },
     -1, -1,
     [](DeviceModel& m, const Bytes&) { EXPECT_EQ(m.ext.get(tEXT_data::Board[1]).get(t_ext_board::IOState), 0x00FF); }},
    {"GetExtIO", cmdGetExtIO, {}, cmdGetExtIO, 148,
     [](DeviceModel& m, const Bytes& p) {
       // Besides matching the model's encoding, the decoded reply must report the demo device's
       // two used extension boards.
       EXPECT_EQ(p, EncodeExtData(m.ext));
       EXPECT_EQ(UsedExtBoards(*DecodeExtData(p.data(), p.size())), 2);
     }},
    {"ReinitSensors", cmdReinitSensors,
     [](DeviceModel& m) {
       // liveIO returns a copy, so the raised fail counter must be written back with live.set. The
       // value 5 makes a reset to 0 visible in the check.
       auto io = liveIO(m);
       io.set(Nested(Nested(Nested(t_inout_struct::OWSL, TOneWireSensorList::OWList[0]), TOneWireSensor::v114),
                     TOneWireSensor114::FailsCounter),
              5);
       m.live.set(TDinamicValues::_inout_, io);
       return Bytes{};
     },
     cmdReinitSensorsReply, 0,
     [](DeviceModel& m, const Bytes&) { EXPECT_EQ(sensor(m, 0).get(TOneWireSensor114::FailsCounter), 0); }},
    {"RenameSensor", cmdRenameSensor,
     [](DeviceModel& m) {
       // Selects sensor 2 and sends its current data with only the address and the matching rename
       // command changed.
       TOneWireSeletedSensor s;
       s.set(TOneWireSeletedSensor::Index, 2);
       TOneWireSensor114 d = sensor(m, 2);
       d.set(TOneWireSensor114::Addr, 5);
       d.set(TOneWireSensor114::WriteAddCommand, RenameCommand(5));
       s.set(TOneWireSeletedSensor::Data, d);
       return EncodeSelectedSensor(s);
     },
     cmdRenameSensorReply, 0, [](DeviceModel& m, const Bytes&) { EXPECT_EQ(sensor(m, 2).get(TOneWireSensor114::Addr), 5); }},
    {"GpsLocate", cmdGpsLocate, {}, cmdGpsLocate, 0,
     [](DeviceModel& m, const Bytes&) { EXPECT_TRUE(m.location.get(tGPSloaction::HoldsLocation)); }},
    {"GetGpsLocation", cmdGetGpsLocation, {}, cmdGetGpsLocation, 18,
     [](DeviceModel& m, const Bytes& p) { EXPECT_EQ(p, EncodeGpsLocation(m.location)); }},
    {"GetRegistration", cmdGetRegistration, {}, cmdGetRegistration, 78,
     [](DeviceModel&, const Bytes& p) {
       // The registration reply decodes as a hello packet, and its IMEI field must match the demo
       // device's value.
       EXPECT_EQ(DecodeHelloPacket(p.data(), p.size())->get(tHelloPacket::IMEI), "356938035643809");
     }},
    {"QvuT4Update", cmdQvuT4Update, [](DeviceModel&) { return le16s({1, 235}); }, cmdQvuT4Update, 4,
     [](DeviceModel& m, const Bytes& p) {
       // The four payload bytes 01 00 EB 00 come back unchanged, and the model stores 235.
       EXPECT_EQ(p, le16s({1, 235}));
       EXPECT_EQ(m.t4Value, 235);
     }},
    {"InputOutputControl", cmdModuleTransaction,
     [](DeviceModel&) {
       // Ten bytes go out: 97 00 01 00 00 00 followed by 01 01 00 00. The ten-byte reply repeats
       // the leading 0x97, and bytes 6 and 7 carry the two requested outputs.
       Bytes b = le16s({0x0097, 1, 0});
       b.insert(b.end(), {1, 1, 0, 0});
       return b;
     },
     cmdModuleTransaction, 10,
     [](DeviceModel& m, const Bytes& p) {
       EXPECT_EQ(p[0], 0x97);
       EXPECT_EQ(p[6], 1);  // OUT0
       EXPECT_EQ(p[7], 1);  // OUT1
       EXPECT_EQ(p[8], 1);  // DIN0 of the demo device is on
       EXPECT_EQ(p[9], 0);
       // With OUT0 and OUT1 both on, OUT_Values reads 3, which is binary 11.
       EXPECT_EQ(liveIO(m).get(t_inout_struct::OUT_Values), 3u);
     }},
    {"UnknownCommand", 0x0D00, {}, cmdUnknownCommand, 0, {}},
};

// Names each instantiated test after its row's name field.
INSTANTIATE_TEST_SUITE_P(Sim, DeviceRequests, ::testing::ValuesIn(kRequests),
                         [](const ::testing::TestParamInfo<RequestCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Fault injection, each fault seen from the client.

struct FaultCase {
  // Applied to device.faults() only after the client has connected, so the plan affects the
  // traffic that follows.
  const char* name;
  std::function<void(FaultPlan&)> set;
  // Drives the client and makes its own assertions. It receives the device so it can read
  // counters, signals and the model.
  std::function<void(RawClient&, SimDevice&)> observe;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

class DeviceFaults : public tarn::test::SimFixture, public ::testing::WithParamInterface<FaultCase> {};

// The connection is made first and the fault plan set second. Only then does the observer send
// anything.
TEST_P(DeviceFaults, AreSeenByTheClient) {
  RawClient client;
  ASSERT_TRUE(client.connectTo(address(), port()));
  GetParam().set(device.faults());
  GetParam().observe(client, device);
}

// The first clock write must come back as a bare error code with an empty payload and must not be
// carried out. The identical second write must succeed. This shows that errorReplies = 1 is used
// up by a single request.
void errorReplyInsteadOfClockSet(RawClient& client, SimDevice& dev, uint16_t code) {
  const Bytes setClock = EncodeDevDateTime(ToDevDateTime(kNewClock));
  client.send(cmdSetClock, setClock);
  auto r = client.waitReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, code);
  EXPECT_TRUE(r->payload.empty());
  EXPECT_EQ(dev.model().clock.now(), tarn::test::kSimClock);  // not carried out
  client.send(cmdSetClock, setClock);
  r = client.waitReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, cmdSetClockReply);
  EXPECT_EQ(dev.model().clock.now(), kNewClock);
}

const FaultCase kFaults[] = {
    {"DropNextReply", [](FaultPlan& f) { f.dropReplies = 1; },
     [](RawClient& c, SimDevice& d) {
       // The spy exists before any request is sent, so the drop cannot be missed.
       QSignalSpy dropped(&d, &SimDevice::replyDropped);
       // Two requests go out back to back. With the first reply dropped, the first frame read must
       // be the GetIO answer, yet the clock still changed.
       c.send(cmdSetClock, EncodeDevDateTime(ToDevDateTime(kNewClock)));
       c.send(cmdGetIO);
       const auto r = c.waitReply();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->command, cmdGetIO);  // the first reply never came
       EXPECT_EQ(dropped.count(), 1);
       EXPECT_EQ(d.model().clock.now(), kNewClock);  // the request itself was carried out
     }},
    {"CorruptNextChecksum", [](FaultPlan& f) { f.corruptReplies = 1; },
     [](RawClient& c, SimDevice&) {
       c.send(cmdGetClock);
       // 24 is the GetClock payload length from the table. Waiting for the whole frame rules out
       // take failing just because bytes are missing.
       ASSERT_TRUE(c.waitBytes(24 + kFrameOverhead));
       EXPECT_FALSE(c.take());  // the frame is all there but does not add up
       uint8_t sum = 0;
       // Sums every byte except the last, modulo 256 through uint8_t. For example, 0xF0 and 0x20
       // sum to 0x10. The result must differ from the received check byte.
       for (std::size_t i = 0; i + 1 < c.rx.size(); ++i) sum = uint8_t(sum + c.rx[i]);
       EXPECT_NE(sum, c.rx.back());
       // The rejected frame is discarded, so the next waitReply starts clean and finds the second,
       // uncorrupted answer.
       c.rx.clear();
       c.send(cmdGetClock);
       const auto r = c.waitReply();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->command, cmdGetClockReply);
     }},
    {"ReplyInPieces", [](FaultPlan& f) { f.pieceSize = 100, f.pieceDelayMs = 20; },
     [](RawClient& c, SimDevice&) {
       c.send(cmdReadConfig);
       const auto r = c.waitReply();
       ASSERT_TRUE(r);
       // The full 1610-byte payload still arrives intact even though it came in pieces.
       EXPECT_EQ(r->payload.size(), 1610u);
       EXPECT_TRUE(c.sawPartial);
       EXPECT_GE(c.reads, 2);
     }},
    {"NoiseBeforeReply", [](FaultPlan& f) { f.noiseBytes = 40; },
     [](RawClient& c, SimDevice&) {
       c.send(cmdGetClock);
       const auto r = c.waitReply();
       ASSERT_TRUE(r);
       EXPECT_EQ(r->command, cmdGetClockReply);
       // offset is where the frame began in the received bytes. 40 means exactly the noise bytes
       // preceded it.
       EXPECT_EQ(r->offset, 40u);
     }},
    {"DelayedReply", [](FaultPlan& f) { f.replyDelayMs = 150; },
     [](RawClient& c, SimDevice&) {
       // The timer starts before sending, so the elapsed time covers the whole 150 ms the reply
       // was held back.
       QElapsedTimer t;
       t.start();
       c.send(cmdGetClock);
       const auto r = c.waitReply();
       ASSERT_TRUE(r);
       EXPECT_GE(t.elapsed(), 150);
     }},
    {"CloseAfterTwoFrames", [](FaultPlan& f) { f.closeAfterFrames = 2; },
     [](RawClient& c, SimDevice& d) {
       // Three requests are sent, but the device closes after two frames. Exactly two whole
       // replies can be taken, and the request count of 2 shows the third was never handled.
       for (int i = 0; i < 3; ++i) c.send(cmdGetClock);
       ASSERT_TRUE(c.waitDisconnected());
       EXPECT_TRUE(c.take());
       EXPECT_TRUE(c.take());
       EXPECT_FALSE(c.take());
       EXPECT_EQ(d.requestCount(cmdGetClock), 2);
     }},
    {"ErrorReplyUnknownCommand", [](FaultPlan& f) { f.errorReplies = 1, f.errorCode = cmdUnknownCommand; },
     [](RawClient& c, SimDevice& d) { errorReplyInsteadOfClockSet(c, d, cmdUnknownCommand); }},
    {"ErrorReplyWriteFileError", [](FaultPlan& f) { f.errorReplies = 1, f.errorCode = cmdWriteFileError; },
     [](RawClient& c, SimDevice& d) { errorReplyInsteadOfClockSet(c, d, cmdWriteFileError); }},
    {"ErrorReplyBadCrc", [](FaultPlan& f) { f.errorReplies = 1, f.errorCode = cmdBadCrc; },
     [](RawClient& c, SimDevice& d) { errorReplyInsteadOfClockSet(c, d, cmdBadCrc); }},
};

INSTANTIATE_TEST_SUITE_P(Sim, DeviceFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// A client that sends and never reads.

class GreedyClient : public tarn::test::SimFixture {};

TEST_F(GreedyClient, IsDroppedOnceItsRepliesPileUp) {
  // A plain socket with a small receive buffer that is never read, so the
  // replies stay with the device (a QTcpSocket would read them for us).
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Non-blocking, so neither connect nor send can stall the event loop that the device runs in.
  ASSERT_GE(fd, 0);
  // The receive buffer is kept small so the replies back up toward the device quickly.
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port());
  to.sin_addr.s_addr = htonl(address().toIPv4Address());
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
  ASSERT_WAIT(device.openConnections() == 1);

  // cmdReadConfig (3C 3C 07 00 00 08 87) masked for the configuration
  // port: each 7-byte request brings 1617 bytes back.
  const std::vector<uint8_t> request = {0x99, 0x99, 0xA2, 0xA5, 0xA5, 0xAD, 0x22};
  // 512 copies of the 7-byte request make 3584 bytes per send call.
  std::vector<uint8_t> burst;
  for (int k = 0; k < 512; ++k) burst.insert(burst.end(), request.begin(), request.end());

  // Counts only the bytes the kernel accepted, not the bytes attempted.
  std::size_t sent = 0;
  int sendError = 0;
  QSignalSpy closed(&device, &SimDevice::connectionClosed);
  // Keep sending (never reading) until the device hangs up. Without a
  // bound it would answer all of them into its own memory; 64 MiB of
  // replies is far past any buffer on the way.
  const bool dropped = QTest::qWaitFor(
      [&] {
        // Sending stops after 40000 requests, which is 280000 bytes, or at the first real error.
        if (sendError == 0 && sent < 40000u * request.size()) {
          // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
          // that would kill the test process.
          const ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) sent += std::size_t(n);
          // EAGAIN or EWOULDBLOCK only means the send buffer is full, so the next poll tries
          // again. Any other errno is kept and ends the sending.
          if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sendError = errno;
        }
        // Done only when exactly one close was signalled and the device holds no connection at
        // all.
        return closed.count() == 1 && device.openConnections() == 0;
      },
      20000);
  // On timeout, reports how far the flood got and how many requests the device had answered by
  // then.
  EXPECT_TRUE(dropped) << sent << " request bytes sent, " << device.requestCount(cmdReadConfig) << " answered";
  EXPECT_GT(device.requestCount(cmdReadConfig), 0);
  // The client sees the connection go: its next send fails or reads end.
  EXPECT_WAIT([&] {
    // An error already seen while flooding counts as the client noticing the close.
    if (sendError) return true;
    const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sendError = errno;
    return sendError != 0;
  }());
  EXPECT_TRUE(sendError == EPIPE || sendError == ECONNRESET) << sendError;
  ::close(fd);
}

// ---------------------------------------------------------------------------
// The log port.

class DeviceLog : public tarn::test::SimFixture {};

// The log client connects before any request and gathers every byte it receives.
TEST_F(DeviceLog, StreamsWhatTheDeviceDoes) {
  QTcpSocket log;
  log.connectToHost(address(), device.logPort());
  ASSERT_TRUE(log.waitForConnected(5000));
  QByteArray text;
  QObject::connect(&log, &QTcpSocket::readyRead, &log, [&] { text += log.readAll(); });
  // Waiting for the banner first makes sure the log stream is live before the request, so the
  // request line cannot be missed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return text.contains("TARNWELL-DEMO log"); }, 5000));
  RawClient client;
  ASSERT_TRUE(client.connectTo(address(), port()));
  client.send(cmdReadConfig);
  ASSERT_TRUE(client.waitReply());
  // The request line carries the simulated clock's time, the command code in hex and its name, and
  // ends with CR LF.
  EXPECT_TRUE(QTest::qWaitFor([&] { return text.contains("2024.05.17 10:44:23 request 0x0800 cmdReadConfig\r\n"); },
                              5000))
      << text.toStdString();
}

// ---------------------------------------------------------------------------
// Several devices at once, discovery and re-addressing on loopback.

class Farm : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    ASSERT_TRUE(farm.start(2, SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.2"))), DeviceIdentity{},
                           std::nullopt, &why))
        << why.toStdString();
    // Port 0 lets the system pick a free port for the asking socket.
    ASSERT_TRUE(udp.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  }

  struct Answer {
    quint16 port;
    t_hello_struct hello;
  };

  // Broadcasts one discovery request to the loopback broadcast address and
  // collects the answers by sender address.
  std::map<QString, Answer> discover() {
    const Bytes req = BuildFrame(cmdHello, EncodeHello(MakeHelloRequest()), false);
    // Only device 0's broadcast port is addressed. Answers from both devices show that both listen
    // on that same port.
    udp.writeDatagram(reinterpret_cast<const char*>(req.data()), qint64(req.size()), kBroadcast,
                      farm.device(0)->broadcastPort());
    // Keyed by sender address, so a repeated answer from one device overwrites its earlier entry
    // rather than adding to the count.
    std::map<QString, Answer> answers;
    (void)QTest::qWaitFor(
        [&] {
          while (udp.hasPendingDatagrams()) {
            const QNetworkDatagram d = udp.receiveDatagram();
            const QByteArray b = d.data();
            const FrameFound f = FindFrame(reinterpret_cast<const uint8_t*>(b.constData()), std::size_t(b.size()), false);
            // Datagrams whose frame is not a hello are skipped.
            if (f.command != cmdHello) continue;
            answers[d.senderAddress().toString()] = {quint16(d.senderPort()), *DecodeHello(f.payload, f.payloadLength)};
          }
          // Stops as soon as two devices have answered. The wait result is ignored, and each
          // caller asserts the map size instead.
          return answers.size() >= 2;
        },
        5000);
    return answers;
  }

  // The loopback broadcast address, so discovery never leaves the machine.
  const QHostAddress kBroadcast{QStringLiteral("127.255.255.255")};
  SimFarm farm;
  QUdpSocket udp;
};

TEST_F(Farm, DevicesAnswerDiscoveryFromTheirOwnAddresses) {
  const auto answers = discover();
  ASSERT_EQ(answers.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    SimDevice* d = farm.device(k);
    const QString at = QStringLiteral("127.0.0.%1").arg(k + 2);
    ASSERT_EQ(answers.count(at), 1u) << at.toStdString();
    const Answer& a = answers.at(at);
    EXPECT_EQ(a.port, d->configPort());  // the port the program files the device under
    // Host names and IDs are numbered per device. Device k is named with suffix k + 1, and its ID
    // is the base ID plus k.
    EXPECT_EQ(a.hello.get(t_hello_struct::HostName), "TARNWELL-DEMO-" + std::to_string(k + 1));
    EXPECT_EQ(a.hello.get(t_hello_struct::DeviceID), DeviceIdentity{}.id + k);
    // The reported address matches the address the device was started on.
    EXPECT_EQ(a.hello.get(t_hello_struct::IPAddr), MakeTaddr(127, 0, 0, uint8_t(k + 2)));
  }
}

TEST_F(Farm, ReaddressingShowsInTheNextAnswerOfThatDeviceOnly) {
  const auto before = discover();
  ASSERT_EQ(before.size(), 2u);
  t_network net;
  net.set(t_network::IP, MakeTaddr(127, 0, 0, 77));
  net.set(t_network::mask, MakeTaddr(255, 0, 0, 0));
  net.set(t_network::gateway, MakeTaddr(127, 0, 0, 1));
  // Built from device 1's own hello answer, so the request names that device. The true argument
  // shows up as new_DHCP 1 in the next answer.
  const t_hello_struct change =
      MakeChangeNetworkRequest(before.at(QStringLiteral("127.0.0.3")).hello, true, net, "BOILER-ROOM");
  // Both spies exist before the broadcast, so a change on the wrong device would be counted.
  QSignalSpy changed(farm.device(1), &SimDevice::networkChanged);
  QSignalSpy unchanged(farm.device(0), &SimDevice::networkChanged);
  // Sent by broadcast, so both devices receive it.
  const Bytes req = BuildFrame(cmdChangeNetwork, EncodeHello(change), false);
  udp.writeDatagram(reinterpret_cast<const char*>(req.data()), qint64(req.size()), kBroadcast,
                    farm.device(0)->broadcastPort());
  ASSERT_TRUE(changed.wait(5000));
  // Device 0 also counted the request, which shows it saw it and left it alone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return farm.device(0)->requestCount(cmdChangeNetwork) == 1; }, 5000));
  EXPECT_EQ(unchanged.count(), 0);

  // The changed device still answers from 127.0.0.3. The new address is reported in new_network
  // rather than moving the socket.
  const auto after = discover();
  ASSERT_EQ(after.size(), 2u);
  const t_hello_struct& moved = after.at(QStringLiteral("127.0.0.3")).hello;
  EXPECT_EQ(moved.get(t_hello_struct::HostName), "BOILER-ROOM");
  EXPECT_EQ(moved.get(t_hello_struct::new_HostName), "BOILER-ROOM");
  EXPECT_EQ(moved.get(t_hello_struct::new_DHCP), 1);
  EXPECT_EQ(moved.get(t_hello_struct::new_network), net);
  EXPECT_EQ(farm.device(1)->model().config.get(TDeviceConfig::HostName), "BOILER-ROOM");
  // The other device's hello must compare equal to the one it gave before.
  EXPECT_EQ(after.at(QStringLiteral("127.0.0.2")).hello, before.at(QStringLiteral("127.0.0.2")).hello);
}

// A device outside the asker's networks answers to the broadcast address at
// the asker's port, still from its own address and configuration port.
TEST(SimDiscovery, AnswersByBroadcastWhenToldTo) {
  SimEndpoints ep = SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.2")));
  // Makes the device answer to the broadcast address at the asker's port instead of by unicast.
  ep.answerByBroadcast = true;
  SimDevice device;
  device.setTickInterval(0);
  QString why;
  ASSERT_TRUE(device.start(ep, &why)) << why.toStdString();

  // Both flags let the asker and the listener bind the same port.
  const auto share = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
  QUdpSocket asker, listener;
  ASSERT_TRUE(asker.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0, share));
  ASSERT_TRUE(listener.bind(QHostAddress(QHostAddress::AnyIPv4), asker.localPort(), share));
  // cmdHello with "hello guys", unmasked.
  const Bytes req = BuildFrame(cmdHello, EncodeHello(MakeHelloRequest()), false);
  asker.writeDatagram(reinterpret_cast<const char*>(req.data()), qint64(req.size()),
                      QHostAddress(QStringLiteral("127.255.255.255")), device.broadcastPort());

  QNetworkDatagram answer;
  ASSERT_WAIT([&] {
    while (listener.hasPendingDatagrams()) {
      QNetworkDatagram d = listener.receiveDatagram();
      const QByteArray b = d.data();
      // Non-hello datagrams are ignored, and the last hello seen is kept.
      if (FindFrame(reinterpret_cast<const uint8_t*>(b.constData()), std::size_t(b.size()), false).command == cmdHello)
        answer = d;
    }
    return answer.isValid();
  }());
  EXPECT_EQ(answer.destinationAddress(), QHostAddress(QStringLiteral("127.255.255.255")));
  EXPECT_EQ(answer.senderAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
  // Even a broadcast answer comes from the configuration port, the port the device is filed under.
  EXPECT_EQ(answer.senderPort(), device.configPort());
  EXPECT_FALSE(asker.hasPendingDatagrams());  // nothing came back by unicast
}

TEST_F(Farm, ServesSeveralDevicesAndClientsAtOnce) {
  // Two clients on device 1 and one on device 2, all open together.
  RawClient a, b, c;
  ASSERT_TRUE(a.connectTo(farm.device(0)->address(), farm.device(0)->configPort()));
  ASSERT_TRUE(b.connectTo(farm.device(0)->address(), farm.device(0)->configPort()));
  ASSERT_TRUE(c.connectTo(farm.device(1)->address(), farm.device(1)->configPort()));
  // Each with half a request first, so the receive buffers must be kept apart.
  const Bytes req = BuildFrame(cmdReadConfig, nullptr, 0, false);
  // Every client first sends only three bytes. The rest goes out only after all three partial
  // frames are in, so a device that shared one receive buffer between its clients would mix them
  // up.
  for (RawClient* cl : {&a, &b, &c}) cl->sendUnmasked(Bytes(req.begin(), req.begin() + 3));
  for (RawClient* cl : {&a, &b, &c}) cl->sendUnmasked(Bytes(req.begin() + 3, req.end()));
  int k = 0;
  for (RawClient* cl : {&a, &b, &c}) {
    const auto r = cl->waitReply();
    ASSERT_TRUE(r);
    const auto full = DecodeFullDeviceConfig(r->payload);
    // The first two clients are on device 0 and get the base ID. The third, k = 2, is on device 1
    // and gets base ID + 1.
    EXPECT_EQ(full->get(TFullDeviceConfig::Config).get(TDeviceConfig::ID), DeviceIdentity{}.id + (k++ < 2 ? 0 : 1));
  }
  EXPECT_EQ(farm.device(0)->requestCount(cmdReadConfig), 2);
  EXPECT_EQ(farm.device(1)->requestCount(cmdReadConfig), 1);

  // One client after another on the same device.
  a.socket.disconnectFromHost();
  // A new client on device 0, connecting after one of its clients has disconnected, is still
  // served.
  RawClient later;
  ASSERT_TRUE(later.connectTo(farm.device(0)->address(), farm.device(0)->configPort()));
  later.send(cmdGetClock);
  const auto r = later.waitReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, cmdGetClockReply);
}

// Idle devices cost a busy one nothing: their listeners and discovery
// sockets are not polled one by one at every wake-up of the event loop. A
// device holds a socket notifier only for a connected client.
TEST_F(Farm, IdleDevicesHoldNoSocketNotifierOfTheirOwn) {
  // Counts only enabled notifiers among the device's children.
  auto activeNotifiers = [](const SimDevice* d) {
    int n = 0;
    for (const QSocketNotifier* sn : d->findChildren<QSocketNotifier*>())
      if (sn->isEnabled()) ++n;
    return n;
  };
  // Checked before any client connects, so each device must report zero. The message numbers
  // devices from 1.
  for (int k = 0; k < farm.size(); ++k) EXPECT_EQ(activeNotifiers(farm.device(k)), 0) << "device " << k + 1;
  // Still listening: the second device takes a client and answers it.
  RawClient client;
  // Having no notifier does not mean the device has stopped listening: the second device still
  // accepts a client and answers it.
  ASSERT_TRUE(client.connectTo(farm.device(1)->address(), farm.device(1)->configPort()));
  client.send(cmdGetClock);
  const auto r = client.waitReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, cmdGetClockReply);
}

// A port another device holds: the reason names it, and what the failed
// start had opened is closed again.
TEST(SimDevicePorts, ATakenPortIsRefusedAndNothingStaysOpen) {
  SimDevice first, second;
  first.setTickInterval(0);
  second.setTickInterval(0);
  QString why;
  ASSERT_TRUE(first.start(SimEndpoints::ephemeral(), &why)) << why.toStdString();
  SimEndpoints ep = SimEndpoints::ephemeral();
  // Reuses the first device's log port, so the second device's start must fail.
  ep.logPort = first.logPort();
  EXPECT_FALSE(second.start(ep, &why));
  // The reason names the port, its address and port number, and the socket error text.
  EXPECT_EQ(why, QStringLiteral("log port 127.0.0.2:%1: The bound address is already in use").arg(first.logPort()));
  // After the failed start, the device reports that it is not running and shows 0 for both ports,
  // meaning nothing it had opened is still held.
  EXPECT_FALSE(second.isRunning());
  EXPECT_EQ(second.configPort(), 0);
  EXPECT_EQ(second.logPort(), 0);
}

TEST(DemoDevice, StartsOnLoopbackAndAnswers) {
  QString why;
  auto demo = StartDemoDevice(&why);
  ASSERT_TRUE(demo) << why.toStdString();
  // The demo device must come up on a loopback address and answer a full config read.
  EXPECT_TRUE(IsLoopback(demo->address()));
  RawClient client;
  ASSERT_TRUE(client.connectTo(demo->address(), demo->configPort()));
  client.send(cmdReadConfig);
  const auto r = client.waitReply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->command, cmdReadConfig);
  EXPECT_EQ(r->payload.size(), 1610u);
}
