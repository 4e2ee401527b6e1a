/*
 * Turns a run's numeric states into list decisions (final, busy, colour, done) and row texts, and
 * decides what a run does after the configuration read. Moves rows between UpdateDeviceList.ini,
 * the device directory and a CSV export. Reading parses through IniFile with repeated sections
 * kept apart, drops the head section when HasStrayHeadLines finds one, and passes each value
 * through IniTextToUtf8. Saving makes section names unique ignoring ASCII case and writes through
 * WriteFileAtomic.
 */
#include "core/fleet/update_list.h"

#include <cstdio>
#include <unordered_set>

#include "core/archives/archive_book.h"
#include "core/fleet/ini_text.h"
#include "core/shell/ini.h"
#include "core/shell/settings.h"

namespace tarn {

bool UpdateStateFinal(int state) {
  switch (state) {
    case kUpdateIdle:
    case kUpdateUpdated:
    case kUpdateConfigRead:
    case kUpdateDiffers:
    case kUpdateBadCrc:
    case kUpdateWrongBuild:
    case kUpdateSkipped:
    case kUpdateFailed:
      return true;
    default:
      return false;
  }
}

// Busy covers 0 to 3 as a range plus 8 and 9, which lie outside it. State 4 (restarting) is not
// busy.
bool UpdateStateBusy(int state) {
  return (state >= kUpdateConnecting && state <= kUpdateInstalling) || state == kUpdateErasing ||
         state == kUpdateErased;
}

UpdateRowColour UpdateStateColour(int state) {
  switch (state) {
    case kUpdateIdle:
    case kUpdateSkipped:
      return UpdateRowColour::Normal;
    case kUpdateRestarting:
      return UpdateRowColour::SkyBlue;
    case kUpdateUpdated:
    case kUpdateConfigRead:
      return UpdateRowColour::Yellow;
    default:
      // Every state of a run in progress or failed (0-3, 7-11); a state
      // from a newer program's file shows as a failure, never as success.
      return state < kUpdateIdle ? UpdateRowColour::Normal : UpdateRowColour::RedWhiteText;
  }
}

// format must take one double conversion, as update_text::kUploading does: with 42.5, "%6.2f" pads
// to " 42.50", giving "Uploading  42.50%". Output longer than the 64-byte buffer is cut short.
std::string UpdatePercentText(const char* format, double percent) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, percent);
  return buf;
}

std::string UpdateErrorAtText(uint32_t address) {
  char buf[64];
  std::snprintf(buf, sizeof buf, update_text::kErrorAt, static_cast<int>(address));
  return buf;
}

std::string UpdateRestartWaitText(int secondsLeft) {
  char buf[64];
  std::snprintf(buf, sizeof buf, update_text::kRestartWait, secondsLeft);
  return buf;
}

std::string UpdateWrongBuildText(int found, int expected) {
  return "Build " + std::to_string(found) + " found, " + std::to_string(expected) + " expected";
}

std::string UpdateSkippedText(int deviceType) { return "Skipped: device type " + std::to_string(deviceType); }

bool UpdateRowDone(int state, bool upload) {
  return state == kUpdateUpdated || state == kUpdateSkipped || (!upload && state == kUpdateConfigRead);
}

// A zero or negative elapsed time counts as 0 seconds. 125000 ms gives "text (2 min. 5 sec.)";
// 59000 ms gives "text (59 sec.)" with no minute part.
std::string UpdateTextWithElapsed(const std::string& text, int64_t elapsedMs) {
  const int64_t seconds = elapsedMs > 0 ? elapsedMs / 1000 : 0;
  std::string t = text + " (";
  if (seconds >= 60) t += std::to_string(seconds / 60) + " min. ";
  t += std::to_string(seconds % 60) + " sec.)";
  return t;
}

std::string UpdateDeviceTypeText(int deviceType) {
  if (deviceType == 1) return "BREL";
  if (deviceType == 10) return "BRReader";
  return "Unkown";
}

std::string UpdateBuildText(int version) {
  char buf[32];
  // "%03d" pads to three digits: 7 gives "007", 247 stays "247", 1234 prints all four digits.
  std::snprintf(buf, sizeof buf, "%03d", version);
  return buf;
}

std::string UpdateVersionLabel() { return "1.57"; }

UpdateAfterConfig DecideAfterConfigRead(int state, bool upload, bool imageLoaded, UpdateTypeChoice choice,
                                        int deviceType) {
  UpdateAfterConfig r;
  r.state = state;
  // A device reconnecting after an accepted install (state 4) counts as updated. A check run, or
  // an upload without a loaded image, only reads and ends as config read. With a type chosen, any
  // other type ends skipped; NotSelected matches no type, so it skips every device. Each of these
  // unticks the row.
  if (state == kUpdateRestarting) {
    r.untick = true;
    r.state = kUpdateUpdated;
  } else if (!upload || !imageLoaded) {
    r.untick = true;
    r.state = kUpdateConfigRead;
  } else if (choice != UpdateTypeChoice::AllDevices) {
    const bool match = (deviceType == 1 && choice == UpdateTypeChoice::Brel) ||
                       (deviceType == 10 && choice == UpdateTypeChoice::BrReader);
    if (!match) {
      r.untick = true;
      r.state = kUpdateSkipped;
    }
  }
  // Only states up to 3 (-1 included) lead to an erase in an upload run. States 5, 6 and 12 set
  // above, and any higher incoming state, return as they are. Example: state 0, upload, image
  // loaded, AllDevices gives state 8 with erase set and the tick kept.
  if (r.state > kUpdateInstalling || !upload) return r;
  r.state = kUpdateErasing;
  r.erase = true;
  return r;
}

namespace {

// A missing or unreadable value reads as not ticked, the same as an explicit false.
bool ParseCheckedText(const std::string& text) {
  const auto b = ParseBool(text);
  return b && *b;
}

// Lowers ASCII letters only, to match how section names are compared; other bytes, UTF-8 included,
// stay as they are.
std::string Lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::vector<UpdateListRow> ParseUpdateList(const std::string& bytes) {
  // Every section is a row, even one whose name repeats an earlier one.
  const IniFile ini = IniFile::parse(bytes, IniFile::RepeatedSections::KeepApart);
  // With stray lines before the first header, the loop takes sections().front() as the head
  // section holding them and skips it.
  const bool head = HasStrayHeadLines(bytes);
  std::vector<UpdateListRow> rows;
  rows.reserve(ini.sections().size());
  for (const IniFile::Section& s : ini.sections()) {
    if (head && &s == &ini.sections().front()) continue;
    auto text = [&s](const char* key) { return IniTextToUtf8(s.value(key).value_or(std::string())); };
    UpdateListRow r;
    r.name = IniTextToUtf8(s.name);
    r.ip = text("IP");
    r.deviceId = text("DeviceID");
    r.version = text("Version");
    r.build = text("Build");
    r.deviceType = text("DeviceType");
    r.signalQuality = text("SignalQuality");
    r.description = text("Description");
    const auto port = ParseInt(text("Port"));
    // An unreadable port, or one outside 1 to 65535, falls back to 37770.
    r.port = port && *port > 0 && *port <= 65535 ? static_cast<int>(*port) : kUpdateListDefaultPort;
    const auto state = ParseInt(text("State"));
    // A State outside -1 to 255, or not a number, reads as 0; numbers in that range pass through
    // even when no UpdateState names them.
    r.state = state && *state >= -1 && *state <= 255 ? static_cast<int>(*state) : 0;
    r.checked = ParseCheckedText(text("Checked"));
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string SerializeUpdateList(const std::vector<UpdateListRow>& rows) {
  IniFile ini;
  std::unordered_set<std::string> used;
  // The counter is not reset per name: rows "A", "A", "B", "B" become sections "A", "A 1", "B", "B
  // 2". If a generated name is already taken, the loop keeps counting.
  int counter = 0;  // one counter over the whole save
  for (const UpdateListRow& r : rows) {
    // Line breaks become spaces before the name is used as a section, so an entry is not split
    // when read back.
    const std::string name = OneLineText(r.name);
    std::string section = name;
    while (used.count(Lowered(section))) section = name + " " + std::to_string(++counter);
    used.insert(Lowered(section));
    ini.ensureSection(section);
    ini.setValue(section, "IP", OneLineText(r.ip));
    ini.setValue(section, "DeviceID", OneLineText(r.deviceId));
    ini.setValue(section, "Version", OneLineText(r.version));
    ini.setValue(section, "Build", OneLineText(r.build));
    ini.setValue(section, "DeviceType", OneLineText(r.deviceType));
    ini.setValue(section, "SignalQuality", OneLineText(r.signalQuality));
    ini.setValue(section, "Description", OneLineText(r.description));
    // Port and State are written as numbers and Checked through BoolText for ParseCheckedText to
    // read back. Build before/after and the start and end times are not written.
    ini.setValue(section, "Port", std::to_string(r.port));
    ini.setValue(section, "State", std::to_string(r.state));
    ini.setValue(section, "Checked", BoolText(r.checked));
  }
  return ini.serialize();
}

bool LoadUpdateList(const std::string& path, std::vector<UpdateListRow>& out) {
  // out is cleared first, so a failed read leaves no stale rows behind.
  out.clear();
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  out = ParseUpdateList(bytes);
  return true;
}

bool SaveUpdateList(const std::string& path, const std::vector<UpdateListRow>& rows) {
  return WriteFileAtomic(path, SerializeUpdateList(rows));
}

std::vector<UpdateListRow> UpdateRowsFromDirectory(const std::vector<DeviceListEntry>& entries) {
  std::vector<UpdateListRow> rows;
  rows.reserve(entries.size());
  for (const DeviceListEntry& e : entries) {
    UpdateListRow r;
    // A region gives names like "Vilniaus, Boiler house". A directory port of 0 (unreadable there)
    // becomes 37770.
    r.name = e.region.empty() ? e.name : e.region + ", " + e.name;
    r.ip = e.ip;
    r.port = e.port > 0 ? e.port : kUpdateListDefaultPort;
    r.state = kUpdateIdle;
    r.checked = true;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string UpdateResultsCsv(const std::vector<UpdateListRow>& rows) {
  std::string out =
      "Device name;Device IP address;Device ID;Device type;Build before;Build after;State;Text;Started;Ended\r\n";
  for (const UpdateListRow& r : rows) {
    const std::string address = r.ip + ":" + std::to_string(r.port);
    // The six text cells go through CsvCell, each followed by ';', and the state is a bare number.
    // The last cell ends with CR LF instead of ';', so each line has ten cells to match the head
    // line.
    for (const std::string* cell : {&r.name, &address, &r.deviceId, &r.deviceType, &r.buildBefore, &r.buildAfter}) {
      out += CsvCell(*cell);
      out += ';';
    }
    out += std::to_string(r.state);
    out += ';';
    for (const std::string* cell : {&r.description, &r.started}) {
      out += CsvCell(*cell);
      out += ';';
    }
    out += CsvCell(r.ended);
    out += "\r\n";
  }
  return out;
}

}  // namespace tarn
