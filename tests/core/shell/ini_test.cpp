#include "core/shell/ini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

using namespace tarn;

TEST(IniFile, ReadsCrlfAndLfAndKeepsOrder) {
  const std::string text =
      "[Program settings]\r\nBroadcastPort=37770\r\nFormatInteger=False\r\n"
      "[Vilnius]\nRegion=Vilniaus apskr.\nIP= 10.0.0.1 \n";
  IniFile ini = IniFile::parse(text);
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Program settings", "Vilnius"}));
  EXPECT_EQ(ini.keys("Program settings"), (std::vector<std::string>{"BroadcastPort", "FormatInteger"}));
  EXPECT_EQ(ini.value("program SETTINGS", "broadcastport", "x"), "37770");  // case as Windows ignores it
  EXPECT_EQ(ini.value("Vilnius", "IP", ""), "10.0.0.1");
  EXPECT_FALSE(ini.value("Vilnius", "Port").has_value());
}

TEST(IniFile, Utf8SectionNamesAndValuesRoundTripUntouched) {
  // No escaping: the bytes written are the bytes read, "%" and "\\" included.
  const std::string text =
      "[Šiauliai Ąžuolų g. 5]\r\nIP=192.168.1.2\r\nCity=Šiauliai\r\n"
      "[Место 1]\r\nName=50% \\ x\r\n";
  IniFile ini = IniFile::parse(text);
  EXPECT_EQ(ini.serialize(), text);
  EXPECT_EQ(ini.value("Šiauliai Ąžuolų g. 5", "City", ""), "Šiauliai");
  EXPECT_EQ(ini.value("Место 1", "Name", ""), "50% \\ x");

  // A byte order mark is not part of the first section name, and stays.
  const std::string bom = "\xEF\xBB\xBF[A]\r\nk=1\r\n";
  EXPECT_EQ(IniFile::parse(bom).sectionNames(), std::vector<std::string>{"A"});
  EXPECT_EQ(IniFile::parse(bom).serialize(), bom);
}

TEST(IniFile, KeepsCommentsAndStrayLines) {
  const std::string text = "top=1\r\n; a comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n";
  IniFile ini = IniFile::parse(text);
  EXPECT_EQ(ini.serialize(), text);
  ini.setValue("A", "z", "3");  // goes after the last entry, before the blank line
  EXPECT_EQ(ini.serialize(), "top=1\r\n; a comment\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

TEST(IniFile, DuplicateSectionsMergeAndFirstKeyWins) {
  IniFile ini = IniFile::parse("[A]\nk=1\n[B]\n[a]\nk=2\nj=3\n");
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ini.value("A", "k", ""), "1");
  EXPECT_EQ(ini.value("a", "j", ""), "3");
}

TEST(IniFile, DuplicateSectionsKeptApartWhenAskedAndLookupsFollowRemovals) {
  IniFile ini = IniFile::parse("[A]\nk=1\n[B]\nk=b\n[a]\nk=2\n", IniFile::RepeatedSections::KeepApart);
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(ini.sections()[2].value("K"), "2");
  EXPECT_EQ(ini.value("a", "k", ""), "1");  // by name: the first
  // Removing the first makes the second the one found by name; the index
  // follows every change of the section list.
  EXPECT_TRUE(ini.removeSection("A"));
  EXPECT_EQ(ini.value("A", "k", ""), "2");
  EXPECT_EQ(ini.value("b", "k", ""), "b");
  ini.setValue("C", "k", "c");
  EXPECT_TRUE(ini.removeSection("b"));
  EXPECT_EQ(ini.value("c", "k", ""), "c");
  EXPECT_EQ(ini.serialize(), "[a]\r\nk=2\r\n[C]\r\nk=c\r\n");
  ini.clear();
  EXPECT_FALSE(ini.hasSection("C"));
  ini.setValue("C", "k", "again");
  EXPECT_EQ(ini.serialize(), "[C]\r\nk=again\r\n");
}

TEST(IniFile, ValuesCannotInjectLines) {
  IniFile ini;
  ini.setValue("S", "k", "v\r\n[Evil]\r\nx=1");
  ini.setValue("T\n[U]", "a=b", "c");
  IniFile back = IniFile::parse(ini.serialize());
  EXPECT_EQ(back.sectionNames(), (std::vector<std::string>{"S", "T"}));
  EXPECT_EQ(back.value("S", "k", ""), "v");
  EXPECT_EQ(back.value("T", "a", ""), "c");
}

TEST(IniFile, MissingFileLoadsEmptyAndSaveIsAtomic) {
  test::TempDir dir;
  IniFile ini;
  EXPECT_FALSE(IniFile::load(dir.file("none.ini"), ini));
  EXPECT_TRUE(ini.sectionNames().empty());

  ini.setValue("A", "k", "v");
  ASSERT_TRUE(ini.save(dir.file("a.ini")));
  IniFile back;
  ASSERT_TRUE(IniFile::load(dir.file("a.ini"), back));
  EXPECT_EQ(back.value("A", "k", ""), "v");
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A save into a folder that does not exist fails and creates nothing.
  EXPECT_FALSE(ini.save(dir.file("no/such/dir/a.ini")));
}

TEST(IniFile, OversizedFileIsRefused) {
  test::TempDir dir;
  ASSERT_TRUE(WriteFileAtomic(dir.file("big.ini"), std::string(2000, 'x')));
  IniFile ini;
  EXPECT_FALSE(IniFile::load(dir.file("big.ini"), ini, 1000));
}

// An input that is not a regular file (a FIFO nobody writes to, a device
// node) is refused at once instead of blocking or reading without end; a
// regular file whose name is not UTF-8 is read under its own bytes.
TEST(ReadFileBytes, OnlyRegularFilesAreRead) {
  tarn::test::TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string out = "left";
  EXPECT_FALSE(tarn::ReadFileBytes(fifo, out));
  EXPECT_FALSE(tarn::ReadFileBytes("/dev/zero", out));
  EXPECT_FALSE(tarn::ReadFileBytes(dir.path(), out));
  const std::string odd = dir.file("fw\xFF\xFE.hex");
  ASSERT_TRUE(tarn::WriteFileAtomic(odd, "bytes"));
  ASSERT_TRUE(tarn::ReadFileBytes(odd, out));
  EXPECT_EQ(out, "bytes");
}
