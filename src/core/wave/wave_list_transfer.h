#pragma once
// Wave device list conversations over USB, as engines without I/O
// (core/link/transfer.h). The device paces both directions: each answer
// names the next chunk.
//
// Chunk record (payload of 0x2000 and of the answer 0x2005):
//   0  u32 Offset   byte offset of the chunk in the list
//   4  u32 Size     data bytes, at most 200
//   8  Size bytes   the data
// 0x2001 carries a u32, the offset the device wants next; 0x2004 the u32
// offset to read from.
#include <cstdint>
#include <string>
#include <vector>

#include "core/link/transfer.h"
#include "core/wave/wave_list.h"

namespace tarn {

constexpr std::size_t kWaveChunkHead = 8;
constexpr std::size_t kWaveChunkMax = 200;

std::vector<uint8_t> WaveChunkPayload(uint32_t offset, const uint8_t* data, uint32_t size);
std::vector<uint8_t> WaveOffsetPayload(uint32_t offset);

// Sends a device list (BuildWaveList's bytes) in chunks of up to 200 bytes
// from offset 0, each at the offset the device's 0x2001 asks for; that offset
// must be past the chunk just sent and within the list, otherwise the upload
// stops ("failed at byte N"). When the device asks for the end, 0x2002 seals
// the list; only 0x2003 is success ("List uploaded"), 0x7F01 is "Bad CRC".
class WaveListUploadTransfer : public TransferEngine {
 public:
  explicit WaveListUploadTransfer(std::vector<uint8_t> list) : list_(std::move(list)) {}
  std::string title() const override { return "wave list upload"; }
  static const char* doneMessage() { return "List uploaded"; }
  // Offsets of the chunks sent, in order.
  const std::vector<uint32_t>& chunkOffsets() const { return offsets_; }
  // Whether the chunks are all sent and the device checks the CRC now.
  bool checking() const { return finishing_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  TransferStep chunk(uint32_t offset);

  std::vector<uint8_t> list_;
  uint32_t lastOffset_ = 0;
  bool finishing_ = false;
  std::vector<uint32_t> offsets_;
};

// Reads the device's list with 0x2004 from offset 0. The first answer's
// Count (at most 3999) gives the length 25 Count + 4. Every answer must carry
// the offset asked for, a Size of at most 200 that its payload holds and that
// stays within the length; an empty chunk or a repeated offset before the end
// stops the read. Once the whole list is in, its CRC and records are checked
// (ReadWaveList). A failure names the byte where the read stopped.
class WaveListDownloadTransfer : public TransferEngine {
 public:
  std::string title() const override { return "wave list download"; }
  // Valid after success.
  const WaveTree& tree() const { return tree_; }
  const std::vector<uint8_t>& bytes() const { return buffer_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  TransferStep request(uint32_t offset);
  TransferStep failedAt(const std::string& what) const;

  std::vector<uint8_t> buffer_;
  uint32_t length_ = 0;  // known after the first answer
  uint32_t asked_ = 0;
  WaveTree tree_;
};

}  // namespace tarn
