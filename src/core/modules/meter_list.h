#pragma once
// The meter list an M-Bus module (types 1 and 7) keeps per slot: which
// meters it reads, by M-Bus primary address and device ID.
//
// The device keeps the list in one of two forms, told apart only by which
// CRC-16 matches after reading:
//   short form: Count, 380 entries, CRC over bytes 0..1901 at 1902 (1904 bytes)
//   long form:  Count, 470 entries, CRC over bytes 0..2351 at 2352 (2354 bytes)
// The long form's entries overlay the short form's CRC, so a long list never
// carries the short CRC (it would land inside entry 380).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/record.h"

namespace tarn {

enum class MeterListForm : uint8_t { None = 0, Long = 1, Short = 2 };

struct TMBusDeviceList : Record<2354> {
  static constexpr U16 Count{0};
  static constexpr U16 CRC{1902};       // short form
  static constexpr U16 CRC_X46{2352};   // long form
  static constexpr std::size_t kEntriesOffset = 2;
  static constexpr std::size_t kEntrySize = 5;
  static constexpr std::size_t kShortLength = 1904;
  static constexpr std::size_t kLongLength = 2354;
  static constexpr std::size_t kShortMeters = 380;
  static constexpr std::size_t kLongMeters = 470;
};
static_assert(TMBusDeviceList::kEntriesOffset + TMBusDeviceList::kShortMeters * 5 == TMBusDeviceList::CRC.off);
static_assert(TMBusDeviceList::kEntriesOffset + TMBusDeviceList::kLongMeters * 5 == TMBusDeviceList::CRC_X46.off);

// Bytes transferred and meters held by a form (0 for None).
std::size_t MeterListLength(MeterListForm form);
std::size_t MeterListCapacity(MeterListForm form);
const char* MeterListFormName(MeterListForm form);  // "short", "long", "none"

// Whether the CRC of the form matches the bytes.
bool MeterListCrcMatches(const TMBusDeviceList& list, MeterListForm form);
// The form whose CRC matches, the short form checked first (as the device's
// readers do); None when neither does.
MeterListForm MatchingMeterListForm(const TMBusDeviceList& list);
// Stores the CRC of the form (and only that one).
void SealMeterList(TMBusDeviceList& list, MeterListForm form);

// Meter lists are kept by M-Bus modules of types 1 and 7 on firmware revision
// 46 or later. Empty when the slot has one; otherwise why not.
std::string MeterListUnavailable(uint8_t moduleType, int firmwareRevision);

struct MeterEntry {
  uint32_t deviceId = 0;
  uint8_t mbusNb = 0;
  friend bool operator==(const MeterEntry& a, const MeterEntry& b) {
    return a.deviceId == b.deviceId && a.mbusNb == b.mbusNb;
  }
};

// The meters of a list read in the given form. A Count beyond the form's
// capacity is a damaged list: the capacity's worth is returned and
// countDamaged set, never bytes past the form's entries.
std::vector<MeterEntry> MeterEntries(const TMBusDeviceList& list, MeterListForm form, bool* countDamaged = nullptr);

// A sealed list of the form holding the meters; nothing when there are more
// meters than the form holds (why names the first row that does not fit).
std::optional<TMBusDeviceList> BuildMeterList(const std::vector<MeterEntry>& meters, MeterListForm form,
                                              std::string& why);

// One row of the meter list window as text: "Nb", "Device ID", "MBus Nb".
struct MeterRowText {
  std::string nb, deviceId, mbusNb;
};

// The rows of a grid as meters. A Device ID or MBus Nb that is not a plain
// decimal number (an empty cell too), a Device ID above 4294967295, an MBus
// Nb above 255 or more rows than the form holds is refused with the 1-based
// row named in why; nothing is cut to fit.
std::optional<std::vector<MeterEntry>> MetersFromRows(const std::vector<MeterRowText>& rows, MeterListForm form,
                                                      std::string& why);

// A list as read from a device: it may be written back only to the device,
// slot and form it came from, and only after the read succeeded.
struct HeldMeterList {
  bool read = false;
  int32_t deviceId = 0;  // 0 when the link holds no configuration to name the device
  uint16_t slot = 0;
  MeterListForm form = MeterListForm::None;
  TMBusDeviceList list;
};
// Why the held list may not be written to slot of device deviceId, or empty.
std::string MeterListWriteRefusal(const HeldMeterList& held, int32_t deviceId, uint16_t slot);

// --- CSV exchange -------------------------------------------------------------
// One line per row, the three cells joined by ';'. A cell holding ';', a
// space, a control character or a double quote is quoted, quotes doubled.
std::string MeterListCsv(const std::vector<MeterRowText>& rows);
// Splits one line into fields: ';' separates, so does a run of spaces or tabs outside
// double quotes; "" inside quotes is one quote.
std::vector<std::string> SplitMeterCsvLine(const std::string& line);
// Reads a whole file. Every line needs three fields that are numbers
// (Nb, Device ID 0..4294967295, MBus Nb 0..255; any other byte in one, a
// NUL too, refuses the line), at most maxRows lines and at least one meter;
// otherwise nothing is returned and why names the line.
std::optional<std::vector<MeterRowText>> ReadMeterListCsv(const std::string& text, std::size_t maxRows,
                                                          std::string& why);

}  // namespace tarn
