#pragma once
// The simulated device's wave radio device list and how it answers the list
// requests over USB (0x2000, 0x2002, 0x2004).
//
// Chunks written with 0x2000 go to a scratch buffer in order: a chunk at
// offset 0 starts a new list, any other chunk is taken only at the offset the
// device asked for. Each answer (0x2001) carries the offset wanted next.
// 0x2002 makes the scratch list the device's list when its length and CRC
// match (0x2003), otherwise it answers 0x7F01 and keeps the old one.
#include <cstdint>
#include <vector>

namespace tarn::sim {

struct Reply;

struct WaveLists {
  static constexpr std::size_t kScratchSize = 100000;

  std::vector<uint8_t> list;      // sealed device list bytes
  std::vector<uint8_t> incoming;  // scratch of the upload
  uint32_t expected = 0;          // next offset of the upload

  // Faults of the read answers: from this offset on every answer is an
  // empty chunk; the Offset of every answer after the one for offset 0 is
  // moved by readOffsetShift.
  uint32_t readEndsAt = UINT32_MAX;
  int32_t readOffsetShift = 0;
  // Fault of the write answers: the offset asked for next is moved by this.
  int32_t writeOffsetShift = 0;
  // Fault of the seal: the next this many 0x2002 are answered 0x7F01 as if
  // the list's CRC were wrong, and the list kept is not replaced.
  int badCrcSeals = 0;

  int stores = 0;
  int refusedStores = 0;

  // A repeater with two devices and a device of its own under the root.
  static WaveLists Defaults();
};

// The replies to one wave list request; an empty vector when the request is
// not one the device takes (the caller answers it as a bad request).
std::vector<Reply> AnswerWaveListRequest(WaveLists& w, uint16_t command, const uint8_t* payload, std::size_t size);

}  // namespace tarn::sim
