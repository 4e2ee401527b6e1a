/*
 * Tests the configuration file layer: writing a device record to disk and reading it back, the
 * length check that decides whether a file is read, merging a file's record with the connected
 * device's identity bytes, and the default file name and extension rules. Records are built from a
 * fixed byte pattern, so two different seeds give records that compare unequal.
 */
#include "core/config/devconf_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

using namespace tarn;

namespace {
// Byte i is seed + 13·i cut to 8 bits; seed 3 gives 3, 16, 29, and byte 20 wraps from 263 to 7.
TDeviceConfig Filled(uint8_t seed) {
  TDeviceConfig c;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) c.bytes[i] = uint8_t(seed + i * 13);
  return c;
}
void WriteBytes(const std::string& path, std::size_t n) {
  std::ofstream(path, std::ios::binary) << std::string(n, '\x5A');
}
}  // namespace

TEST(DevConfFile, WritesExactlyTheRecordAndReadsItBack) {
  test::TempDir dir;
  const std::string path = dir.file("a.devconf");
  const TDeviceConfig cfg = Filled(3);
  ASSERT_TRUE(WriteDevConfFile(path, cfg));
  EXPECT_EQ(std::filesystem::file_size(path), 1168u);
  ASSERT_TRUE(ReadDevConfFile(path));
  EXPECT_EQ(*ReadDevConfFile(path), cfg);
  // Replacing an existing file.
  ASSERT_TRUE(WriteDevConfFile(path, Filled(9)));
  EXPECT_EQ(*ReadDevConfFile(path), Filled(9));
  // Writing into a folder that does not exist fails instead of creating the folder.
  EXPECT_FALSE(WriteDevConfFile(dir.file("missing/a.devconf"), cfg));
}

TEST(DevConfFile, OnlyFilesOfExactlyTheRecordLengthAreRead) {
  test::TempDir dir;
  // 1610 is the length of the full device reply; like 1167 and 1169, it is refused because only
  // 1168 is accepted.
  for (std::size_t n : {0u, 1167u, 1169u, 1610u}) {
    WriteBytes(dir.file("f"), n);
    EXPECT_FALSE(ReadDevConfFile(dir.file("f"))) << n;
  }
  WriteBytes(dir.file("f"), 1168);
  EXPECT_TRUE(ReadDevConfFile(dir.file("f")));
  EXPECT_FALSE(ReadDevConfFile(dir.file("none")));
  EXPECT_FALSE(ReadDevConfFile(dir.path()));  // a folder
}

TEST(DevConfFile, MergeKeepsTheConnectedDeviceIdentity) {
  const TDeviceConfig fromFile = Filled(0x11), connected = Filled(0x80);
  const TDeviceConfig merged = MergeDeviceIdentity(fromFile, connected);
  // Type, version and ID (0-7), connection type, MAC and host name (13-35)
  // are the device's; every other byte, CRC included, is the file's.
  for (std::size_t i = 0; i < merged.bytes.size(); ++i) {
    // Bytes 8-12 and 36 onward come from the file, so byte 8 is 0x11 + 104 = 121, while byte 13 is
    // 0x80 + 169 cut to 8 bits, which is 41.
    const bool identity = i < 8 || (i >= 13 && i < 36);
    EXPECT_EQ(merged.bytes[i], identity ? connected.bytes[i] : fromFile.bytes[i]) << "byte " << i;
  }
}

TEST(DevConfFile, NamesAndExtension) {
  EXPECT_EQ(ProposedDevConfName("123"), "123 device config");
  EXPECT_EQ(ProposedDevConfName(""), " device config");
  // The extension is added only when the last path part has none: any other extension is kept, and
  // a dot in a folder name does not count.
  EXPECT_EQ(WithDevConfExtension("/d/123 device config"), "/d/123 device config.devconf");
  EXPECT_EQ(WithDevConfExtension("/d/a.devconf"), "/d/a.devconf");
  EXPECT_EQ(WithDevConfExtension("/d/a.bin"), "/d/a.bin");
  EXPECT_EQ(WithDevConfExtension("/d.x/name"), "/d.x/name.devconf");
}
