#pragma once
// The simulated device's four archive arrays and how it answers array reads
// (0x0008 with an archive packet -> 0x0818) and the erase (0x050F).
//
// The default arrays hold records for the cases a reader must survive:
//   0: meter records of two meters (one also relayed under another device
//      ID), a continuation reply (Code 1) in between, every value format
//      (0..16 and one unknown), a bad record time, a record with 61 values
//      (skipped by the reader) and one with none; the last record comes with
//      Code 3.
//   1: MODBUS records with several register blocks.
//   2: empty (the first answer is Code 3 with no record).
//   3: a single record, sent with Code 3, four bytes short of its last slot
//      (the four bytes its format reads are there).
#include <array>
#include <cstdint>
#include <vector>

namespace tarn::sim {

struct ArchiveEntry {
  std::vector<uint8_t> record;
  uint32_t deviceId = 0;  // 0: the device's own ID
  bool continuation = false;  // answered first with Code 1 (no record), then the record
};

struct ArchiveArrays {
  std::array<std::vector<ArchiveEntry>, 4> arrays;
  // Faults: a packet with a bad check byte every Nth reply (0: never); the
  // same address returned again and again from this record on (-1: never).
  int badCheckEvery = 0;
  int stuckAt = -1;
  // An array that never ends: past its last record the records come again
  // at ever higher addresses. And a device that answers every "next record"
  // request with "continue from" the address asked for.
  bool endless = false;
  bool continueForever = false;
  int replies = 0;
  std::array<long, 4> continuedAt{-1, -1, -1, -1};  // the continuation already answered per array

  static ArchiveArrays Defaults(uint32_t meterIdBase = 12345678);
};

// Meter and MODBUS records as the device writes them.
std::vector<uint8_t> MeterRecordBytes(const uint8_t time[6], uint32_t id, uint16_t manufacture,
                                      const std::vector<std::array<uint8_t, 13>>& slots);
std::vector<uint8_t> ModbusRecordBytes(const uint8_t time[6], uint8_t slave,
                                       const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& blocks);
// A 13-byte slot.
std::array<uint8_t, 13> Slot(uint8_t quantity, uint8_t unit, uint8_t storageTariff, uint8_t subunitFunction,
                             uint8_t format, uint64_t value);

// The answer to one archive request packet (27 bytes) for deviceId.
std::vector<uint8_t> AnswerArchiveRequest(ArchiveArrays& a, uint32_t deviceId, const uint8_t* request, std::size_t size);

}  // namespace tarn::sim
