/*
 * Runs the upload and the download of the wave device list as step machines: begin() and reply()
 * each return a TransferStep that sends, waits, finishes or fails. An upload sends chunks starting
 * at offset 0, lets each reply name the next offset, and ends with a done command whose reply
 * completes it. A download asks for chunks by offset, learns the list length from the record count
 * in the first chunk, and parses the full buffer with ReadWaveList.
 */
#include "core/wave/wave_list_transfer.h"

#include <algorithm>

#include "core/common/bytes.h"
#include "core/link/commands.h"

namespace tarn {

std::vector<uint8_t> WaveChunkPayload(uint32_t offset, const uint8_t* data, uint32_t size) {
  // The head holds the offset at byte 0 and the size at byte 4, little-endian; the size is written
  // even when data is null, and then no data bytes follow.
  std::vector<uint8_t> p(kWaveChunkHead + (data ? size : 0));
  writeLe32(p.data(), offset);
  writeLe32(p.data() + 4, size);
  if (data) std::copy(data, data + size, p.begin() + kWaveChunkHead);
  return p;
}

std::vector<uint8_t> WaveOffsetPayload(uint32_t offset) {
  std::vector<uint8_t> p(4);
  writeLe32(p.data(), offset);
  return p;
}

// --- upload ---------------------------------------------------------------------

TransferStep WaveListUploadTransfer::begin() {
  // Fewer than 4 bytes (count and CRC) or more than 3999 records cannot form a valid list, so
  // nothing is sent.
  if (list_.size() < 4 || list_.size() > kWaveMaxListLength)
    return TransferStep::failed("The " + title() + " has no device list of a possible length (" +
                                std::to_string(list_.size()) + " bytes).");
  progress_.bytesTotal = list_.size();
  return chunk(0);
}

TransferStep WaveListUploadTransfer::chunk(uint32_t offset) {
  lastOffset_ = offset;
  offsets_.push_back(offset);
  // Both callers pass an offset below the list size, so this subtraction never wraps.
  const uint32_t size = std::min<uint32_t>(uint32_t(kWaveChunkMax), uint32_t(list_.size()) - offset);
  TransferRequest r;
  r.command = cmdWriteWaveListChunk;
  r.payload = WaveChunkPayload(offset, list_.data() + offset, size);
  return TransferStep::send(std::move(r));
}

TransferStep WaveListUploadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  // Once the done command is sent, only its reply counts; any other code, such as a late chunk
  // reply, is waited past.
  if (finishing_) {
    if (code != cmdWaveListDoneReply) return TransferStep::wait();
    return TransferStep::done();
  }
  if (code != cmdWriteWaveListChunkReply) return TransferStep::wait();
  auto failed = [&](const std::string& what) {
    return TransferStep::failed("The " + title() + " failed at byte " + std::to_string(lastOffset_) + ": " + what +
                                ".");
  };
  if (size < 4) return failed("the answer carries no offset");
  const uint32_t next = readLe32(payload);
  // The device must ask for a later byte that is still inside the list; an offset that repeats or
  // goes back would never finish, and one past the end would read outside list_.
  if (next <= lastOffset_ || next > list_.size())
    return failed("the device asks for byte " + std::to_string(next) + " next");
  progress_.bytesDone = next;
  if (next < list_.size()) return chunk(next);
  finishing_ = true;
  TransferRequest r;
  r.command = cmdWaveListDone;
  return TransferStep::send(std::move(r));
}

// --- download -------------------------------------------------------------------

TransferStep WaveListDownloadTransfer::begin() {
  buffer_.clear();
  length_ = 0;
  return request(0);
}

TransferStep WaveListDownloadTransfer::request(uint32_t offset) {
  asked_ = offset;
  TransferRequest r;
  r.command = cmdReadWaveListChunk;
  r.payload = WaveOffsetPayload(offset);
  r.retries = 2;
  return TransferStep::send(std::move(r));
}

TransferStep WaveListDownloadTransfer::failedAt(const std::string& what) const {
  std::string at = "byte " + std::to_string(asked_);
  if (length_ != 0) at += " of " + std::to_string(length_);
  return TransferStep::failed("The " + title() + " stopped at " + at + ": " + what + ".");
}

TransferStep WaveListDownloadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  if (code != cmdReadWaveListChunkReply) return TransferStep::wait();
  if (size < kWaveChunkHead) return failedAt("the answer has no chunk head");
  const uint32_t offset = readLe32(payload);
  const uint32_t chunk = readLe32(payload + 4);
  if (offset != asked_) {
    if (offset < asked_) return failedAt("the device sent byte " + std::to_string(offset) + " again");
    return failedAt("the answer is for byte " + std::to_string(offset));
  }
  if (chunk == 0) return failedAt("the device ended the list early");
  // The subtraction cannot wrap because size was checked against kWaveChunkHead above.
  if (chunk > kWaveChunkMax || chunk > size - kWaveChunkHead)
    return failedAt("the answer's size " + std::to_string(chunk) + " does not fit");
  const uint8_t* data = payload + kWaveChunkHead;
  // Only the first chunk sizes the buffer: its first two data bytes are the record count, so count
  // 2 gives 2*25 + 4 = 54 bytes.
  if (offset == 0) {
    if (chunk < 2) return failedAt("the first chunk does not hold the record count");
    const uint32_t count = readLe16(data);
    if (count > kWaveMaxNodes)
      return failedAt("the list announces " + std::to_string(count) + " records, at most " +
                      std::to_string(kWaveMaxNodes) + " are allowed");
    length_ = uint32_t(count * kWaveRecordSize + 4);
    buffer_.assign(length_, 0);
    progress_.bytesTotal = length_;
  }
  // Each later chunk must fit inside that length, which lets the copy below write straight into
  // buffer_.
  if (std::size_t(offset) + chunk > length_)
    return failedAt("the answer's size " + std::to_string(chunk) + " runs past the list's end");
  std::copy(data, data + chunk, buffer_.begin() + offset);
  const uint32_t next = offset + chunk;
  progress_.bytesDone = next;
  if (next < length_) return request(next);

  std::string why;
  auto tree = ReadWaveList(buffer_.data(), buffer_.size(), why);
  if (!tree) return TransferStep::failed("The " + title() + " was refused: " + why + ".");
  tree_ = std::move(*tree);
  return TransferStep::done();
}

}  // namespace tarn
