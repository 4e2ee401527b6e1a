/*
 * Exercises the update device list end to end. It covers the INI-style text with CRLF lines and
 * one bracketed section per row, how damaged entries are repaired on load, atomic saving and
 * loading, and the rows built from the device directory. It also covers the helpers that turn a
 * row's state, progress and timings into display texts, colours, done flags, next-step decisions
 * and a CSV report. Most tests build rows with the local helper, serialize them, parse the text
 * back and compare field by field, so save and load are checked together.
 */
#include "core/fleet/update_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

using namespace tarn;
using tarn::test::TempDir;

namespace {

// Sets only the five fields the tests vary; every other field keeps whatever UpdateListRow
// default-constructs to.
UpdateListRow row(std::string name, std::string ip, int port, int state, bool checked) {
  UpdateListRow r;
  r.name = std::move(name);
  r.ip = std::move(ip);
  r.port = port;
  r.state = state;
  r.checked = checked;
  return r;
}

}  // namespace

TEST(UpdateList, FileTextKeyOrderAndNamesMadeUniqueOverTheWholeSave) {
  UpdateListRow first = row("N", "10.0.0.1", 37770, kUpdateUpdated, true);
  first.deviceId = "1300417";
  first.version = "1.57";
  first.build = "247";
  first.deviceType = "BREL";
  first.signalQuality = "23";
  first.description = "Successfully updated (2 min. 5 sec.)";
  const std::vector<UpdateListRow> rows = {
      first,
      row("n", "10.0.0.2", 4001, kUpdateIdle, false),
      row("\xC5\xBD" "emaitija, B", "10.0.0.3", 37770, kUpdateConfigRead, true),
      row("\xC5\xBD" "emaitija, B", "10.0.0.4", 37770, kUpdateIdle, true),
      row("N 1", "10.0.0.5", 37770, kUpdateIdle, true),
  };
  const std::string text = SerializeUpdateList(rows);
  // Only the text before the second section is compared. The keys come out in a fixed order, IP
  // first and Port, State, Checked last. State is written as a number (kUpdateUpdated saves as 5)
  // and Checked as True. The search for "[n 1]" also shows that the second row's header is written
  // with its renamed name.
  EXPECT_EQ(text.substr(0, text.find("[n 1]")),
            "[N]\r\nIP=10.0.0.1\r\nDeviceID=1300417\r\nVersion=1.57\r\nBuild=247\r\nDeviceType=BREL\r\n"
            "SignalQuality=23\r\nDescription=Successfully updated (2 min. 5 sec.)\r\nPort=37770\r\nState=5\r\n"
            "Checked=True\r\n");
  // One counter for the whole save: the second "N" (any case) takes 1, the
  // second "Žemaitija, B" takes 2, and "N 1" (taken by then) takes 3.
  const auto back = ParseUpdateList(text);
  // Renaming changes names only, so the row count must come back unchanged.
  ASSERT_EQ(back.size(), rows.size());
  EXPECT_EQ(back[0].name, "N");
  // The duplicate check ignores case, but the renamed row keeps its own lower-case spelling and
  // only gains the suffix.
  EXPECT_EQ(back[1].name, "n 1");
  EXPECT_EQ(back[2].name, "\xC5\xBD" "emaitija, B");
  EXPECT_EQ(back[3].name, "\xC5\xBD" "emaitija, B 2");
  EXPECT_EQ(back[4].name, "N 1 3");
  EXPECT_EQ(back[1].port, 4001);
  EXPECT_EQ(back[1].state, kUpdateIdle);
  EXPECT_FALSE(back[1].checked);
  // The long description, with its parentheses and spaces, survives the round trip unchanged.
  EXPECT_EQ(back[0].description, first.description);
  EXPECT_EQ(back[0].signalQuality, "23");
}

TEST(UpdateList, ThreeRowsOfOneNameAreSavedAsNameN1N2) {
  // Three identical rows: the first keeps the bare name, and the repeats take the counter values 1
  // and 2 in order.
  const std::vector<UpdateListRow> rows(3, row("Boiler", "10.0.0.1", 37770, kUpdateIdle, true));
  const auto back = ParseUpdateList(SerializeUpdateList(rows));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].name, "Boiler");
  EXPECT_EQ(back[1].name, "Boiler 1");
  EXPECT_EQ(back[2].name, "Boiler 2");
}

// A parse never fails on damaged text. A line before the first section yields no row, unreadable
// or out-of-range values fall back to defaults, and keys a section lacks keep their defaults.
TEST(UpdateList, DamagedEntriesLoadWithTheirDefaults) {
  const std::string text =
      "stray line\r\n"
      "[A]\r\nIP=10.0.0.1\r\nPort=abc\r\nState=x\r\nChecked=maybe\r\n"
      "[B]\r\nIP=10.0.0.2\r\nState=7\r\nChecked=true\r\n"
      "[C]\r\nIP=10.0.0.3\r\nPort=70000\r\nState=-1\r\nChecked=1\r\n"
      "[A]\r\nIP=10.0.0.4\r\nPort=502\r\n"
      // A name written by an older program in the device code page.
      "[\xDE" "emaitija]\r\nIP=10.0.0.5\r\n";
  const auto rows = ParseUpdateList(text);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].port, 37770);  // not a number
  EXPECT_EQ(rows[0].state, 0);     // unreadable
  EXPECT_FALSE(rows[0].checked);
  EXPECT_EQ(rows[1].port, 37770);  // missing
  // State 7 is within range and is kept as is; lower-case "true" still ticks the row.
  EXPECT_EQ(rows[1].state, kUpdateDiffers);
  EXPECT_TRUE(rows[1].checked);
  EXPECT_EQ(rows[2].port, 37770);  // out of range
  // A negative state falls back to kUpdateIdle, whereas unreadable text gave 0. "1" counts as
  // ticked.
  EXPECT_EQ(rows[2].state, kUpdateIdle);
  EXPECT_TRUE(rows[2].checked);
  EXPECT_EQ(rows[3].ip, "10.0.0.4");  // a repeated section is a row of its own
  EXPECT_EQ(rows[3].port, 502);
  // A name byte that is not valid UTF-8 is read as the device code page and converted. It comes
  // out as the same two-byte UTF-8 form that the earlier test's names use.
  EXPECT_EQ(rows[4].name, "\xC5\xBD" "emaitija");
}

TEST(UpdateList, SavedAtomicallyAndLoadedBack) {
  TempDir dir;
  // A fresh temporary directory, so the directory count at the end sees only what the save
  // produced.
  const std::string path = (std::filesystem::path(dir.path()) / "UpdateDeviceList.ini").string();
  std::vector<UpdateListRow> rows;
  // Loading a file that does not exist returns false and leaves the vector empty.
  EXPECT_FALSE(LoadUpdateList(path, rows));
  EXPECT_TRUE(rows.empty());
  ASSERT_TRUE(SaveUpdateList(path, {row("A", "10.0.0.1", 37770, kUpdateConfigRead, true)}));
  ASSERT_TRUE(LoadUpdateList(path, rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, kUpdateConfigRead);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(UpdateList, RowsFromTheDirectory) {
  std::vector<DeviceListEntry> entries(2);
  entries[0].name = "Boiler";
  entries[0].region = "Vilniaus";
  entries[0].ip = "10.0.0.1";
  entries[0].port = 4001;
  entries[0].version = "1.50.247";
  entries[1].name = "Pump";
  entries[1].ip = "10.0.0.2";
  entries[1].port = 0;  // unreadable in the directory file
  // Directory entries become fresh update rows. Region and name are joined as "region, name" when
  // a region is given, and a port of 0 is replaced by the default 37770.
  const auto rows = UpdateRowsFromDirectory(entries);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Vilniaus, Boiler");
  EXPECT_EQ(rows[0].port, 4001);
  EXPECT_TRUE(rows[0].checked);
  EXPECT_EQ(rows[0].state, kUpdateIdle);
  // The directory's version string is not split into a build here, so build stays empty.
  EXPECT_TRUE(rows[0].build.empty());
  EXPECT_EQ(rows[1].name, "Pump");
  EXPECT_EQ(rows[1].port, 37770);
}

TEST(UpdateList, TextsOfARow) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  // Elapsed time is shown in truncated whole seconds: 125500 ms is 125 s, that is 2 min. 5 sec.
  // Minutes appear only from 60000 ms, and a negative time shows as 0 sec.
  for (const Case& c : {Case{0, "X (0 sec.)"}, Case{59999, "X (59 sec.)"}, Case{60000, "X (1 min. 0 sec.)"},
                        Case{125500, "X (2 min. 5 sec.)"}, Case{-5, "X (0 sec.)"}})
    EXPECT_EQ(UpdateTextWithElapsed("X", c.ms), c.text) << c.ms;
  // The percentage is right-aligned in a six-character field with two decimals. After the label's
  // own space, 42.50 gets one padding space, while 100.00 fills the field.
  EXPECT_EQ(UpdatePercentText(update_text::kUploading, 42.5), "Uploading  42.50%");
  EXPECT_EQ(UpdatePercentText(update_text::kDownloading, 100), "Downloading 100.00%");
  EXPECT_EQ(UpdateErrorAtText(1500), "Error at address 1500");
  EXPECT_EQ(UpdateRestartWaitText(59), "Wait 59. Device restarting.");
  // The wait count is padded to two characters.
  EXPECT_EQ(UpdateRestartWaitText(5), "Wait  5. Device restarting.");
  // Only type codes 1 and 10 have names here; any other code gets a fixed fallback text.
  EXPECT_EQ(UpdateDeviceTypeText(1), "BREL");
  EXPECT_EQ(UpdateDeviceTypeText(10), "BRReader");
  EXPECT_EQ(UpdateDeviceTypeText(3), "Unkown");
  // Builds are zero-padded to at least three digits; longer builds are written in full.
  EXPECT_EQ(UpdateBuildText(5), "005");
  EXPECT_EQ(UpdateBuildText(247), "247");
  EXPECT_EQ(UpdateBuildText(1247), "1247");
  EXPECT_EQ(UpdateVersionLabel(), "1.57");
  EXPECT_EQ(UpdateStateColour(kUpdateRestarting), UpdateRowColour::SkyBlue);
  EXPECT_EQ(UpdateStateColour(kUpdateUpdated), UpdateRowColour::Yellow);
  EXPECT_EQ(UpdateStateColour(kUpdateIdle), UpdateRowColour::Normal);
  EXPECT_EQ(UpdateStateColour(kUpdateWrongBuild), UpdateRowColour::RedWhiteText);
  EXPECT_EQ(UpdateStateColour(kUpdateSkipped), UpdateRowColour::Normal);
  EXPECT_EQ(UpdateStateColour(42), UpdateRowColour::RedWhiteText);  // a newer program's state is no success
  EXPECT_EQ(UpdateSkippedText(10), "Skipped: device type 10");
  // With the second argument true, a row is done only once it is updated or skipped. With it
  // false, reading the configuration is enough. A failed row is not done.
  EXPECT_TRUE(UpdateRowDone(kUpdateUpdated, true));
  EXPECT_TRUE(UpdateRowDone(kUpdateSkipped, true));
  EXPECT_FALSE(UpdateRowDone(kUpdateConfigRead, true));  // read, but not updated
  EXPECT_TRUE(UpdateRowDone(kUpdateConfigRead, false));
  EXPECT_FALSE(UpdateRowDone(kUpdateFailed, false));
}

TEST(UpdateList, WhatARunDoesOnceTheConfigurationIsRead) {
  using C = UpdateTypeChoice;
  struct Case {
    int state;
    bool upload, image;
    C choice;
    int type;
    int nextState;
    bool untick, erase;
  };
  const Case cases[] = {
      {kUpdateConnecting, false, true, C::Brel, 1, kUpdateConfigRead, true, false},     // check mode
      {kUpdateConnecting, true, false, C::Brel, 1, kUpdateConfigRead, true, false},     // no image loaded
      {kUpdateConnecting, true, true, C::Brel, 10, kUpdateSkipped, true, false},        // other family: not flashed
      {kUpdateConnecting, true, true, C::BrReader, 1, kUpdateSkipped, true, false},     // other family: not flashed
      {kUpdateConnecting, true, true, C::Brel, 1, kUpdateErasing, false, true},         // its family: updated
      {kUpdateConnecting, true, true, C::BrReader, 10, kUpdateErasing, false, true},
      {kUpdateConnecting, true, true, C::Brel, 3, kUpdateSkipped, true, false},         // unknown type: not flashed
      {kUpdateConnecting, true, true, C::AllDevices, 10, kUpdateErasing, false, true},
      {kUpdateRestarting, true, true, C::Brel, 1, kUpdateUpdated, true, false},         // back after the install
      {kUpdateWriting, true, true, C::Brel, 1, kUpdateErasing, false, true},            // reconnected mid-write
  };
  for (const Case& c : cases) {
    // The next state depends on the run settings and the device type. Flashing (kUpdateErasing
    // with erase set) happens only when upload is on, an image is loaded, and the type fits the
    // chosen family: 1 for Brel, 10 for BrReader, 10 also under AllDevices. Otherwise the row
    // becomes config-read or skipped and is unticked. A device back from restarting becomes
    // updated. One reconnected mid-write starts erasing again.
    const auto r = DecideAfterConfigRead(c.state, c.upload, c.image, c.choice, c.type);
    EXPECT_EQ(r.state, c.nextState) << c.state << " " << c.upload << c.image << " type " << c.type;
    EXPECT_EQ(r.untick, c.untick) << c.state << " type " << c.type;
    EXPECT_EQ(r.erase, c.erase) << c.state << " type " << c.type;
  }
}

TEST(UpdateList, ResultsCsv) {
  UpdateListRow r = row("Boiler; north", "10.0.0.1", 37770, kUpdateWrongBuild, false);
  r.deviceId = "1300417";
  r.deviceType = "BREL";
  r.buildBefore = "245";
  r.buildAfter = "245";
  // The wrong-build text names the build found first and the expected build second.
  r.description = UpdateWrongBuildText(245, 247);
  r.started = "2026-12-13T12:00:00.000+01:00";
  r.ended = "2026-12-13T12:03:10.000+01:00";
  // A field containing the separator is quoted. Address and port share one column as ip:port.
  // State is written as its number (kUpdateWrongBuild is 11). Rows end with CRLF like the header
  // line.
  EXPECT_EQ(UpdateResultsCsv({r}),
            "Device name;Device IP address;Device ID;Device type;Build before;Build after;State;Text;Started;Ended\r\n"
            "\"Boiler; north\";10.0.0.1:37770;1300417;BREL;245;245;11;Build 245 found, 247 expected;"
            "2026-12-13T12:00:00.000+01:00;2026-12-13T12:03:10.000+01:00\r\n");
}
