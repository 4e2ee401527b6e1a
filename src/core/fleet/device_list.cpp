/*
 * Converts the device list between its INI text and DeviceListEntry records, and builds the node
 * text and map paths for a device. Parsing keeps every section as its own device and converts the
 * name, region, city and street through IniTextToUtf8. Serialising gives each repeated name,
 * compared without ASCII case, a numbered suffix through SectionNames, so each device gets its own
 * section. LocationQuery builds a search text that EncodeQueryText then percent-encodes for the
 * map paths.
 */
#include "core/fleet/device_list.h"

#include <unordered_map>
#include <unordered_set>

#include "core/common/codepage.h"
#include "core/fleet/ini_text.h"
#include "core/shell/ini.h"
#include "core/shell/settings.h"

namespace tarn {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::vector<DeviceListEntry> ParseDeviceList(const std::string& bytes) {
  // Every section is a device of its own, even when its name repeats one
  // before it (in any case): merged, the second device would be lost at the
  // next save. The save gives the repeated name its " 1", " 2" suffix.
  const IniFile ini = IniFile::parse(bytes, IniFile::RepeatedSections::KeepApart);
  std::vector<DeviceListEntry> out;
  const bool head = HasStrayHeadLines(bytes);
  out.reserve(ini.sections().size());
  for (const IniFile::Section& s : ini.sections()) {
    // Lines before the first section belong to no device.
    if (head && &s == &ini.sections().front()) continue;
    auto text = [&s](const char* key) { return s.value(key).value_or(std::string()); };
    DeviceListEntry e;
    e.name = IniTextToUtf8(s.name);
    e.region = IniTextToUtf8(text("Region"));
    e.city = IniTextToUtf8(text("City"));
    e.street = IniTextToUtf8(text("Street"));
    e.ip = text("IP");
    const auto port = ParseInt(text("Port"));
    // A port that does not parse, or lies outside 0 to 65535, becomes 0.
    e.port = port && *port >= 0 && *port <= 65535 ? static_cast<int>(*port) : 0;
    e.version = text("Version");
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

std::string Lowered(const std::string& s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return l;
}

// Section names given out so far, ignoring ASCII case, with the next suffix
// to try per name, so that a list of many equal names is written in linear
// time.
class SectionNames {
 public:
  // nextSuffix_ keeps the last number used for each lowered name, so later repeats continue from
  // it: "Pump", "pump", "Pump" give "Pump", "pump 1", "Pump 2". The do-while also skips a suffix
  // already taken by a literal name such as an earlier "Pump 1".
  std::string take(const std::string& name) {
    const std::string key = Lowered(name);
    std::string chosen = name;
    if (used_.count(key)) {
      int& k = nextSuffix_[key];
      do {
        chosen = name + " " + std::to_string(++k);
      } while (used_.count(Lowered(chosen)));
    }
    used_.insert(Lowered(chosen));
    return chosen;
  }

 private:
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, int> nextSuffix_;
};

}  // namespace

std::string UniqueSectionName(const std::string& name, const std::vector<std::string>& used) {
  std::unordered_set<std::string> taken;
  for (const std::string& u : used) taken.insert(Lowered(u));
  // Same rule as SectionNames but without its memory: used {"Pump", "pump 1"} and the name "PUMP"
  // give "PUMP 2".
  if (!taken.count(Lowered(name))) return name;
  for (int k = 1;; ++k) {
    const std::string candidate = name + " " + std::to_string(k);
    if (!taken.count(Lowered(candidate))) return candidate;
  }
}

std::string SerializeDeviceList(const std::vector<DeviceListEntry>& entries) {
  IniFile ini;
  SectionNames names;
  for (const DeviceListEntry& e : entries) {
    // The name is flattened to one line before the uniqueness check, so the check sees the section
    // name exactly as it will be written.
    const std::string section = names.take(OneLineText(e.name));
    ini.ensureSection(section);
    ini.setValue(section, "Region", OneLineText(e.region));
    ini.setValue(section, "City", OneLineText(e.city));
    ini.setValue(section, "Street", OneLineText(e.street));
    ini.setValue(section, "IP", OneLineText(e.ip));
    ini.setValue(section, "Port", std::to_string(e.port));
    ini.setValue(section, "Version", OneLineText(e.version));
  }
  return ini.serialize();
}

bool LoadDeviceList(const std::string& path, std::vector<DeviceListEntry>& out) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    // Clears out on a failed read so the caller never keeps a stale list; parsing itself cannot
    // fail.
    out.clear();
    return false;
  }
  out = ParseDeviceList(bytes);
  return true;
}

bool SaveDeviceList(const std::string& path, const std::vector<DeviceListEntry>& entries) {
  return WriteFileAtomic(path, SerializeDeviceList(entries));
}

std::string DeviceNodeText(const std::string& name, const std::string& host, int port, const std::string& version) {
  std::string t = name + " [" + host + ":" + std::to_string(port) + "]";
  // The version part appears only when present: "A", "h", 80, "2" give "A [h:80] - v2".
  if (!version.empty()) t += " - v" + version;
  return t;
}

std::string LocationQuery(const std::string& region, const std::string& name) {
  // Double quotes are dropped and spaces become '+': region "North" and name "Old Mill" give
  // "North,Old+Mill".
  const std::string joined = region.empty() ? name : region + "," + name;
  std::string q;
  for (char c : joined) {
    if (c == '"') continue;
    q += c == ' ' ? '+' : c;
  }
  return q;
}

std::string EncodeQueryText(const std::string& utf8) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // '+' and ',' are kept so LocationQuery's separators stay literal; every other byte becomes
    // %XX in upper-case hex, including each byte of a multi-byte UTF-8 character, so é (C3 A9)
    // gives %C3%A9.
    if (IsUnreserved(c) || c == '+' || c == ',') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string GeocodeRequestTarget(const std::string& query) {
  return "/maps/api/geocode/xml?address=" + EncodeQueryText(query);
}

std::string MapPagePath(const std::string& query, const std::string& lat, const std::string& lng) {
  // Latitude and longitude are encoded the same way as the query; the text after them is a fixed
  // suffix appended unchanged.
  return "/maps/search/" + EncodeQueryText(query) + "/@" + EncodeQueryText(lat) + "," + EncodeQueryText(lng) +
         ",300m/data=!3m1!1e3";
}

std::string SearchPagePath(const std::string& query) { return "/maps/search/" + EncodeQueryText(query); }

}  // namespace tarn
