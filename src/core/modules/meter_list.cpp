/*
 * Converts an M-Bus module's meter list between the device's bytes, a vector of meter entries, the
 * editing grid's text rows and a semicolon-separated file. The form sets both how many bytes go
 * over the link and how many entries fit. It is found after reading by which CRC matches, and it
 * is then needed to decode entries, build a new list and seal it. Text from the grid or a file
 * passes through DecimalUpTo and MeterCellsProblem, so both paths refuse the same cells with the
 * same wording. MeterListUnavailable and MeterListWriteRefusal return the reason a list cannot be
 * used or written, or an empty string.
 */
#include "core/modules/meter_list.h"

#include <cstdio>

#include "core/common/bytes.h"
#include "core/link/frame.h"

namespace tarn {

// Zero for None is what the CRC, seal and capacity helpers take to mean "no form", so they return
// early instead of touching bytes.
std::size_t MeterListLength(MeterListForm form) {
  switch (form) {
    case MeterListForm::Short: return TMBusDeviceList::kShortLength;
    case MeterListForm::Long: return TMBusDeviceList::kLongLength;
    case MeterListForm::None: break;
  }
  return 0;
}

std::size_t MeterListCapacity(MeterListForm form) {
  switch (form) {
    case MeterListForm::Short: return TMBusDeviceList::kShortMeters;
    case MeterListForm::Long: return TMBusDeviceList::kLongMeters;
    case MeterListForm::None: break;
  }
  return 0;
}

const char* MeterListFormName(MeterListForm form) {
  switch (form) {
    case MeterListForm::Short: return "short";
    case MeterListForm::Long: return "long";
    case MeterListForm::None: break;
  }
  return "none";
}

bool MeterListCrcMatches(const TMBusDeviceList& list, MeterListForm form) {
  const std::size_t length = MeterListLength(form);
  if (length == 0) return false;
  // The CRC covers every byte of the form except its last two, which hold the stored little-endian
  // CRC; for the short form, bytes 0..1901 are checked against 1902..1903.
  return Crc16(list.data(), length - 2) == readLe16(list.data() + length - 2);
}

MeterListForm MatchingMeterListForm(const TMBusDeviceList& list) {
  if (MeterListCrcMatches(list, MeterListForm::Short)) return MeterListForm::Short;
  if (MeterListCrcMatches(list, MeterListForm::Long)) return MeterListForm::Long;
  return MeterListForm::None;
}

void SealMeterList(TMBusDeviceList& list, MeterListForm form) {
  const std::size_t length = MeterListLength(form);
  if (length == 0) return;
  writeLe16(list.data() + length - 2, Crc16(list.data(), length - 2));
}

std::string MeterListUnavailable(uint8_t moduleType, int firmwareRevision) {
  if (moduleType != 1 && moduleType != 7)
    return "only M-Bus modules of types 1 and 7 keep a meter list (this slot holds type " +
           std::to_string(moduleType) + ")";
  if (firmwareRevision < 46)
    return "the device's firmware revision " + std::to_string(firmwareRevision) +
           " keeps no meter lists (46 or later is needed)";
  return {};
}

std::string MeterListWriteRefusal(const HeldMeterList& held, int32_t deviceId, uint16_t slot) {
  if (!held.read || held.form == MeterListForm::None)
    return "No meter list has been read from this device: read it first, so that its form is known.";
  if (held.deviceId != deviceId)
    return "The meter list shown was read from device " + std::to_string(held.deviceId) +
           "; it is written only there.";
  if (held.slot != slot)
    return "The meter list shown was read from slot " + std::to_string(held.slot + 1) +
           "; select that slot to write it, or read the list of slot " + std::to_string(slot + 1) + ".";
  return {};
}

std::vector<MeterEntry> MeterEntries(const TMBusDeviceList& list, MeterListForm form, bool* countDamaged) {
  const std::size_t capacity = MeterListCapacity(form);
  // Count comes from the device's bytes. Clamping it keeps the loop inside the form's entries; for
  // example, Count 500 in the long form yields 470 entries and flags damage.
  std::size_t count = list.get(TMBusDeviceList::Count);
  if (countDamaged) *countDamaged = count > capacity;
  if (count > capacity) count = capacity;
  std::vector<MeterEntry> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* p = list.data() + TMBusDeviceList::kEntriesOffset + i * TMBusDeviceList::kEntrySize;
    // Each 5-byte entry starts at 2 + 5*i: byte 0 is the M-Bus number and bytes 1..4 are the
    // device ID, little-endian.
    out.push_back(MeterEntry{readLe32(p + 1), p[0]});
  }
  return out;
}

std::optional<TMBusDeviceList> BuildMeterList(const std::vector<MeterEntry>& meters, MeterListForm form,
                                              std::string& why) {
  const std::size_t capacity = MeterListCapacity(form);
  if (capacity == 0) {
    why = "No meter list has been read, so its form is not known.";
    return std::nullopt;
  }
  if (meters.size() > capacity) {
    // The row named is the first one that does not fit, 1-based; for the short form that is row
    // 381.
    why = "Row " + std::to_string(capacity + 1) + ": the " + MeterListFormName(form) + " meter list holds at most " +
          std::to_string(capacity) + " meters.";
    return std::nullopt;
  }
  TMBusDeviceList list;
  // meters.size() is at most the capacity here (470 at most), so it fits the 16-bit Count.
  list.set(TMBusDeviceList::Count, meters.size());
  for (std::size_t i = 0; i < meters.size(); ++i) {
    uint8_t* p = list.data() + TMBusDeviceList::kEntriesOffset + i * TMBusDeviceList::kEntrySize;
    p[0] = meters[i].mbusNb;
    writeLe32(p + 1, meters[i].deviceId);
  }
  // Sealing comes last so that the CRC covers the final Count and entries.
  SealMeterList(list, form);
  return list;
}

namespace {

// A plain decimal number (digits only, at most 20 of them) up to max.
bool DecimalUpTo(const std::string& s, uint64_t max, uint64_t& value) {
  // UINT64_MAX has 20 digits, so longer text cannot fit. Empty text, signs and spaces are refused,
  // which makes an empty cell "not a number".
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = uint64_t(c - '0');
    // Overflow is tested before multiplying: v*10 + d <= max exactly when v <= (max - d)/10. For
    // example, with max 255, v 25 and d 6, 25 > 24, so 256 is refused.
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  value = v;
  return true;
}

// A cell as a message shows it: control bytes as \xNN.
std::string Shown(const std::string& cell) {
  std::string out;
  for (unsigned char c : cell) {
    // Control bytes and DEL are escaped so the message stays printable; for example, a NUL shows
    // as \x00.
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

// Why a Device ID / MBus Nb pair is not a meter, or empty.
std::string MeterCellsProblem(const std::string& deviceId, const std::string& mbusNb, MeterEntry& e) {
  uint64_t id = 0, nb = 0;
  // Parsing against the full 64-bit range first lets "4294967296" get the "above" message, while
  // text of more than 20 digits is "not a number".
  if (!DecimalUpTo(deviceId, UINT64_MAX, id)) return "the Device ID \"" + Shown(deviceId) + "\" is not a number";
  // The raw cell is safe to show unescaped here because it has passed as digits only.
  if (id > 0xFFFFFFFFull) return "the Device ID " + deviceId + " is above 4294967295";
  if (!DecimalUpTo(mbusNb, UINT64_MAX, nb)) return "the MBus Nb \"" + Shown(mbusNb) + "\" is not a number";
  if (nb > 255) return "the MBus Nb " + mbusNb + " is above 255";
  // e is written only after both cells pass.
  e.deviceId = uint32_t(id);
  e.mbusNb = uint8_t(nb);
  return {};
}

}  // namespace

std::optional<std::vector<MeterEntry>> MetersFromRows(const std::vector<MeterRowText>& rows, MeterListForm form,
                                                      std::string& why) {
  const std::size_t capacity = MeterListCapacity(form);
  // The size is checked before any cell, so an oversized grid is refused even when every cell is
  // valid.
  if (rows.size() > capacity) {
    why = "Row " + std::to_string(capacity + 1) + ": the " + MeterListFormName(form) + " meter list holds at most " +
          std::to_string(capacity) + " meters.";
    return std::nullopt;
  }
  std::vector<MeterEntry> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    MeterEntry e;
    const std::string problem = MeterCellsProblem(rows[i].deviceId, rows[i].mbusNb, e);
    if (!problem.empty()) {
      why = "Row " + std::to_string(i + 1) + ": " + problem + ".";
      return std::nullopt;
    }
    out.push_back(e);
  }
  return out;
}

// --- CSV ----------------------------------------------------------------------

namespace {

bool NeedsQuotes(const std::string& s) {
  for (unsigned char c : s)
    if (c <= ' ' || c == ';' || c == '"') return true;
  return false;
}

std::string Quoted(const std::string& s) {
  if (!NeedsQuotes(s)) return s;
  std::string q = "\"";
  for (char c : s) {
    // Each quote is doubled, so a"b is written as "a""b".
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace

std::string MeterListCsv(const std::vector<MeterRowText>& rows) {
  std::string out;
  // Every row ends with CR LF. The Nb cell is written as its text and is not renumbered.
  for (const MeterRowText& r : rows) out += Quoted(r.nb) + ";" + Quoted(r.deviceId) + ";" + Quoted(r.mbusNb) + "\r\n";
  return out;
}

std::vector<std::string> SplitMeterCsvLine(const std::string& line) {
  std::vector<std::string> fields;
  const std::size_t n = line.size();
  // Only spaces and tabs separate: any other control byte (a NUL) stays in
  // its field, which then is no number.
  auto blank = [&](std::size_t i) { return i < n && (line[i] == ' ' || line[i] == '\t'); };
  std::size_t i = 0;
  while (blank(i)) ++i;
  while (i < n) {
    std::string field;
    // A quoted field runs to its closing quote; without one, it takes the rest of the line.
    if (line[i] == '"') {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // Text glued to the closing quote belongs to the field.
      while (i < n && !blank(i) && line[i] != ';') field += line[i++];
    } else {
      while (i < n && !blank(i) && line[i] != ';') field += line[i++];
    }
    // An empty field is still pushed, so ";5" splits into "" and "5".
    fields.push_back(field);
    while (blank(i)) ++i;
    // Blanks around a ';' are absorbed into that one separator, while a run of blanks with no ';'
    // separates on its own, so "1 2 3" gives three fields.
    if (i < n && line[i] == ';') {
      ++i;
      while (blank(i)) ++i;
      if (i >= n) fields.emplace_back();  // a trailing ';' ends with an empty field
    }
  }
  return fields;
}

std::optional<std::vector<MeterRowText>> ReadMeterListCsv(const std::string& text, std::size_t maxRows,
                                                          std::string& why) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Three leading marker bytes are skipped so they do not become part of the first Nb.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break, and a lone CR or LF also ends a line. In "a\n\nb" the middle line
    // is empty, splits into no fields and is refused below.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  // Empty lines at the end (an editor's habit) hold no meter; one between
  // meters is still a line without its three fields.
  auto blankLine = [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; };
  while (!lines.empty() && blankLine(lines.back())) lines.pop_back();
  std::vector<MeterRowText> rows;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string where = "Line " + std::to_string(i + 1) + ": ";
    // The limit is checked as each line starts, so the line named is number maxRows + 1.
    if (rows.size() >= maxRows) {
      why = where + "the meter list holds at most " + std::to_string(maxRows) + " meters.";
      return std::nullopt;
    }
    const auto f = SplitMeterCsvLine(lines[i]);
    // Fields beyond the third are ignored.
    if (f.size() < 3) {
      why = where + "three fields (Nb; Device ID; MBus Nb) are needed, " + std::to_string(f.size()) + " found.";
      return std::nullopt;
    }
    uint64_t nb = 0;
    // The Nb only has to be a number; its value is not compared with the line's position.
    if (!DecimalUpTo(f[0], UINT64_MAX, nb)) {
      why = where + "the Nb \"" + Shown(f[0]) + "\" is not a number.";
      return std::nullopt;
    }
    MeterEntry e;
    const std::string problem = MeterCellsProblem(f[1], f[2], e);
    if (!problem.empty()) {
      why = where + problem + ".";
      return std::nullopt;
    }
    // The cells are kept as typed text; MetersFromRows later turns them into entries.
    rows.push_back(MeterRowText{f[0], f[1], f[2]});
  }
  // Written to a device, an empty list would wipe the one it holds.
  if (rows.empty()) {
    why = "The file holds no meter; a meter list needs at least one.";
    return std::nullopt;
  }
  return rows;
}

}  // namespace tarn
