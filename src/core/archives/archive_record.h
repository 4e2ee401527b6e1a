#pragma once
// Archive records (TDeviceDataArray, at most 795 bytes) and the texts the
// archive window shows for them. Two views of the same bytes: a meter record
// (TDevHeader + up to 60 value slots of 13 bytes) or, when bytes 6..9 read
// "MODB", a MODBUS record (TMODB_Header + register blocks back to back).
//
// Every read stays inside the bytes that arrived: a slot or block cut short
// is marked so, never filled from elsewhere.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

constexpr std::size_t kMeterHeaderSize = 15;
constexpr std::size_t kModbusHeaderSize = 12;
constexpr std::size_t kSlotSize = 13;
constexpr int kMaxSlots = 60;

// _CUR_TIME: sec, min, hour, day, month, year (from 2000).
struct CivilStamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool IsValidStamp(const CivilStamp& t);
CivilStamp StampFromCurTime(const uint8_t* six);

struct ArchiveTextOptions {
  char32_t decimalSeparator = '.';
  // A valid date and time in the user's notation; empty: "yyyy.mm.dd hh:nn:ss".
  std::function<std::string(const CivilStamp&)> dateTime;
};

struct ArchiveSlot {
  uint8_t quantity = 0, unit = 0, storageTariff = 0, subunitFunction = 0, format = 0;
  std::array<uint8_t, 8> value{};
  bool complete = true;  // false: the record ended before the bytes the slot's format reads
  int storage() const { return storageTariff & 0x0F; }
  int tariff() const { return storageTariff >> 4; }
  int subunit() const { return subunitFunction & 0x3F; }
  int function() const { return subunitFunction >> 6; }
};

struct MeterRecord {
  CivilStamp time;
  uint32_t id = 0;
  uint16_t manufacture = 0;
  uint8_t modific = 0, countIndex = 0, vcount = 0;
  std::vector<ArchiveSlot> values;  // min(VCount, 60) slots; those past the record's end are left out
};

struct ModbusBlock {
  uint16_t startAddr = 0;
  uint8_t dataLen = 0;
  std::vector<uint8_t> data;  // what arrived of DataLen bytes
  bool truncated = false;
};

struct ModbusRecord {
  CivilStamp time;
  std::array<uint8_t, 6> rawTime{};
  std::string formatId;  // "MODB"
  uint8_t slaveAddr = 0, blockCount = 0;
  std::vector<ModbusBlock> blocks;
  bool truncated = false;  // the blocks ran past the end of the record
};

bool IsModbusRecord(const uint8_t* record, std::size_t size);

// Whether a record of an archive reply is passed on (ShowArchiveRecord):
// B (the body length, the Code/Addr word included) is at least 16, byte 14
// is not 0, and a meter record holds its slots (B >= 15 + 13 * VCount).
bool ArchiveRecordAccepted(const uint8_t* record, std::size_t bodyLength);

// Nothing for a meter record with VCount above 60 (skipped) or one shorter
// than its head.
std::optional<MeterRecord> ReadMeterRecord(const uint8_t* record, std::size_t size);
std::optional<ModbusRecord> ReadModbusRecord(const uint8_t* record, std::size_t size);

// "AAA" for 0x0421: 0x40 plus bits 10-14, 5-9, 0-4.
std::string ManufacturerLetters(uint16_t code);

// "Energy,T2,[kWh] {3}" for slot index 2 (see the qualifier order in the
// .cpp). Indexes outside the name tables show as "?N".
std::string ArchiveColumnTitle(const ArchiveSlot& slot, int index);

// The value text of format 0..16; "Nera formato" for any other.
std::string FormatArchiveValue(uint8_t format, const std::array<uint8_t, 8>& value, const ArchiveTextOptions& o = {});
// The number a value stands for, for plotting (formats 0..6 and the
// bit/hex integer formats 8..13, 16); nothing for dates, texts and others.
std::optional<double> ArchiveNumericValue(uint8_t format, const std::array<uint8_t, 8>& value);

// The record time, or "Bad time".
std::string RecordTimeText(const CivilStamp& t, const ArchiveTextOptions& o = {});

// "#0.###" with the given decimal separator.
std::string FormatFixed3(double v, char32_t sep);

}  // namespace tarn
