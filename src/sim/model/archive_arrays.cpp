/*
 * Builds sample archive records and answers archive requests over them. Meter records carry a
 * 15-byte header and 13-byte slots; Modbus records carry a 12-byte header and register blocks.
 * Defaults fills arrays 0, 1 and 3 with well-formed and malformed records. AnswerArchiveRequest
 * checks a request, turns its code and address into a record index in one of four arrays, and
 * builds the reply. The ArchiveArrays settings then bend that reply: endless wrapping, a stuck
 * address, one-time continuations, never-ending continues and corrupted checks.
 */
#include "sim/model/archive_arrays.h"

#include <cstring>

#include "core/archives/archive_packet.h"
#include "core/common/bytes.h"

namespace tarn::sim {

std::array<uint8_t, 13> Slot(uint8_t quantity, uint8_t unit, uint8_t storageTariff, uint8_t subunitFunction,
                             uint8_t format, uint64_t value) {
  std::array<uint8_t, 13> s{quantity, unit, storageTariff, subunitFunction, format};
  // The value fills bytes 5 to 12 low byte first: 123456 (0x01E240) gives 40 E2 01 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) s[5 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  return s;
}

std::vector<uint8_t> MeterRecordBytes(const uint8_t time[6], uint32_t id, uint16_t manufacture,
                                      const std::vector<std::array<uint8_t, 13>>& slots) {
  // Bytes 12 and 13 stay zero and byte 14 holds the slot count, so four slots make a 67-byte
  // record.
  std::vector<uint8_t> r(15, 0);
  std::memcpy(r.data(), time, 6);
  writeLe32(r.data() + 6, id);
  r[10] = static_cast<uint8_t>(manufacture & 0xFF);
  r[11] = static_cast<uint8_t>(manufacture >> 8);
  r[14] = static_cast<uint8_t>(slots.size());
  for (const auto& s : slots) r.insert(r.end(), s.begin(), s.end());
  return r;
}

std::vector<uint8_t> ModbusRecordBytes(const uint8_t time[6], uint8_t slave,
                                       const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& blocks) {
  std::vector<uint8_t> r(12, 0);
  std::memcpy(r.data(), time, 6);
  std::memcpy(r.data() + 6, "MODB", 4);
  r[10] = slave;
  r[11] = static_cast<uint8_t>(blocks.size());
  for (const auto& [start, data] : blocks) {
    // Each block adds three bytes plus its data: the start address low byte first, then one byte
    // of data length.
    r.push_back(static_cast<uint8_t>(start & 0xFF));
    r.push_back(static_cast<uint8_t>(start >> 8));
    r.push_back(static_cast<uint8_t>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
  }
  return r;
}

ArchiveArrays ArchiveArrays::Defaults(uint32_t meterIdBase) {
  ArchiveArrays a;
  // 2024.05.17 10:44:xx (sec, min, hour, day, month, year - 2000)
  const uint8_t t0[6] = {0, 44, 10, 17, 5, 24}, t1[6] = {0, 59, 10, 17, 5, 24}, t2[6] = {0, 14, 11, 17, 5, 24};
  const uint8_t badTime[6] = {70, 61, 25, 31, 2, 24};
  const uint16_t kam = 0x2C2D;  // "KAM"
  const uint16_t abb = 0x0442;  // "ABB"
  std::vector<std::array<uint8_t, 13>> energy = {
      Slot(1, 37, 0x00, 0x00, 4, 123456),     // Energy,[kWh] {1}
      Slot(2, 6, 0x00, 0x00, 5, 0x4144CCCD),  // Volume 12.3 m3 as a Single
      Slot(5, 12, 0x00, 0x00, 2, 0xFF38),     // Temperature -200
      Slot(1, 37, 0x21, 0x40, 3, 4000),       // storage 1, tariff 2, function 1
  };
  a.arrays[0].push_back({MeterRecordBytes(t0, meterIdBase, kam, energy), 0, false});
  energy[0] = Slot(1, 37, 0x00, 0x00, 4, 123999);
  a.arrays[0].push_back({MeterRecordBytes(t1, meterIdBase, kam, energy), 0, true});
  // Every format, and one the program does not know.
  std::vector<std::array<uint8_t, 13>> formats;
  const uint64_t samples[] = {5,          0x01AB,     0xFFFF,     0xFFFFFFFF, 4000000000u, 0x3F800000,
                              0x400921FB54442D18ull, 0x001E110A0507E8ull, 5, 0x8001, 0x80000001u, 0xAB,
                              0x01AB, 0xDEADBEEF, 0x4241, 0, 0x0123456789ABCDEFull, 0};
  // f % 85 + 1 gives quantities 1 to 18, one slot for each format 0 to 17.
  for (uint8_t f = 0; f <= 17; ++f) formats.push_back(Slot(static_cast<uint8_t>(f % 85 + 1), 0, 0, 0, f, samples[f]));
  a.arrays[0].push_back({MeterRecordBytes(t2, meterIdBase + 1, abb, formats), 0, false});
  a.arrays[0].push_back({MeterRecordBytes(badTime, meterIdBase, kam, energy), 0, false});
  std::vector<std::array<uint8_t, 13>> many(61, Slot(1, 37, 0, 0, 0, 1));
  std::vector<uint8_t> tooMany = MeterRecordBytes(t0, meterIdBase + 2, kam, many);
  // 61 slots make 15 + 793 = 808 bytes. Cutting to 795 keeps 60 whole slots while byte 14 still
  // says 61.
  tooMany.resize(795);  // as long as a record can be
  a.arrays[0].push_back({tooMany, 0, false});
  a.arrays[0].push_back({MeterRecordBytes(t0, meterIdBase + 3, kam, {}), 0, false});
  // The first meter again, relayed under another device's ID.
  a.arrays[0].push_back({MeterRecordBytes(t2, meterIdBase, kam, energy), 777, false});

  a.arrays[1].push_back({ModbusRecordBytes(t0, 3, {{0x0100, {1, 2, 3, 4}}, {0x0200, {0xAA, 0xBB}}}), 0, false});
  a.arrays[1].push_back({ModbusRecordBytes(t1, 3, {{0x0100, {5, 6, 7, 8}}, {0x0300, std::vector<uint8_t>(16, 0x5A)}}), 0, false});

  std::vector<uint8_t> shortOne = MeterRecordBytes(t0, meterIdBase + 4, kam, energy);
  // The 67-byte record becomes 63 bytes.
  shortOne.resize(shortOne.size() - 4);  // the last value's high bytes missing
  a.arrays[3].push_back({shortOne, 0, false});
  return a;
}

std::vector<uint8_t> AnswerArchiveRequest(ArchiveArrays& a, uint32_t deviceId, const uint8_t* p, std::size_t n) {
  if (n != kArchiveRequestSize || readLe16(p) != kArchiveRequestMarker) return {};
  uint8_t x = 0;
  // The check byte is the XOR of every byte from offset 6 up to the one before it.
  for (std::size_t i = 6; i + 1 < n; ++i) x ^= p[i];
  if (x != p[n - 1]) return {};
  const uint16_t function = readLe16(p + 20);
  const int array = function - kArchiveFunctionBase;
  // Array 2 gets no records in Defaults, so requests to it get the end reply at once.
  if (array < 0 || array > 3) return {};
  const uint32_t word = readLe32(p + 22);
  const uint8_t code = static_cast<uint8_t>(word & 0xFF);
  // The low byte of the word is the code, and the upper 24 bits are the address.
  const uint32_t addr = word >> 8;
  const auto& list = a.arrays[static_cast<std::size_t>(array)];
  // Record k (0-based) lives at address k + 1; Code 0 asks for the first,
  // Code 2 for the one after addr, Code 4 for the one at addr again.
  std::size_t index;
  // Start also forgets any continuation already given, so a new pass meets it again.
  if (code == kArchiveStart) {
    index = 0;
    a.continuedAt[static_cast<std::size_t>(array)] = -1;
  }
  else if (code == kArchiveNext)
    index = addr;
  else if (code == kArchiveRepeat)
    index = addr == 0 ? 0 : addr - 1;
  else
    return {};
  // Only requests with a known code count toward replies, which badCheckEvery uses.
  ++a.replies;
  std::vector<uint8_t> reply;
  // Every Next then gets a continue with the same address and no record, so the reader never moves
  // on.
  if (a.continueForever && code == kArchiveNext) {
    reply = BuildArchiveReply(deviceId, function, kArchiveContinue, addr, {});
  } else if (a.endless && !list.empty() && index >= list.size() - 1) {
    // From the last index on, records repeat from the first and the code stays Next. With seven
    // records, index 6 gives the first record at address 7, and index 7 the second at address 8.
    const ArchiveEntry& e = list[(index - (list.size() - 1)) % list.size()];
    reply = BuildArchiveReply(e.deviceId ? e.deviceId : deviceId, function, kArchiveNext, static_cast<uint32_t>(index + 1),
                              e.record);
  } else if (index >= list.size()) {
    // Past the end, the reply carries the requested index as its address and no record.
    reply = BuildArchiveReply(deviceId, function, kArchiveEnd, static_cast<uint32_t>(index), {});
  } else {
    const ArchiveEntry& e = list[index];
    const uint32_t id = e.deviceId ? e.deviceId : deviceId;
    uint32_t at = static_cast<uint32_t>(index + 1);
    // With stuckAt 2, indexes 2 and up all report address 2.
    if (a.stuckAt >= 0 && static_cast<int>(index) >= a.stuckAt) at = static_cast<uint32_t>(a.stuckAt);
    long& continued = a.continuedAt[static_cast<std::size_t>(array)];
    // The continue reply carries the request's device ID, not the entry's.
    if (e.continuation && code == kArchiveNext && continued != static_cast<long>(index)) {
      // Answered once with "continue from here" (no record): the reader then
      // asks for the record after the same address again.
      continued = static_cast<long>(index);
      reply = BuildArchiveReply(deviceId, function, kArchiveContinue, static_cast<uint32_t>(index), {});
    }
    if (reply.empty()) {
      // The final record comes with the end code instead of Next.
      const bool last = index + 1 == list.size();
      reply = BuildArchiveReply(id, function, last ? kArchiveEnd : kArchiveNext, at, e.record);
    }
  }
  // With badCheckEvery 3, the 3rd, 6th and later multiples of 3 have their last byte inverted.
  if (a.badCheckEvery > 0 && a.replies % a.badCheckEvery == 0) reply.back() ^= 0xFF;
  return reply;
}

}  // namespace tarn::sim
