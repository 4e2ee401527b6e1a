#pragma once
// DeviceList.ini, the Ethernet device directory on disk: one section per
// device, in tree order, written whole each time.
//
//   [Boiler house]        device name; a second "Boiler house" is written
//   Region=Vilniaus       as "Boiler house 1", a third as "Boiler house 2"
//   City=Vilnius          (names compared ignoring case, as INI sections are)
//   Street=Gedimino 1     places above the device, empty when none
//   IP=192.168.1.50
//   Port=37770
//   Version=1.50.247      the version text last read from the device
//
// Texts are UTF-8 bytes. Place nodes without devices are not stored.
#include <string>
#include <vector>

namespace tarn {

struct DeviceListEntry {
  std::string name;    // UTF-8
  std::string region;  // level-0 place, UTF-8, empty when none
  std::string city;    // level-1 place
  std::string street;  // level-2 place
  std::string ip;
  int port = 0;  // 0..65535; an unreadable stored port reads as 0
  std::string version;
};

// Every section in file order. Never fails: a missing key reads as empty
// and an entry with an unreadable port is kept (with port 0), so a damaged
// line never costs the entries after it. Bytes that are not UTF-8 (a list
// written by an older program in the device code page) are read as that
// code page.
std::vector<DeviceListEntry> ParseDeviceList(const std::string& bytes);
std::string SerializeDeviceList(const std::vector<DeviceListEntry>& entries);

// A missing or unreadable file gives no entries and false.
bool LoadDeviceList(const std::string& path, std::vector<DeviceListEntry>& out);
// Writes the complete new file beside the old one and renames it over it,
// so the directory on disk is always either the old or the new one.
bool SaveDeviceList(const std::string& path, const std::vector<DeviceListEntry>& entries);

// The section name for name: name itself if unused, else "name 1",
// "name 2", ... (used is compared ignoring ASCII case).
std::string UniqueSectionName(const std::string& name, const std::vector<std::string>& used);

// A device node's text: "name [host:port] - vversion", or "name [host:port]"
// while the version text is empty.
std::string DeviceNodeText(const std::string& name, const std::string& host, int port, const std::string& version);

// The map service when the setting "MapServiceAddress" is not set.
constexpr const char* kDefaultMapService = "https://maps.google.com";

// Location lookup on the map service.
// The query: region (when not empty) and name joined by a comma, spaces as
// '+', double quotes removed.
std::string LocationQuery(const std::string& region, const std::string& name);
// Request target of the geocoding interface for a query.
std::string GeocodeRequestTarget(const std::string& query);
// The map page at a found place, lat and lng as received.
std::string MapPagePath(const std::string& query, const std::string& lat, const std::string& lng);
// The search page, when nothing was found.
std::string SearchPagePath(const std::string& query);
// Percent-encodes everything but letters, digits, "-._~" and the '+' and ','
// the query is built with (UTF-8 bytes above 0x7F included).
std::string EncodeQueryText(const std::string& utf8);

}  // namespace tarn
