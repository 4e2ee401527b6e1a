/*
 * Simulates how the device answers requests. DeviceModel holds the configuration, live values,
 * module, extension board, location, registration, archive, meter list and wave list state, and
 * maps each command code to a handler. handle looks up the handler, answers an unknown code with
 * cmdUnknownCommand and hands handlers a non-null payload. Most handlers are wrapped by
 * fixedLength, which answers a payload of the wrong size with cmdBadCrc before the handler runs.
 * Handlers change the model's state in place and return a list of replies, which is empty for
 * commands the device does not acknowledge. tick moves the sensor temperatures and analog input 0
 * between requests.
 */
#include "sim/model/device_model.h"

#include <cstdio>

#include "core/common/bytes.h"
#include "core/common/device_text.h"
#include "core/link/commands.h"

namespace tarn::sim {

namespace {

std::vector<uint8_t> bytesOf(const uint8_t* p, std::size_t n) { return std::vector<uint8_t>(p, p + n); }

// Copies a record's whole byte image into a reply payload; R is any record with a bytes container.
template <typename R>
Reply recordReply(uint16_t command, const R& r) {
  return Reply{command, std::vector<uint8_t>(r.bytes.begin(), r.bytes.end())};
}

std::vector<Reply> one(uint16_t command) { return {Reply{command, {}}}; }

// The value is masked to 16 bits and printed as four hex digits, so 0x10008 shows as 0x0008.
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
  return buf;
}

}  // namespace

// The hex code, followed by the command's name when CommandName returns one; a code without a name
// gives only the hex part.
std::string CommandLabel(uint16_t command) {
  const std::string_view name = CommandName(command);
  std::string s = hex4(command);
  if (!name.empty()) s += " " + std::string(name);
  return s;
}

// Every record starts from its factory default. identity_ is kept for restoreDefaults, and the
// handler table is filled last.
DeviceModel::DeviceModel(const DeviceIdentity& identity) : identity_(identity) {
  presentAddress = identity.address;
  config = DefaultDeviceConfig(identity);
  live = DefaultLiveValues(identity);
  modules = DefaultModuleConfig();
  ext = DefaultExtBoards();
  location = DemoLocation();
  registration = DefaultRegistration(identity);
  installHandlers();
}

// An empty handler removes the code, so later requests for it get cmdUnknownCommand; a non-empty
// one replaces any handler already there.
void DeviceModel::setHandler(uint16_t command, Handler h) {
  if (h)
    handlers_[command] = std::move(h);
  else
    handlers_.erase(command);
}

std::vector<Reply> DeviceModel::handle(uint16_t command, const uint8_t* payload, std::size_t length) {
  // A null payload counts as empty whatever length says. The handler then receives a pointer to a
  // single zero byte, so no handler ever sees null.
  if (payload == nullptr) length = 0;
  log("request " + CommandLabel(command) + (length ? ", " + std::to_string(length) + " bytes" : std::string()));
  auto it = handlers_.find(command);
  if (it == handlers_.end()) {
    log("unknown request " + hex4(command) + ": answered with cmdUnknownCommand");
    return one(cmdUnknownCommand);
  }
  static const uint8_t kNothing = 0;
  return it->second(payload ? payload : &kNothing, length);
}

// Only logs and builds the cmdBadCrc reply; every caller returns right after it, before changing
// any state.
Reply DeviceModel::badRequest(uint16_t command, const char* why) const {
  log("request " + CommandLabel(command) + " not taken (" + why + "): answered with cmdBadCrc");
  return Reply{cmdBadCrc, {}};
}

// Runs h only when the payload has exactly length bytes. A cmdRestartModule with 3 bytes is logged
// as "payload of 3 bytes, 4 expected" and answered with cmdBadCrc.
DeviceModel::Handler DeviceModel::fixedLength(uint16_t command, std::size_t length, Handler h) {
  return [this, command, length, h = std::move(h)](const uint8_t* p, std::size_t n) -> std::vector<Reply> {
    if (n != length) {
      const std::string why = "payload of " + std::to_string(n) + " bytes, " + std::to_string(length) + " expected";
      return {badRequest(command, why.c_str())};
    }
    return h(p, n);
  };
}

void DeviceModel::installHandlers() {
  // A request whose record does not have the length its command carries is
  // not taken: the device answers cmdBadCrc ("found a bad checksum or CRC in
  // what it received") and changes nothing. cmdUnknownCommand would tell the
  // program that the code itself is unknown, which is not the case, and a
  // silent device would leave the program waiting for a reply.
  setHandler(cmdReadConfig, fixedLength(cmdReadConfig, 0, [this](const uint8_t*, std::size_t) {
               return std::vector<Reply>{recordReply(cmdReadConfig, fullConfig())};
             }));

  setHandler(cmdWriteConfig, fixedLength(cmdWriteConfig, TDeviceConfig::Size, [this](const uint8_t* p, std::size_t n) {
               // DeviceType and Version describe the device and its firmware;
               // a configuration written to it (perhaps taken from another
               // device's file) does not change what the device is.
               TDeviceConfig incoming;
               incoming.assign(p, n);
               incoming.set(TDeviceConfig::DeviceType, config.get(TDeviceConfig::DeviceType));
               incoming.set(TDeviceConfig::Version, config.get(TDeviceConfig::Version));
               // With keepConfigOnWrite the write is acknowledged exactly as a stored one, but
               // config keeps its old content.
               if (keepConfigOnWrite) {
                 log("configuration write answered, not stored");
                 return one(cmdWriteConfigReply);
               }
               config = incoming;
               log("configuration stored, host name " + GetDeviceText(config, TDeviceConfig::HostName));
               return one(cmdWriteConfigReply);
             }));

  setHandler(cmdReadModuleConfig, fixedLength(cmdReadModuleConfig, 0, [this](const uint8_t*, std::size_t) {
               return std::vector<Reply>{recordReply(cmdReadModuleConfig, modules)};
             }));

  setHandler(cmdWriteModuleConfig, fixedLength(cmdWriteModuleConfig, TFullModuleConfig::Size, [this](const uint8_t* p, std::size_t n) {
               TFullModuleConfig incoming;
               // The length was already checked by fixedLength; the seal check below decides
               // whether the record is stored.
               DecodeFullModuleConfig(p, n, incoming);
               // The program seals the record before every write; a record
               // whose seal does not match was damaged on the way and is not
               // stored.
               if (!ModuleConfigSealed(incoming))
                 return std::vector<Reply>{badRequest(cmdWriteModuleConfig, "module checksum does not match")};
               modules = incoming;
               log("module configuration stored");
               return std::vector<Reply>{};  // not acknowledged
             }));

  setHandler(cmdRestartModule, fixedLength(cmdRestartModule, 4, [this](const uint8_t* p, std::size_t) {
               // The check runs on the unsigned value before the cast to int, so any value of
               // kSlots or more, however large, is refused.
               const uint32_t slot = readLe32(p);
               if (slot >= TFullModuleConfig::kSlots)
                 return std::vector<Reply>{badRequest(cmdRestartModule, "no such module slot")};
               lastRestartedModule = static_cast<int>(slot);
               log("module " + std::to_string(slot) + " restarted");
               return one(cmdRestartModuleReply);
             }));

  // Archive reads: the packet in, the next record (or the end) out.
  setHandler(cmdArchivePacket, [this](const uint8_t* p, std::size_t n) -> std::vector<Reply> {
    const std::vector<uint8_t> packet =
        AnswerArchiveRequest(archives, static_cast<uint32_t>(config.get(TDeviceConfig::ID)), p, n);
    if (packet.empty()) return {badRequest(cmdArchivePacket, "not an archive request")};
    return {Reply{cmdArchivePacketReply, packet}};
  });

  setHandler(cmdResetArchives, fixedLength(cmdResetArchives, 0, [this](const uint8_t*, std::size_t) {
               ++archiveResets;
               // Only the record lists are emptied; the fault settings, reply counter and
               // continuation positions in archives keep their values.
               for (auto& list : archives.arrays) list.clear();
               log("all archives reset");
               return one(cmdResetArchivesReply);
             }));

  setHandler(cmdRestartDevice, fixedLength(cmdRestartDevice, 0, [this](const uint8_t*, std::size_t) {
               // Only the counter changes; configuration, live values and clock stay as they are.
               ++restarts;
               log("device restarts");
               return one(cmdRestartDeviceReply);
             }));

  setHandler(cmdStartUploader, fixedLength(cmdStartUploader, 0, [this](const uint8_t*, std::size_t) {
               ++uploaderStarts;
               log("uploader started");
               return one(cmdStartUploaderReply);
             }));

  setHandler(cmdRestoreDefaults, fixedLength(cmdRestoreDefaults, 0, [this](const uint8_t*, std::size_t) {
               // restoreDefaults replaces only config; live values, modules, clock and archives
               // are left as they are.
               restoreDefaults();
               log("factory settings restored");
               return std::vector<Reply>{};  // not acknowledged
             }));

  setHandler(cmdSetClock, fixedLength(cmdSetClock, TDevDateTime::Size, [this](const uint8_t* p, std::size_t n) {
               TDevDateTime d;
               d.assign(p, n);
               const CivilTime t = FromDevDateTime(d);
               // A date the device cannot hold, such as 2023-02-29 or year 2100, is refused, and
               // the clock keeps running from its earlier setting.
               if (!IsValidCivil(t)) return std::vector<Reply>{badRequest(cmdSetClock, "not a valid date and time")};
               // Only the offset to the host clock is stored, so the device clock keeps counting
               // on from t.
               clock.set(t);
               log("clock set to " + FormatCivil(t));
               return one(cmdSetClockReply);
             }));

  setHandler(cmdGetClock, fixedLength(cmdGetClock, 0, [this](const uint8_t*, std::size_t) {
               // The time is read from the clock when the request arrives, never from a stored
               // record.
               return std::vector<Reply>{recordReply(cmdGetClockReply, ToDevDateTime(clock.now()))};
             }));

  setHandler(cmdSetIO, fixedLength(cmdSetIO, t_inout_struct::Size, [this](const uint8_t* p, std::size_t n) {
               // Only the outputs are taken; inputs, analog values and
               // sensors are the device's own.
               t_inout_struct req;
               req.assign(p, n);
               // Only OUT0 and OUT1 are taken: a request for 0x7 stores 0x3. The reply is the
               // whole input/output record after the change.
               const uint32_t outs = req.get(t_inout_struct::OUT_Values) & 0x3u;
               auto io = live.get(TDinamicValues::_inout_);
               io.set(t_inout_struct::OUT_Values, outs);
               live.set(TDinamicValues::_inout_, io);
               log("outputs set: OUT0 " + std::to_string(outs & 1) + ", OUT1 " + std::to_string(outs >> 1));
               return std::vector<Reply>{recordReply(cmdSetIO, io)};
             }));

  setHandler(cmdGetIO, fixedLength(cmdGetIO, 0, [this](const uint8_t*, std::size_t) {
               return std::vector<Reply>{recordReply(cmdGetIO, live.get(TDinamicValues::_inout_))};
             }));

  setHandler(cmdSetExtIO, fixedLength(cmdSetExtIO, tEXT_data::Size, [this](const uint8_t* p, std::size_t n) {
               // A board takes new output states when its entry in the request
               // names the same board (type and bus address) and asks for other
               // outputs than it was last given; boards without outputs (DI16)
               // and unchanged entries stay as they are.
               tEXT_data req;
               req.assign(p, n);
               // Only boards counted as used are compared; request entries beyond that count are
               // ignored.
               const int count = UsedExtBoards(ext);
               for (int i = 0; i < count; ++i) {
                 t_ext_board mine = ext.get(tEXT_data::Board[i]);
                 const t_ext_board want = req.get(tEXT_data::Board[i]);
                 const uint8_t type = mine.get(t_ext_board::BoardType);
                 if (type != 2 && type != 3) continue;
                 if (want.get(t_ext_board::BoardType) != type ||
                     want.get(t_ext_board::BusAddr) != mine.get(t_ext_board::BusAddr))
                   continue;
                 const uint16_t set = want.get(t_ext_board::IOSet);
                 if (set == mine.get(t_ext_board::IOSet)) continue;
                 mine.set(t_ext_board::IOSet, set);
                 // IOState follows IOSet at once. Board 1 at 0x0102, asked for 0x0003, ends with
                 // both fields at 0x0003.
                 mine.set(t_ext_board::IOState, set);
                 ext.set(tEXT_data::Board[i], mine);
                 log("extension board " + std::to_string(i) + " outputs set to " + hex4(set));
               }
               return std::vector<Reply>{};  // not acknowledged
             }));

  setHandler(cmdGetExtIO, fixedLength(cmdGetExtIO, 0, [this](const uint8_t*, std::size_t) {
               return std::vector<Reply>{recordReply(cmdGetExtIO, ext)};
             }));

  setHandler(cmdReinitSensors, fixedLength(cmdReinitSensors, 0, [this](const uint8_t*, std::size_t) {
               // The bus is searched again: the same sensors answer, their
               // failure counters start from zero.
               auto io = live.get(TDinamicValues::_inout_);
               auto list = io.get(t_inout_struct::OWSL);
               // The loop only resets failure counters, so UsedSensors returns the same count on
               // every pass.
               for (int i = 0; i < UsedSensors(list); ++i)
                 list.set(Nested(Nested(TOneWireSensorList::OWList[i], TOneWireSensor::v114),
                                 TOneWireSensor114::FailsCounter),
                          0);
               io.set(t_inout_struct::OWSL, list);
               live.set(TDinamicValues::_inout_, io);
               log("1-Wire sensors searched again: " + std::to_string(UsedSensors(list)) + " found");
               return one(cmdReinitSensorsReply);
             }));

  setHandler(cmdRenameSensor, fixedLength(cmdRenameSensor, TOneWireSeletedSensor::Size, [this](const uint8_t* p, std::size_t n) {
               // The rename is taken when the index names a present sensor with
               // the same ROM code and the command carries bit 7; names are
               // 1-16, anything else is "no name". The reply carries no status.
               TOneWireSeletedSensor req;
               req.assign(p, n);
               const int32_t index = req.get(TOneWireSeletedSensor::Index);
               const TOneWireSensor114 want = req.get(TOneWireSeletedSensor::Data);
               auto io = live.get(TDinamicValues::_inout_);
               auto list = io.get(t_inout_struct::OWSL);
               const int32_t command = want.get(TOneWireSensor114::WriteAddCommand);
               // With a matching ROM code, index 1 and command 0x85 name sensor 1 as 5. Command
               // 0x91 gives 17, outside 1-16, so 0 is stored. Command 0x05 lacks bit 7 and changes
               // nothing.
               if (index >= 0 && index < UsedSensors(list) && (command & 0x80)) {
                 const auto at = Nested(TOneWireSensorList::OWList[static_cast<std::size_t>(index)],
                                        TOneWireSensor::v114);
                 TOneWireSensor114 s = list.get(at);
                 // The ROM comparison keeps a rename aimed at one sensor from landing on another
                 // that now sits at that index.
                 if (s.get(TOneWireSensor114::Number) == want.get(TOneWireSensor114::Number)) {
                   const int name = command & 0x7F;
                   s.set(TOneWireSensor114::Addr, name >= 1 && name <= 16 ? name : 0);
                   list.set(at, s);
                   io.set(t_inout_struct::OWSL, list);
                   live.set(TDinamicValues::_inout_, io);
                   log("sensor " + std::to_string(index) + " named " + std::to_string(s.get(TOneWireSensor114::Addr)));
                 } else {
                   log("sensor " + std::to_string(index) + " not renamed: another sensor sits there");
                 }
               } else {
                 log("sensor rename not taken");
               }
               return one(cmdRenameSensorReply);
             }));

  setHandler(cmdGpsLocate, fixedLength(cmdGpsLocate, 0, [this](const uint8_t*, std::size_t) {
               // Only the flag changes; the position stays the demo one, so the next
               // cmdGetGpsLocation reply carries it with HoldsLocation true.
               location.set(tGPSloaction::HoldsLocation, true);
               log("location requested from the modem");
               return one(cmdGpsLocate);
             }));

  setHandler(cmdGetGpsLocation, fixedLength(cmdGetGpsLocation, 0, [this](const uint8_t*, std::size_t) {
               return std::vector<Reply>{recordReply(cmdGetGpsLocation, location)};
             }));

  setHandler(cmdGetRegistration, fixedLength(cmdGetRegistration, 0, [this](const uint8_t*, std::size_t) {
               tHelloPacket r = registration;
               // ConnectionType is taken from the configuration on each request, so it follows
               // configuration writes; the other fields stay as registered.
               r.set(tHelloPacket::ConnectionType, config.get(TDeviceConfig::ConnType));
               return std::vector<Reply>{recordReply(cmdGetRegistration, r)};
             }));

  setHandler(cmdQvuT4Update, fixedLength(cmdQvuT4Update, 4, [this](const uint8_t* p, std::size_t) {
               // Word 0 = 1 sets the value; the answer carries the value the
               // device holds now at offset 2.
               if (readLe16(p) == 1) {
                 t4Value = readLe16(p + 2);
                 log("T4 set to " + std::to_string(t4Value / 10) + "." + std::to_string(t4Value % 10));
               }
               std::vector<uint8_t> out(4);
               writeLe16(&out[0], 1);
               writeLe16(&out[2], t4Value);
               return std::vector<Reply>{Reply{cmdQvuT4Update, out}};
             }));

  // Each code gets its own closure that captures the code, so one function serves all meter list
  // commands. An empty result means the request was refused.
  for (uint16_t code : {cmdWriteMeterList, cmdReadMeterList, cmdClearMeterList, cmdStoreMeterList,
                        cmdUpdateMeterList, cmdUpdateMeterListDone})
    setHandler(code, [this, code](const uint8_t* p, std::size_t n) {
      auto replies = AnswerMeterListRequest(meterLists, code, p, n);
      if (replies.empty()) return std::vector<Reply>{badRequest(code, "not a meter list request the device takes")};
      return replies;
    });

  // Same pattern as the meter lists: an empty result from AnswerWaveListRequest becomes cmdBadCrc.
  for (uint16_t code : {cmdWriteWaveListChunk, cmdWaveListDone, cmdReadWaveListChunk})
    setHandler(code, [this, code](const uint8_t* p, std::size_t n) {
      auto replies = AnswerWaveListRequest(waveLists, code, p, n);
      if (replies.empty()) return std::vector<Reply>{badRequest(code, "not a wave list request the device takes")};
      return replies;
    });

  // No fixedLength wrapper here, because the valid length depends on the function code, which
  // moduleTransaction checks itself.
  setHandler(cmdModuleTransaction, [this](const uint8_t* p, std::size_t n) { return moduleTransaction(p, n); });

  InstallFirmwareHandlers(*this);
}

std::vector<Reply> DeviceModel::moduleTransaction(const uint8_t* p, std::size_t n) {
  // The function code is the first little-endian word, so at least two bytes are needed.
  if (n < 2) return {badRequest(cmdModuleTransaction, "no function code")};
  const uint16_t function = readLe16(p);
  if (function == kInputOutputFunction) {
    // 0x0097, word 1 = 1 sets the outputs from bytes 6 and 7; the answer
    // carries the outputs in bytes 6-7 and the inputs in bytes 8-9.
    if (n != 10) return {badRequest(cmdModuleTransaction, "input/output control is 10 bytes")};
    auto io = live.get(TDinamicValues::_inout_);
    uint32_t outs = io.get(t_inout_struct::OUT_Values);
    if (readLe16(p + 2) == 1) {
      // Any non-zero byte switches its output on, and the OUT bits above bit 1 are kept. Outputs
      // 0x1 with p[6]=0 and p[7]=5 become 0x2.
      outs = (outs & ~0x3u) | (p[6] ? 1u : 0u) | (p[7] ? 2u : 0u);
      io.set(t_inout_struct::OUT_Values, outs);
      live.set(TDinamicValues::_inout_, io);
      log("outputs set: OUT0 " + std::to_string(outs & 1) + ", OUT1 " + std::to_string((outs >> 1) & 1));
    }
    const uint32_t ins = io.get(t_inout_struct::IN_Values);
    // The answer is always 10 bytes: word 0 the function, word 1 set to 1, bytes 4-5 zero, then
    // outputs and inputs one byte per bit.
    std::vector<uint8_t> out(10, 0);
    writeLe16(&out[0], kInputOutputFunction);
    writeLe16(&out[2], 1);
    out[6] = outs & 1;
    out[7] = (outs >> 1) & 1;
    out[8] = ins & 1;
    out[9] = (ins >> 1) & 1;
    return {Reply{cmdModuleTransaction, out}};
  }
  if (function == kLightingFunction) {
    // Lighting requests go to the ABB module; the device acknowledges them
    // by sending the request back.
    if (n != 18 && n != 98) return {badRequest(cmdModuleTransaction, "lighting requests are 18 or 98 bytes")};
    log("lighting request passed to the lighting module");
    return {Reply{cmdModuleTransaction, bytesOf(p, n)}};
  }
  // An unknown function gets cmdUnknownCommand, while a known function with a bad length gets
  // cmdBadCrc.
  log("module function " + hex4(function) + " unknown: answered with cmdUnknownCommand");
  return one(cmdUnknownCommand);
}

// Reports the address the device is reached at now, not the configured one; the new_ fields repeat
// the current configured network and host name.
t_hello_struct DeviceModel::helloAnswer() const {
  t_hello_struct h;
  h.set(t_hello_struct::IPAddr, presentAddress);
  h.set(t_hello_struct::HELLOPort, config.get(TDeviceConfig::HELLOPort));
  h.set(t_hello_struct::HostName, config.get(TDeviceConfig::HostName));
  h.set(t_hello_struct::DeviceType, config.get(TDeviceConfig::DeviceType));
  h.set(t_hello_struct::DeviceID, config.get(TDeviceConfig::ID));
  h.set(t_hello_struct::new_DHCP, config.get(TDeviceConfig::DHCP));
  h.set(t_hello_struct::new_network, config.get(TDeviceConfig::_network));
  h.set(t_hello_struct::new_HostName, config.get(TDeviceConfig::HostName));
  return h;
}

// The request is taken only when both device ID and type match; otherwise nothing changes and
// false is returned. new_DHCP is stored as 0 or 1. presentAddress stays as it is until
// setPresentAddress is called.
bool DeviceModel::applyChangeNetwork(const t_hello_struct& req) {
  if (req.get(t_hello_struct::DeviceID) != config.get(TDeviceConfig::ID) ||
      req.get(t_hello_struct::DeviceType) != config.get(TDeviceConfig::DeviceType))
    return false;
  config.set(TDeviceConfig::DHCP, req.get(t_hello_struct::new_DHCP) ? 1 : 0);
  const t_network net = req.get(t_hello_struct::new_network);
  config.set(TDeviceConfig::_network, net);
  config.set(TDeviceConfig::HostName, req.get(t_hello_struct::new_HostName));
  log("network changed: host name " + GetDeviceText(config, TDeviceConfig::HostName) + ", DHCP " +
      (config.get(TDeviceConfig::DHCP) ? "on" : "off") + ", address " +
      TaddrToString(net.get(t_network::IP)));
  return true;
}

// The full record is the configuration, the two unionPad bytes right after it, and the live values
// with the clock's current time inserted. The time goes into a copy, so live itself never holds
// it.
TFullDeviceConfig DeviceModel::fullConfig() const {
  TFullDeviceConfig f;
  f.set(TFullDeviceConfig::Config, config);
  f.bytes[TDeviceConfig::Size] = unionPad[0];
  f.bytes[TDeviceConfig::Size + 1] = unionPad[1];
  TDinamicValues v = live;
  v.set(TDinamicValues::_DevDateTime, ToDevDateTime(clock.now()));
  f.set(TFullDeviceConfig::_DinVal, v);
  return f;
}

void DeviceModel::setPresentAddress(const Taddr& a) {
  // The configured IP follows the new address only while it equals the present one, so a
  // configuration with a different static IP keeps that IP. The live IP always follows.
  const auto configured = Nested(TDeviceConfig::_network, t_network::IP);
  if (config.get(configured) == presentAddress) config.set(configured, a);
  live.set(Nested(Nested(TDinamicValues::_local, t_local::_network), t_network::IP), a);
  presentAddress = a;
}

void DeviceModel::restoreDefaults() {
  // Factory settings keep what makes the device itself: its ID and MAC.
  DeviceIdentity id = identity_;
  // ID and address come from the current state, not from the identity given at construction, so an
  // ID changed by a configuration write survives a reset.
  id.id = config.get(TDeviceConfig::ID);
  id.address = presentAddress;
  const Taddr6 mac = config.get(TDeviceConfig::MACAddr);
  config = DefaultDeviceConfig(id);
  // The MAC is copied back after DefaultDeviceConfig, so a MAC written by the program replaces the
  // one made from the ID.
  config.set(TDeviceConfig::MACAddr, mac);
}

void DeviceModel::tick() {
  // ticks_/20 flips every 20 ticks. During ticks 1-19 the even-indexed sensors rise by 0.0625 per
  // tick and the odd ones fall; then the directions swap, about 1.25 degrees per half cycle.
  ++ticks_;
  auto io = live.get(TDinamicValues::_inout_);
  auto list = io.get(t_inout_struct::OWSL);
  // Each sensor swings slowly up and down by about a degree.
  const bool rising = (ticks_ / 20) % 2 == 0;
  for (int i = 0; i < UsedSensors(list); ++i) {
    const auto t = Nested(Nested(TOneWireSensorList::OWList[i], TOneWireSensor::v114), TOneWireSensor114::Temperature);
    list.set(t, list.get(t) + (rising == (i % 2 == 0) ? 0.0625f : -0.0625f));
  }
  io.set(t_inout_struct::OWSL, list);
  const auto ain0 = t_inout_struct::ADC_Values[0];
  // AIN0 gains 1.5 on odd ticks and loses it on even ones, so 4020.0 becomes 4021.5 and then
  // returns to 4020.0.
  io.set(ain0, io.get(ain0) + (ticks_ % 2 ? 1.5f : -1.5f));
  live.set(TDinamicValues::_inout_, io);
}

}  // namespace tarn::sim
