#include "core/shell/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/shell/ini.h"
#include "support/temp_dir.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {
std::string slurp(const std::string& path) {
  std::string s;
  ReadFileBytes(path, s);
  return s;
}
}  // namespace

TEST(Settings, MissingKeyIsWrittenWithItsDefaultOnFirstRead) {
  test::TempDir dir;
  Settings s(dir.file("tarnwell3.ini"));
  EXPECT_EQ(s.readInt("BroadcastPort", 37770), 37770);
  EXPECT_FALSE(s.readBool("FormatInteger", false));
  EXPECT_EQ(slurp(s.fileName()), "[Program settings]\r\nBroadcastPort=37770\r\nFormatInteger=False\r\n");

  s.writeInt("BroadcastPort", 4000);
  EXPECT_EQ(s.readInt("BroadcastPort", 37770), 4000);
  // A value that does not convert gives the default and is left in the file.
  s.writeText("BroadcastPort", "abc");
  EXPECT_EQ(s.readInt("BroadcastPort", 37770), 37770);
  EXPECT_EQ(*s.ReadWriteSetting(false, "BroadcastPort", "1"), "abc");
}

TEST(Settings, BooleansReadInEveryOldForm) {
  for (auto [text, want] : std::vector<std::pair<std::string, bool>>{
           {"True", true}, {"true", true}, {"1", true}, {"-1", true}, {"False", false}, {"0", false}}) {
    EXPECT_EQ(ParseBool(text), want) << text;
  }
  EXPECT_FALSE(ParseBool("maybe").has_value());
}

TEST(Settings, SectionValuesReadWithoutWriting) {
  test::TempDir dir;
  Settings s(dir.file("t.ini"));
  EXPECT_EQ(s.ReadSectionValue("TCPClientPort1", "Port", "502"), "502");
  EXPECT_FALSE(fs::exists(s.fileName()));
  EXPECT_TRUE(s.WriteSectionValue("TCPClientPort1", "Port", "37770"));
  EXPECT_EQ(s.ReadSectionValue("TCPClientPort1", "Port", "502"), "37770");
}

TEST(Settings, UnwritableFileIsSilentAndGivesDefaults) {
  test::TempDir dir;
  fs::create_directory(dir.file("adir.ini"));  // a folder where the file should be
  Settings s(dir.file("adir.ini"));
  EXPECT_EQ(s.readInt("BroadcastPort", 37770), 37770);
  EXPECT_FALSE(s.ReadWriteSetting(false, "BroadcastPort", "1").has_value());
  EXPECT_FALSE(s.WriteSectionValue("A", "b", "c"));
}

TEST(Settings, RecentListNewestFirstNoDuplicatesAtMostTen) {
  test::TempDir dir;
  Settings s(dir.file("t.ini"));
  std::vector<std::string> items = s.LoadRecentList("TCPAddr1");
  EXPECT_TRUE(items.empty());
  for (int i = 0; i < 12; ++i) s.SaveRecentList("TCPAddr1", "127.0.0." + std::to_string(i), items);
  EXPECT_EQ(s.LoadRecentList("TCPAddr1").size(), 10u);
  EXPECT_EQ(s.LoadRecentList("TCPAddr1").front(), "127.0.0.11");

  s.SaveRecentList("TCPAddr1", "127.0.0.5", items);  // re-use moves it to the top
  auto stored = s.LoadRecentList("TCPAddr1");
  EXPECT_EQ(stored.front(), "127.0.0.5");
  EXPECT_EQ(std::count(stored.begin(), stored.end(), "127.0.0.5"), 1);
  EXPECT_EQ(stored[1], "127.0.0.11");

  auto before = items;
  s.SaveRecentList("TCPAddr1", "", items);  // empty item: list unchanged, section rewritten
  EXPECT_EQ(items, before);
  EXPECT_EQ(s.LoadRecentList("TCPAddr1").size(), 10u);
}

// Keys are matched without case, so two spellings of one address are one
// entry: re-using it in another case moves it to the top in that spelling.
TEST(Settings, RecentListTreatsEntriesDifferingInCaseAsOne) {
  test::TempDir dir;
  Settings s(dir.file("t.ini"));
  std::vector<std::string> items;
  s.SaveRecentList("TCPAddr1", "pump.lan", items);
  s.SaveRecentList("TCPAddr1", "10.0.0.5", items);
  s.SaveRecentList("TCPAddr1", "PUMP.lan", items);
  EXPECT_EQ(items, (std::vector<std::string>{"PUMP.lan", "10.0.0.5"}));
  EXPECT_EQ(s.LoadRecentList("TCPAddr1"), items);
  EXPECT_EQ(slurp(s.fileName()), "[TCPAddr1]\r\nPUMP.lan=\r\n10.0.0.5=\r\n");
  // A list that came in with both spellings is written with the first only.
  std::vector<std::string> mixed = {"A", "a", "B"};
  s.SaveRecentList("TCPAddr1", "", mixed);
  EXPECT_EQ(s.LoadRecentList("tcpaddr1"), (std::vector<std::string>{"A", "B"}));
}

// Settings are written from the user-interface thread and are not synced to
// disk; the device list is.
TEST(Settings, WritesDoNotSyncTheDiskButTheDeviceListDoes) {
  test::TempDir dir;
  Settings s(dir.file("t.ini"));
  const std::size_t before = FileSyncCount();
  s.writeInt("BroadcastPort", 4001);
  s.WriteSectionValue("TCPClientPort1", "Port", "502");
  std::vector<std::string> items;
  s.SaveRecentList("TCPAddr1", "10.0.0.5", items);
  EXPECT_EQ(FileSyncCount(), before);
  EXPECT_EQ(slurp(s.fileName()), "[Program settings]\r\nBroadcastPort=4001\r\n[TCPClientPort1]\r\nPort=502\r\n"
                                 "[TCPAddr1]\r\n10.0.0.5=\r\n");
  ASSERT_TRUE(WriteFileAtomic(dir.file("DeviceList.ini"), "[A]\r\n"));
  EXPECT_EQ(FileSyncCount(), before + 1);
  // Nothing but the two files is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

TEST(Settings, ProgramValuesCreateEveryKey) {
  test::TempDir dir;
  Settings s(dir.file("t.ini"));
  s.writeText("HelpFileLT", "/x/help.chm");
  ProgramValues v = LoadProgramValues(s);
  EXPECT_EQ(v.HelpFileLT, "/x/help.chm");
  EXPECT_TRUE(v.ShowInfoWindow);
  IniFile ini;
  ASSERT_TRUE(IniFile::load(s.fileName(), ini));
  EXPECT_EQ(ini.keys(kProgramSection).size(), 13u);
}

TEST(ProgramPaths, DataFolderFromEnvironmentAndMigrationOnFirstStartOnly) {
  test::TempDir data, cwd, exeDir;
  ::setenv("TARNWELL_DATA_DIR", data.path().c_str(), 1);
  ProgramPaths p = ComputeProgramPaths(exeDir.file("tarnwell3"));
  EXPECT_EQ(p.ProgramSettingsDir, data.path() + "/");
  EXPECT_EQ(p.SettingsFileName, data.path() + "/tarnwell3.ini");
  EXPECT_EQ(p.UpdatesDir, data.path() + "/updates/");

  ASSERT_TRUE(WriteFileAtomic(cwd.file("DeviceList.ini"), "[Dev]\r\nIP=127.0.0.2\r\n"));
  ASSERT_TRUE(WriteFileAtomic(exeDir.file("tarnwell3.ini"), "[Program settings]\r\nBroadcastPort=4444\r\n"));
  EXPECT_TRUE(MigrateFirstStart(p, cwd.path(), exeDir.file("tarnwell3")));
  EXPECT_TRUE(fs::is_directory(p.UpdatesDir));
  EXPECT_FALSE(fs::exists(cwd.file("DeviceList.ini")));
  EXPECT_EQ(slurp(p.DeviceListFile), "[Dev]\r\nIP=127.0.0.2\r\n");
  EXPECT_EQ(Settings(p.SettingsFileName).readInt("BroadcastPort", 37770), 4444);

  // Later starts move nothing.
  ASSERT_TRUE(WriteFileAtomic(cwd.file("UpdateDeviceList.ini"), "x"));
  EXPECT_FALSE(MigrateFirstStart(p, cwd.path(), exeDir.file("tarnwell3")));
  EXPECT_TRUE(fs::exists(cwd.file("UpdateDeviceList.ini")));
  EXPECT_FALSE(fs::exists(p.UpdateListFile));
}

// A first start never puts an old file over one that is already in the data
// folder, and leaves the old one where it was.
TEST(ProgramPaths, FirstStartNeverOverwritesAFileInTheDataFolder) {
  test::TempDir data, cwd, exeDir;
  ::setenv("TARNWELL_DATA_DIR", data.path().c_str(), 1);
  const ProgramPaths p = ComputeProgramPaths(exeDir.file("tarnwell3"));
  ASSERT_TRUE(WriteFileAtomic(p.DeviceListFile, "[Kept]\r\n"));
  ASSERT_TRUE(WriteFileAtomic(p.SettingsFileName, "[Program settings]\r\nBroadcastPort=5555\r\n"));
  ASSERT_TRUE(WriteFileAtomic(cwd.file("DeviceList.ini"), "[Old]\r\n"));
  ASSERT_TRUE(WriteFileAtomic(cwd.file("UpdateDeviceList.ini"), "[Moved]\r\n"));
  ASSERT_TRUE(WriteFileAtomic(exeDir.file("tarnwell3.ini"), "[Program settings]\r\nBroadcastPort=4444\r\n"));
  EXPECT_TRUE(MigrateFirstStart(p, cwd.path(), exeDir.file("tarnwell3")));
  EXPECT_EQ(slurp(p.DeviceListFile), "[Kept]\r\n");
  EXPECT_EQ(slurp(cwd.file("DeviceList.ini")), "[Old]\r\n");
  EXPECT_EQ(Settings(p.SettingsFileName).readInt("BroadcastPort", 0), 5555);
  EXPECT_TRUE(fs::exists(exeDir.file("tarnwell3.ini")));
  // What had no file in the data folder is moved.
  EXPECT_EQ(slurp(p.UpdateListFile), "[Moved]\r\n");
  EXPECT_FALSE(fs::exists(cwd.file("UpdateDeviceList.ini")));
}

// With the executable inside the data folder, the settings file beside it
// already is the settings file: it stays as it is and is used.
TEST(ProgramPaths, SettingsFileAlreadyInTheDataFolderStays) {
  test::TempDir data, cwd;
  ::setenv("TARNWELL_DATA_DIR", data.path().c_str(), 1);
  const ProgramPaths p = ComputeProgramPaths(data.file("tarnwell3"));
  ASSERT_TRUE(WriteFileAtomic(data.file("tarnwell3.ini"), "[Program settings]\r\nBroadcastPort=4444\r\n"));
  EXPECT_EQ(p.SettingsFileName, data.file("tarnwell3.ini"));
  EXPECT_TRUE(MigrateFirstStart(p, cwd.path(), data.file("tarnwell3")));
  EXPECT_EQ(slurp(p.SettingsFileName), "[Program settings]\r\nBroadcastPort=4444\r\n");
  EXPECT_EQ(Settings(p.SettingsFileName).readInt("BroadcastPort", 0), 4444);
}
