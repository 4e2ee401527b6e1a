#pragma once
// The simulated device's meter lists, one per module slot, and how it answers
// the meter list requests (0x2006 ... 0x200C).
//
// Each slot keeps its list in the form the firmware of that slot uses (short:
// 1904 bytes, long: 2354). Chunks written with 0x2006 / 0x200B go to a
// scratch copy; 0x2009 / 0x200C make it the slot's list. Each chunk answer
// carries the offset the device wants next.
#include <array>
#include <cstdint>
#include <vector>

#include "core/modules/meter_list.h"

namespace tarn::sim {

struct Reply;

struct MeterLists {
  static constexpr std::size_t kSlots = 6;
  std::array<TMBusDeviceList, kSlots> lists{};
  std::array<MeterListForm, kSlots> forms{};
  std::array<TMBusDeviceList, kSlots> incoming{};

  // Faults: the next N reads from offset 0 deliver data with one byte
  // flipped (the list then matches neither CRC for that read).
  int damagedReads = 0;

  int stores = 0;
  int updates = 0;
  int clears = 0;

  // Slot 0 holds three meters in the long form, slot 1 two in the short form;
  // the others are empty long-form lists.
  static MeterLists Defaults();
  // Replaces a slot's list with these meters in the form (sealed).
  void set(std::size_t slot, const std::vector<MeterEntry>& meters, MeterListForm form);
};

// The replies to one meter list request; an empty vector when the request is
// not one the device takes (the caller answers it as a bad request).
std::vector<Reply> AnswerMeterListRequest(MeterLists& m, uint16_t command, const uint8_t* payload, std::size_t size);

}  // namespace tarn::sim
