#pragma once
// Meter list conversations, as engines without I/O (core/link/transfer.h).
// Every answer names the next step, so only one chunk is ever in flight.
//
// Chunk head (TMeterListChunk), payload of 0x2006, 0x2007 and 0x200B:
//   0  u16 Module   slot index 0..5
//   2  u32 Offset   byte offset of the chunk in the list
//   6  u32 Size     data bytes, at most 500
//   10 Size bytes   the data (absent in a read request)
#include <cstdint>
#include <string>
#include <vector>

#include "core/link/transfer.h"
#include "core/modules/meter_list.h"

namespace tarn {

constexpr std::size_t kMeterChunkHead = 10;
constexpr std::size_t kMeterChunkMax = 500;

struct MeterListChunk {
  uint16_t module = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};
std::vector<uint8_t> MeterChunkPayload(const MeterListChunk& head, const uint8_t* data = nullptr);
// The head of a chunk payload; false when it is shorter than 10 bytes.
bool ReadMeterChunkHead(const uint8_t* payload, std::size_t size, MeterListChunk& head);
std::vector<uint8_t> SlotPayload(uint16_t slot);

// Reads a slot's list: 0x2007 chunks of up to 500 bytes from offset 0 until
// the short CRC matches (from 1900 bytes on) or the long one (from 2350 on).
// A list that matches neither once the long form has arrived, or whose device
// sends an empty chunk, is read again from the start, at most kMaxReads
// times in all. Each answer must carry the slot and offset asked for and a
// Size that fits (<= 500, <= its data, within 2354 bytes); anything else
// ends the read ("failed at byte N"). Only a read that ends in a matching
// CRC gives a list.
class MeterListReadTransfer : public TransferEngine {
 public:
  static constexpr int kMaxReads = 3;
  explicit MeterListReadTransfer(uint16_t slot) : slot_(slot) {}
  std::string title() const override { return "meter list read of slot " + std::to_string(slot_ + 1); }

  uint16_t slot() const { return slot_; }
  // Valid after success.
  const TMBusDeviceList& list() const { return list_; }
  MeterListForm form() const { return form_; }
  int reads() const { return reads_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  TransferStep request(uint32_t offset);
  TransferStep restart();
  TransferStep failedAt(uint32_t at, const std::string& what) const;

  uint16_t slot_;
  TMBusDeviceList list_;
  MeterListForm form_ = MeterListForm::None;
  uint32_t asked_ = 0;
  int reads_ = 0;
};

// Writes (0x2006, then 0x2009 -> 0x200A) or updates (0x200B, then 0x200C ->
// 0x200D) a slot's list in the form it was read in. The device answers each
// chunk with the offset it wants next; that offset must be past the chunk
// just sent and within the list, and the answer must name the slot,
// otherwise the transfer stops ("failed at byte N") without storing.
class MeterListWriteTransfer : public TransferEngine {
 public:
  enum class Kind { Write, Update };
  MeterListWriteTransfer(Kind kind, uint16_t slot, const TMBusDeviceList& list, MeterListForm form);
  std::string title() const override {
    return std::string(kind_ == Kind::Write ? "meter list write" : "meter list update") + " of slot " +
           std::to_string(slot_ + 1);
  }
  // "Meter list stored" / "Meter list updated" after success.
  std::string doneMessage() const { return kind_ == Kind::Write ? "Meter list stored" : "Meter list updated"; }
  // Sizes of the chunks sent, in order.
  const std::vector<uint32_t>& chunkSizes() const { return chunks_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  TransferStep chunk(uint32_t offset);
  uint16_t chunkCommand() const;

  Kind kind_;
  uint16_t slot_;
  TMBusDeviceList list_;
  uint32_t length_ = 0;  // of the form the list was read in
  uint32_t lastOffset_ = 0;
  bool finishing_ = false;
  std::vector<uint32_t> chunks_;
};

// 0x2008 -> 0x2008: the slot's list emptied.
class MeterListClearTransfer : public TransferEngine {
 public:
  explicit MeterListClearTransfer(uint16_t slot) : slot_(slot) {}
  std::string title() const override { return "meter list clear of slot " + std::to_string(slot_ + 1); }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  uint16_t slot_;
};

}  // namespace tarn
