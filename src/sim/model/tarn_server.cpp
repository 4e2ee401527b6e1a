/*
 * Answers one remote-server request packet for the simulated device and builds the reply packets.
 * A request is checked for marker, length, check byte and password before its function is looked
 * at. Archive reads in either numbering are rewritten into the device's own numbering and handed
 * to AnswerArchiveRequest. The other functions read or change DeviceModel state: module
 * configuration, outputs, clock, arrays, T4 value and restart counters. Replies are built by
 * Packet into TarnAnswer.packets, and a reboot sets TarnAnswer.reboot for the caller.
 */
#include "sim/model/tarn_server.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/archives/archive_packet.h"
#include "core/archives/archive_transfer.h"
#include "core/archives/tarn_system.h"
#include "core/common/bytes.h"
#include "sim/model/archive_arrays.h"
#include "sim/model/device_model.h"

namespace tarn::sim {

namespace {

uint8_t XorOf(const uint8_t* p, std::size_t n) { return ArchiveCheckByte(p, n); }

// Layout: two marker bytes, length n at bytes 4–5 counted from byte 6, device ID at 6, function at
// 20, body from 22, and a check byte last over the n-1 bytes from byte 6. With an empty body, n is
// 17, the packet is 23 bytes and the check byte sits at 22.
std::vector<uint8_t> Packet(uint32_t deviceId, uint16_t function, const std::vector<uint8_t>& body) {
  const std::size_t n = 16 + body.size() + 1;
  std::vector<uint8_t> p(n + 6, 0);
  p[0] = p[1] = 0x3C;
  p[4] = static_cast<uint8_t>(n & 0xFF);
  p[5] = static_cast<uint8_t>(n >> 8);
  writeLe32(p.data() + 6, deviceId);
  p[20] = static_cast<uint8_t>(function & 0xFF);
  p[21] = static_cast<uint8_t>(function >> 8);
  std::copy(body.begin(), body.end(), p.begin() + 22);
  p[n + 5] = XorOf(p.data() + 6, n - 1);
  return p;
}

}  // namespace

uint32_t TarnPasswordOf(const DeviceModel& m) { return ArchivePassword(m.config); }

TarnAnswer AnswerTarnRequest(DeviceModel& m, const uint8_t* p, std::size_t size) {
  TarnAnswer a;
  if (size < kArchiveHeadSize + 1 || readLe16(p) != kArchiveRequestMarker) return a;
  const std::size_t n = readLe16(p + 4);
  // n counts from byte 6, so the whole packet must be n+6 bytes, and the check byte at n+5 covers
  // the n-1 bytes before it.
  if (n < 17 || n + 6 != size || XorOf(p + 6, n - 1) != p[n + 5]) {
    m.log("remote server: a packet with a bad length or check byte: not answered");
    return a;
  }
  const uint32_t id = static_cast<uint32_t>(m.config.get(TDeviceConfig::ID));
  // Takes the upper three bytes of the 32-bit word at 14, to compare with the low 24 bits of the
  // device password.
  const uint32_t password = readLe32(p + 14) >> 8;
  if (password != (TarnPasswordOf(m) & 0xFFFFFFu)) {
    m.log("remote server: wrong password " + std::to_string(password) + ": not answered");
    return a;
  }
  const uint16_t function = readLe16(p + 20);
  // The body lies between the head and the check byte: n-17 bytes.
  const std::vector<uint8_t> body(p + kArchiveHeadSize, p + kArchiveHeadSize + (n - 17));
  auto reply = [&](uint16_t f, const std::vector<uint8_t>& b) { a.packets.push_back(Packet(id, f, b)); };
  auto wrongLength = [&] {
    m.log("remote server: function " + std::to_string(function) + " with a body of " + std::to_string(body.size()) +
          " bytes: WRONG LENGTH");
    reply(kTarnWrongLength, {});
  };

  // Archive reads, in either numbering.
  const bool tarnNumbers = function >= kTarnArraysTarnSystem && function < kTarnArraysTarnSystem + 4;
  const bool ownNumbers = function >= kArchiveFunctionBase && function < kArchiveFunctionBase + 4;
  if (tarnNumbers || ownNumbers) {
    // Comma expression: queues the WRONG LENGTH reply, then returns the answer.
    if (body.size() != 4) return wrongLength(), a;
    const int array = tarnNumbers ? function - kTarnArraysTarnSystem : function - kArchiveFunctionBase;
    // The copy gets the device's own function number and a fresh check byte (size-7 equals n-1),
    // so AnswerArchiveRequest sees a well-formed own-number request.
    std::vector<uint8_t> request(p, p + size);
    const uint16_t own = static_cast<uint16_t>(kArchiveFunctionBase + array);
    request[20] = static_cast<uint8_t>(own & 0xFF);
    request[21] = static_cast<uint8_t>(own >> 8);
    request.back() = XorOf(request.data() + 6, request.size() - 7);
    std::vector<uint8_t> answer = AnswerArchiveRequest(m.archives, id, request.data(), request.size());
    // An archive request the archive code doesn't answer gets no packet at all.
    if (answer.empty()) return a;
    if (tarnNumbers && answer.size() >= kArchiveHeadSize + 1) {
      // The reply carries the function it was asked with (bit 15 kept).
      const uint16_t got = readLe16(answer.data() + 20);
      // Keeps only the encrypted bit of the answered function, then re-seals the packet.
      const uint16_t f = static_cast<uint16_t>((got & kArchiveEncrypted) | function);
      answer[20] = static_cast<uint8_t>(f & 0xFF);
      answer[21] = static_cast<uint8_t>(f >> 8);
      answer.back() = XorOf(answer.data() + 6, answer.size() - 7);
    }
    a.packets.push_back(std::move(answer));
    return a;
  }

  switch (function) {
    case kTarnModuleConfig:
      // body[2] 3 reads the configuration, answered as a 4-byte head and the module bytes; body[2]
      // 2 with a full configuration behind the head writes it.
      if (body.size() == 4 && body[2] == 3) {
        std::vector<uint8_t> b = {0, 0, 3, 0};
        b.insert(b.end(), m.modules.bytes.begin(), m.modules.bytes.end());
        reply(kTarnModuleConfig, b);
      } else if (body.size() == 4 + TFullModuleConfig::Size && body[2] == 2) {
        TFullModuleConfig cfg;
        std::memcpy(cfg.bytes.data(), body.data() + 4, TFullModuleConfig::Size);
        // An unsealed configuration is refused and the model's modules stay unchanged.
        if (!ModuleConfigSealed(cfg)) {
          m.log("remote server: module configuration with a bad check value refused");
          reply(kTarnBadCrc, {});
        } else {
          m.modules = cfg;
          m.log("remote server: module configuration written");
          reply(kTarnModuleConfig, {0, 0, 2, 0});
        }
      } else {
        wrongLength();
      }
      return a;
    case kTarnExecute: {
      if (body.size() != 4) return wrongLength(), a;
      // Tested first, so a body with byte 1 equal to 2 sets T4 even when byte 0 is 255.
      if (body[1] == 2) {
        m.t4Value = readLe16(body.data() + 2);
        m.log("remote server: QVU-4 T4 set to " + std::to_string(m.t4Value));
        reply(kTarnExecute, {0, 2, 0, 0});
      } else if (body[0] == 255) {
        ++m.restarts;
        m.log("remote server: reboot");
        reply(kTarnExecute, {255, 1, 0, 0});
        a.reboot = true;
      } else if (body[0] < 6) {
        m.lastRestartedModule = body[0];
        m.log("remote server: module " + std::to_string(body[0]) + " scan started");
        reply(kTarnExecute, {body[0], 1, 0, 0});
      } else {
        reply(kTarnExecute, {body[0], 1, 0xFF, 0xFF});
      }
      return a;
    }
    case kTarnSetClock: {
      if (body.size() != 12) return wrongLength(), a;
      // The fields come from bytes 9 down to 4, the year as 2000 plus byte 9. An invalid time
      // leaves the clock unchanged but is still answered.
      CivilTime t{2000 + body[9], body[8], body[7], body[6], body[5], body[4]};
      if (IsValidCivil(t)) {
        m.clock.set(t);
        m.log("remote server: clock set to " + FormatCivil(t));
      }
      reply(kTarnSetClock, {});
      return a;
    }
    case kTarnDeleteArrays:
      if (body.size() != 16) return wrongLength(), a;
      ++m.archiveResets;
      // Every archive array is emptied.
      for (auto& list : m.archives.arrays) list.clear();
      m.log("remote server: all arrays deleted");
      reply(kTarnDeleteArrays, {});
      return a;
    case kTarnSlavesFound: {
      if (!body.empty()) return wrongLength(), a;
      // Answer: the count 6, then one 32-bit word per slot holding its module type, or 0xFFFFFFFF
      // where the type is 0 (28 bytes in all).
      std::vector<uint8_t> b(4 + 6 * 4, 0);
      writeLe32(b.data(), 6);
      for (std::size_t slot = 0; slot < 6; ++slot) {
        const uint8_t type = m.modules.type(slot);
        writeLe32(b.data() + 4 + 4 * slot, type ? type : 0xFFFFFFFFu);
      }
      reply(kTarnSlavesFound, b);
      return a;
    }
    case kTarnOutputs: {
      if (body.size() != 10 || body[0] != 0x97) return wrongLength(), a;
      auto io = m.live.get(TDinamicValues::_inout_);
      // Non-zero bytes 6 and 7 set output bits 0 and 1; the answer echoes both outputs and input
      // bits 0 and 1.
      const uint32_t outs = (body[6] ? 1u : 0u) | (body[7] ? 2u : 0u);
      io.set(t_inout_struct::OUT_Values, outs);
      m.live.set(TDinamicValues::_inout_, io);
      const uint32_t ins = io.get(t_inout_struct::IN_Values);
      reply(kTarnOutputs, {0x97, 0, 1, 0, 0, 0, uint8_t(outs & 1), uint8_t(outs >> 1), uint8_t(ins & 1),
                           uint8_t((ins >> 1) & 1)});
      return a;
    }
    default:
      m.log("remote server: unknown function " + std::to_string(function));
      // Unknown functions get the same code as a body of the wrong length.
      reply(kTarnWrongLength, {});
      return a;
  }
}

}  // namespace tarn::sim
