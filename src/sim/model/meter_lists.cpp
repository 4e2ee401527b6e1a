/*
 * Keeps one sealed meter list per slot and answers the chunked read, write, store, update and
 * clear requests on them. Reads are served from lists, while written chunks land in incoming at
 * their offset. A store or update-done copies incoming over that slot's list, so a slot's chunks
 * must come before its store. The slot's form gives the list length that bounds every offset, and
 * a write at offset 0 starts the scratch copy afresh.
 */
#include "sim/model/meter_lists.h"

#include <algorithm>

#include "core/common/bytes.h"
#include "core/link/commands.h"
#include "core/modules/meter_list_transfer.h"
#include "sim/model/device_model.h"

namespace tarn::sim {

MeterLists MeterLists::Defaults() {
  MeterLists m;
  // Every slot first gets an empty long-form list, so slots without meters hold a built list
  // rather than default bytes; slots 0 and 1 are then overwritten.
  for (std::size_t s = 0; s < kSlots; ++s) m.set(s, {}, MeterListForm::Long);
  m.set(0, {{12345678, 1}, {12345679, 2}, {4000000000u, 250}}, MeterListForm::Long);
  m.set(1, {{55500001, 10}, {55500002, 11}}, MeterListForm::Short);
  return m;
}

void MeterLists::set(std::size_t slot, const std::vector<MeterEntry>& meters, MeterListForm form) {
  std::string why;
  const auto list = BuildMeterList(meters, form, why);
  // When the list can't be built (the reason is dropped) or the slot is out of range, the slot
  // keeps its old list and form.
  if (!list || slot >= kSlots) return;
  lists[slot] = *list;
  forms[slot] = form;
}

std::vector<Reply> AnswerMeterListRequest(MeterLists& m, uint16_t command, const uint8_t* p, std::size_t n) {
  // Reads the slot as the little-endian 16-bit value in the first two payload bytes; fails on
  // fewer than 2 bytes or a slot of kSlots or more.
  auto slotOf = [&](std::size_t& slot) {
    if (n < 2) return false;
    slot = readLe16(p);
    return slot < MeterLists::kSlots;
  };
  std::size_t slot = 0;
  switch (command) {
    case cmdReadMeterList: {
      MeterListChunk h;
      // A read request is exactly a chunk head with no data behind it.
      if (n != kMeterChunkHead || !ReadMeterChunkHead(p, n, h) || !slotOf(slot)) return {};
      const std::size_t length = MeterListLength(m.forms[slot]);
      // The answered size is the smallest of the asked size, kMeterChunkMax and the bytes left;
      // for example length 100, offset 80 and asked 50 give 20 when kMeterChunkMax is at least 20,
      // and an offset at or past the end gives 0.
      const uint32_t size =
          h.offset >= length ? 0 : std::min<uint32_t>({h.size, uint32_t(kMeterChunkMax), uint32_t(length - h.offset)});
      // A copy, so the fault changes only this answer and the stored list stays intact.
      TMBusDeviceList data = m.lists[slot];
      // Each read from offset 0 uses up one damaged read and flips byte 3; a first chunk of 3
      // bytes or fewer doesn't show it.
      if (h.offset == 0 && m.damagedReads > 0) {
        --m.damagedReads;
        data.bytes[3] ^= 0x5A;
      }
      return {Reply{cmdReadMeterList, MeterChunkPayload(MeterListChunk{h.module, h.offset, size}, data.data() + h.offset)}};
    }
    case cmdWriteMeterList:
    case cmdUpdateMeterList: {
      MeterListChunk h;
      if (!ReadMeterChunkHead(p, n, h) || !slotOf(slot)) return {};
      const std::size_t length = MeterListLength(m.forms[slot]);
      // Data must fit the chunk: size within kMeterChunkMax, equal to the bytes after the head,
      // and offset plus size within the form's length.
      if (h.size > kMeterChunkMax || h.size != n - kMeterChunkHead || h.offset + std::size_t(h.size) > length)
        return {};
      // Chunks at other offsets are copied in without any order check.
      if (h.offset == 0) m.incoming[slot] = TMBusDeviceList{};
      std::copy(p + kMeterChunkHead, p + n, m.incoming[slot].data() + h.offset);
      // The answer head carries offset plus size as the next offset wanted, with size 0 and no
      // data.
      return {Reply{command, MeterChunkPayload(MeterListChunk{h.module, h.offset + h.size, 0})}};
    }
    case cmdStoreMeterList:
    case cmdUpdateMeterListDone:
      if (n != 2 || !slotOf(slot)) return {};
      // The scratch copy becomes the list as it stands, with no check of its content here.
      m.lists[slot] = m.incoming[slot];
      if (command == cmdStoreMeterList) {
        ++m.stores;
        return {Reply{cmdStoreMeterListReply, {}}};
      }
      ++m.updates;
      return {Reply{cmdUpdateMeterListDoneReply, {}}};
    case cmdClearMeterList:
      if (n != 2 || !slotOf(slot)) return {};
      ++m.clears;
      // Clearing rebuilds an empty list in the slot's current form and leaves incoming as it is.
      m.set(slot, {}, m.forms[slot]);
      return {Reply{cmdClearMeterList, {}}};
    default:
      return {};
  }
}

}  // namespace tarn::sim
