// The self-update's rules: the description file, which files a run fetches,
// the notice's offer and the family a device's firmware comes from.
#include "core/shell/self_update.h"

#include <gtest/gtest.h>

using namespace tarn;

// The parsed description keeps help entries and firmware files in arrays indexed by language and
// family. The checks below pin those slots: HelpFileVersionLT lands in help[0] and the EN keys in
// help[1]. A version that is not a number reads as 0 instead of failing the whole parse, and a
// language with no keys leaves its slot with an empty file name.
TEST(SelfUpdate, DescriptionFile) {
  const auto d = ParseUpdateDescription(
      "[Program]\r\nVersion=3.1.0.7\r\nFileName=Tarnwell3.exe\r\nLinkFileName=https://example.invalid/p\r\n"
      "HelpFileVersionEN=4\r\nHelpFileEN=help_en.chm\r\nHelpFileVersionLT=x\r\n"
      "[Firmware]\r\nVersion=48\r\nBREL200=brel200_48.upd\r\nLinkBREL200=https://example.invalid/b\r\n"
      "UpdateDescriptionFile=new.txt\r\n");
  EXPECT_EQ(d.programVersion, "3.1.0.7");
  EXPECT_EQ(d.programFile, "Tarnwell3.exe");
  EXPECT_EQ(d.help[1].version, 4);
  EXPECT_EQ(d.help[1].file, "help_en.chm");
  EXPECT_EQ(d.help[0].version, 0);  // not a number
  EXPECT_TRUE(d.help[2].file.empty());
  EXPECT_EQ(d.firmwareVersion, 48);
  EXPECT_EQ(d.firmwareFile[2], "brel200_48.upd");  // BREL, BRReader, BREL200, ...
  EXPECT_EQ(d.whatsNewFile, "new.txt");
  // The expected value shows the download address is the link with "?dl=1" appended.
  EXPECT_EQ(WebDownloadAddress("https://example.invalid/b"), "https://example.invalid/b?dl=1");
  EXPECT_EQ(FamilySetting(FirmwareFamily::BrReader400), "FirmwareBRReader400");
}

// A help file is fetched when the stored version is older, when the stored path differs from the
// wanted one, or when the last flag is false. A firmware file follows the same version and flag
// rule, except that an empty file name is never fetched.
TEST(SelfUpdate, WhatARunFetchesAndWhatTheNoticeOffers) {
  EXPECT_FALSE(HelpFileNeeded(4, 4, "/d/h.chm", "/d/h.chm", true));
  EXPECT_TRUE(HelpFileNeeded(3, 4, "/d/h.chm", "/d/h.chm", true));
  EXPECT_TRUE(HelpFileNeeded(4, 4, "/old/h.chm", "/d/h.chm", true));
  EXPECT_TRUE(HelpFileNeeded(4, 4, "/d/h.chm", "/d/h.chm", false));
  EXPECT_FALSE(FirmwareFileNeeded("f.upd", 48, 48, true));
  EXPECT_TRUE(FirmwareFileNeeded("f.upd", 47, 48, true));  // a new version re-fetches every family
  EXPECT_FALSE(FirmwareFileNeeded("", 47, 48, true));
  EXPECT_TRUE(FirmwareFileNeeded("f.upd", 48, 48, false));
  EXPECT_TRUE(FirmwareNoticeOffered(247, 48));   // revision 47 < 48
  EXPECT_FALSE(FirmwareNoticeOffered(248, 48));  // equal: no notice
  EXPECT_TRUE(ProgramVersionIsNew("3.1.0.8", "3.1.0.7"));
  EXPECT_FALSE(ProgramVersionIsNew("3.1.0.7", "3.1.0.7"));
  // f is compared only when FamilyOfDevice reports a match, so nothing relies on its value after a
  // failed lookup.
  FirmwareFamily f;
  struct Case {
    int type, version;
    bool found;
    FirmwareFamily family;
  };
  // For type 1, 247 maps to Brel200 while 47 and 447 both map to Brel. For type 10, each of 47,
  // 247 and 447 maps to its own family. Type 3 finds no family.
  for (const Case& c : {Case{1, 47, true, FirmwareFamily::Brel}, Case{1, 247, true, FirmwareFamily::Brel200},
                        Case{1, 447, true, FirmwareFamily::Brel}, Case{10, 47, true, FirmwareFamily::BrReader},
                        Case{10, 247, true, FirmwareFamily::BrReader200}, Case{10, 447, true, FirmwareFamily::BrReader400},
                        Case{3, 247, false, FirmwareFamily::Brel}}) {
    EXPECT_EQ(FamilyOfDevice(c.type, c.version, f), c.found) << c.type << " " << c.version;
    if (c.found) EXPECT_EQ(f, c.family) << c.type << " " << c.version;
  }
}
