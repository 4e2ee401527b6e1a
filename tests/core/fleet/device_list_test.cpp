/*
 * Checks the device list text: each entry becomes a section named after the device, with Region,
 * City, Street, IP, Port and Version lines ending in CRLF. Saving renames a name that clashes,
 * ignoring case, with one already written by adding " 1", " 2" and so on, so no two sections share
 * a name. Reading keeps file order, passes over what it cannot use and turns a bad port into 0.
 * The helpers at the end build the node caption and the map query, request and page paths.
 */
#include "core/fleet/device_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/shell/ini.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// Fields go in the struct's order: name, region, city, street, ip, port, version.
DeviceListEntry entry(std::string name, std::string region, std::string city, std::string street, std::string ip,
                      int port, std::string version) {
  return DeviceListEntry{std::move(name), std::move(region), std::move(city), std::move(street),
                         std::move(ip),   port,              std::move(version)};
}

// Compares all seven fields one by one.
void expectSame(const DeviceListEntry& a, const DeviceListEntry& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.region, b.region);
  EXPECT_EQ(a.city, b.city);
  EXPECT_EQ(a.street, b.street);
  EXPECT_EQ(a.ip, b.ip);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.version, b.version);
}

TEST(DeviceList, FileTextAndDuplicateNames) {
  const std::vector<DeviceListEntry> entries = {
      entry("N", "\xC5\xBD" "emaitija", "Tel\xC5\xA1" "iai", "Turgaus 5", "192.168.1.50", 37770, "1.50.247"),
      entry("n", "", "", "", "10.0.0.7", 4001, ""),
      entry("N", "", "", "", "10.0.0.8", 37770, ""),
      entry("N 1", "", "", "", "10.0.0.9", 37770, ""),
  };
  // Naming runs in order and ignores case: "n" meets "N" and becomes "n 1"; the third "N" finds "N
  // 1" taken by "n 1" and becomes "N 2"; "N 1" meets "n 1" and becomes "N 1 1".
  const std::string text = SerializeDeviceList(entries);
  EXPECT_EQ(text,
            "[N]\r\nRegion=\xC5\xBD" "emaitija\r\nCity=Tel\xC5\xA1" "iai\r\nStreet=Turgaus 5\r\nIP=192.168.1.50\r\n"
            "Port=37770\r\nVersion=1.50.247\r\n"
            "[n 1]\r\nRegion=\r\nCity=\r\nStreet=\r\nIP=10.0.0.7\r\nPort=4001\r\nVersion=\r\n"
            "[N 2]\r\nRegion=\r\nCity=\r\nStreet=\r\nIP=10.0.0.8\r\nPort=37770\r\nVersion=\r\n"
            "[N 1 1]\r\nRegion=\r\nCity=\r\nStreet=\r\nIP=10.0.0.9\r\nPort=37770\r\nVersion=\r\n");
  // Read back in file order; the later devices bear the longer names.
  const auto back = ParseDeviceList(text);
  ASSERT_EQ(back.size(), 4u);
  expectSame(back[0], entries[0]);
  EXPECT_EQ(back[1].name, "n 1");
  EXPECT_EQ(back[2].name, "N 2");
  EXPECT_EQ(back[3].name, "N 1 1");
  EXPECT_EQ(back[3].ip, "10.0.0.9");
}

TEST(DeviceList, ReadingToleratesWhatOlderAndHandEditedFilesHold) {
  const std::string text =
      "; written by hand\r\n"
      "[Katil\xE0ne]\n"  // not UTF-8: the device code page (0xE0 is "ą" there)
      "Region=Vilniaus\n"
      "IP=10.1.1.1\n"
      "Port=not a port\n"
      "[Second]\n"
      "Port=70000\n"
      "IP=10.1.1.2\n"
      "Street=  Gedimino 1  \n"
      "[Third]\n"
      "IP=10.1.1.3\n"
      "Port=4001\n";
  // Bare LF endings and the ; comment line are accepted; a port that is not a number, or is out of
  // range like 70000, reads as 0; values are trimmed and absent keys read as empty.
  const auto e = ParseDeviceList(text);
  ASSERT_EQ(e.size(), 3u);  // a bad port costs none of the entries after it
  EXPECT_EQ(e[0].name, "Katil\xC4\x85ne");
  EXPECT_EQ(e[0].region, "Vilniaus");
  EXPECT_EQ(e[0].city, "");
  EXPECT_EQ(e[0].port, 0);
  EXPECT_EQ(e[1].name, "Second");
  EXPECT_EQ(e[1].port, 0);
  EXPECT_EQ(e[1].street, "Gedimino 1");
  EXPECT_EQ(e[2].port, 4001);
  EXPECT_EQ(e[2].version, "");

  // Empty text gives no entries.
  EXPECT_TRUE(ParseDeviceList("").empty());
  // A UTF-8 byte order mark before the first section is no device.
  const auto bom = ParseDeviceList("\xEF\xBB\xBF[A]\r\nIP=1.2.3.4\r\nPort=1\r\n");
  ASSERT_EQ(bom.size(), 1u);
  EXPECT_EQ(bom[0].name, "A");
}

// Sections whose names differ only in case (an older or hand-edited file)
// are two devices; the next save keeps both under names that no longer clash.
TEST(DeviceList, SectionsDifferingOnlyInCaseStayTwoDevices) {
  const auto e = ParseDeviceList("[Pump]\r\nIP=10.0.0.1\r\nPort=1\r\n[PUMP]\r\nIP=10.0.0.2\r\nPort=2\r\n"
                                 "[Pump]\r\nIP=10.0.0.3\r\nPort=3\r\n");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].name, "PUMP");
  EXPECT_EQ(e[1].ip, "10.0.0.2");
  EXPECT_EQ(e[2].port, 3);
  // On save "PUMP" clashes with "Pump" and becomes "PUMP 1"; the third "Pump" finds "Pump 1" taken
  // by it and becomes "Pump 2".
  const std::string saved = SerializeDeviceList(e);
  EXPECT_EQ(saved,
            "[Pump]\r\nRegion=\r\nCity=\r\nStreet=\r\nIP=10.0.0.1\r\nPort=1\r\nVersion=\r\n"
            "[PUMP 1]\r\nRegion=\r\nCity=\r\nStreet=\r\nIP=10.0.0.2\r\nPort=2\r\nVersion=\r\n"
            "[Pump 2]\r\nRegion=\r\nCity=\r\nStreet=\r\nIP=10.0.0.3\r\nPort=3\r\nVersion=\r\n");
  EXPECT_EQ(ParseDeviceList(saved).size(), 3u);
}

// Many devices of one name: every one is written under its own section.
TEST(DeviceList, ManyEqualNamesAllSurviveASave) {
  // 3000 equal names become Meter, Meter 1 up to Meter 2999; then "meter 7" clashes with "Meter 7"
  // and takes "meter 7 1".
  std::vector<DeviceListEntry> entries(3000, entry("Meter", "", "", "", "10.0.0.1", 1, ""));
  entries.push_back(entry("meter 7", "", "", "", "10.0.0.2", 2, ""));
  const auto back = ParseDeviceList(SerializeDeviceList(entries));
  ASSERT_EQ(back.size(), entries.size());
  EXPECT_EQ(back[0].name, "Meter");
  EXPECT_EQ(back[1].name, "Meter 1");
  EXPECT_EQ(back[2999].name, "Meter 2999");
  EXPECT_EQ(back[3000].name, "meter 7 1");  // "Meter 7" was taken before it
  EXPECT_EQ(back[3000].ip, "10.0.0.2");
}

TEST(DeviceList, LineBreaksInNamesNeverSplitAnEntry) {
  // Each CR and each LF becomes a space, so CRLF leaves two spaces.
  const auto back = ParseDeviceList(SerializeDeviceList({entry("BAD\r\nNAME", "R\nX", "", "", "1.2.3.4", 1, "")}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, "BAD  NAME");
  EXPECT_EQ(back[0].region, "R X");
  EXPECT_EQ(back[0].ip, "1.2.3.4");
}

TEST(DeviceList, SaveReplacesTheWholeFile) {
  test::TempDir dir;
  const std::string path = dir.file("DeviceList.ini");
  std::vector<DeviceListEntry> out;
  // A missing file loads as false with nothing read.
  EXPECT_FALSE(LoadDeviceList(path, out));
  EXPECT_TRUE(out.empty());

  ASSERT_TRUE(SaveDeviceList(path, {entry("A", "R", "C", "", "1.1.1.1", 37770, "")}));
  // The second save replaces the first entry rather than adding to it.
  ASSERT_TRUE(SaveDeviceList(path, {entry("B", "", "", "", "2.2.2.2", 37771, "1.50.201")}));
  ASSERT_TRUE(LoadDeviceList(path, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "B");

  // No temporary files stay behind.
  int files = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) files += f.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(DeviceList, NodeTextAndMapAddresses) {
  // The version suffix appears only when a version is given.
  EXPECT_EQ(DeviceNodeText("Boiler", "10.0.0.7", 37770, ""), "Boiler [10.0.0.7:37770]");
  EXPECT_EQ(DeviceNodeText("Boiler", "10.0.0.7", 37770, "1.50.247"), "Boiler [10.0.0.7:37770] - v1.50.247");

  struct Case {
    const char* region;
    const char* name;
    const char* query;
  } cases[] = {
      {"", "Boiler house", "Boiler+house"},
      {"Vilnius", "Gedimino \"pr.\" 1", "Vilnius,Gedimino+pr.+1"},
      {"\xC5\xBD" "emaitija", "A", "\xC5\xBD" "emaitija,A"},
  };
  // Spaces become +, double quotes are dropped, and a non-empty region goes before the name with a
  // comma.
  for (const Case& c : cases) EXPECT_EQ(LocationQuery(c.region, c.name), c.query) << c.name;

  EXPECT_EQ(GeocodeRequestTarget("Vilnius,Gedimino+pr.+1"), "/maps/api/geocode/xml?address=Vilnius,Gedimino+pr.+1");
  // Only the address is encoded: the non-ASCII bytes and /, &, = and # are percent-encoded, while
  // the comma and + stay.
  EXPECT_EQ(GeocodeRequestTarget("\xC5\xBD" "emaitija,A/B&c=d#"),
            "/maps/api/geocode/xml?address=%C5%BDemaitija,A%2FB%26c%3Dd%23");
  // The coordinates go into the page path as given, with a fixed 300m view.
  EXPECT_EQ(MapPagePath("Vilnius,A", "54.6871555", "25.2796514"),
            "/maps/search/Vilnius,A/@54.6871555,25.2796514,300m/data=!3m1!1e3");
  EXPECT_EQ(SearchPagePath("Vilnius,A+B"), "/maps/search/Vilnius,A+B");
}

}  // namespace
