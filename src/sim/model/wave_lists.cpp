/*
 * Holds the simulated wave device list and answers its chunked write, seal and read requests.
 * Writes fill the incoming scratch buffer strictly in order, with expected tracking the next
 * offset. The seal checks the scratch's length and CRC before it replaces list, and reads serve
 * list. The fault fields move the answered offsets, cut reads short or refuse seals without
 * changing what is stored.
 */
#include "sim/model/wave_lists.h"

#include <algorithm>

#include "core/common/bytes.h"
#include "core/link/commands.h"
#include "core/link/frame.h"
#include "core/wave/wave_list.h"
#include "core/wave/wave_list_transfer.h"
#include "sim/model/device_model.h"

namespace tarn::sim {

WaveLists WaveLists::Defaults() {
  WaveTree tree;
  WaveNode repeater{*ParseWaveMac("00112233AABB"), WaveKind::Repeater, {}};
  repeater.children.push_back(WaveNode{*ParseWaveMac("0A0B0C0D0E0F"), WaveKind::Device, {}});
  repeater.children.push_back(WaveNode{*ParseWaveMac("0A0B0C0D0E10"), WaveKind::Device, {}});
  tree.nodes.push_back(repeater);
  tree.nodes.push_back(WaveNode{*ParseWaveMac("1A2B3C4D5E6F"), WaveKind::Device, {}});
  std::string why;
  WaveLists w;
  w.list = *BuildWaveList(tree, why);
  return w;
}

std::vector<Reply> AnswerWaveListRequest(WaveLists& w, uint16_t command, const uint8_t* p, std::size_t n) {
  // Adds the signed shift in 64 bits, then wraps to 32; offset 0 with shift -1 gives 0xFFFFFFFF.
  auto shifted = [](uint32_t offset, int32_t shift) { return uint32_t(int64_t(offset) + shift); };
  switch (command) {
    case cmdWriteWaveListChunk: {
      if (n < kWaveChunkHead) return {};
      const uint32_t offset = readLe32(p);
      const uint32_t size = readLe32(p + 4);
      // The offset-plus-size sum is taken in size_t so it can't wrap below kScratchSize.
      if (size > kWaveChunkMax || size != n - kWaveChunkHead || std::size_t(offset) + size > WaveLists::kScratchSize)
        return {};
      if (offset == 0) {
        w.incoming.assign(WaveLists::kScratchSize, 0);
        w.expected = 0;
      }
      // A chunk at another offset is ignored but still answered with the offset expected; after a
      // seal the scratch is empty until a chunk at offset 0 starts it again.
      if (offset == w.expected && !w.incoming.empty()) {
        std::copy(p + kWaveChunkHead, p + n, w.incoming.begin() + offset);
        w.expected = offset + size;
      }
      return {Reply{cmdWriteWaveListChunkReply, WaveOffsetPayload(shifted(w.expected, w.writeOffsetShift))}};
    }
    case cmdWaveListDone: {
      if (n != 0) return {};
      // The length is the LE16 record count in the first two bytes times kWaveRecordSize plus 4;
      // its last two bytes hold the CRC of the bytes before them.
      const std::size_t length = w.incoming.size() >= 2 ? readLe16(w.incoming.data()) * kWaveRecordSize + 4 : 0;
      // The fault refusal comes before the checks and keeps the scratch, so a later seal of the
      // same upload can succeed.
      if (w.badCrcSeals > 0) {
        --w.badCrcSeals;
        ++w.refusedStores;
        return {Reply{cmdBadCrc, {}}};
      }
      if (length == 0 || length > kWaveMaxListLength || w.expected < length ||
          Crc16(w.incoming.data(), length - 2) != readLe16(w.incoming.data() + length - 2)) {
        ++w.refusedStores;
        return {Reply{cmdBadCrc, {}}};
      }
      // On success the scratch is dropped, so the next upload must start at offset 0.
      w.list.assign(w.incoming.begin(), w.incoming.begin() + length);
      w.incoming.clear();
      w.expected = 0;
      ++w.stores;
      return {Reply{cmdWaveListDoneReply, {}}};
    }
    case cmdReadWaveListChunk: {
      if (n != 4) return {};
      const uint32_t offset = readLe32(p);
      uint32_t size = 0;
      // An empty chunk is answered at or past the list's end, or from readEndsAt on.
      if (offset < w.list.size() && offset < w.readEndsAt)
        size = std::min<uint32_t>(uint32_t(kWaveChunkMax), uint32_t(w.list.size() - offset));
      // The answer for offset 0 is never shifted.
      const uint32_t answered = offset == 0 ? 0 : shifted(offset, w.readOffsetShift);
      return {
          Reply{cmdReadWaveListChunkReply, WaveChunkPayload(answered, size ? w.list.data() + offset : nullptr, size)}};
    }
    default:
      return {};
  }
}

}  // namespace tarn::sim
