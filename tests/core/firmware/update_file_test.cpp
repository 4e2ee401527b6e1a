// Update files: written and read back, damaged ones refused, and the golden
// file that pins the program's hash table for good.
#include "core/firmware/update_file.h"

#include <gtest/gtest.h>

#include "core/shell/ini.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

std::vector<uint8_t> Pattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
  return v;
}

}  // namespace

TEST(UpdateFile, WrittenThenReadGivesTheImageBack) {
  test::TempDir dir;
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 1001u, 70001u}) {
    const auto image = Pattern(n);
    const std::string path = dir.file("fw-" + std::to_string(n) + ".upd");
    ASSERT_TRUE(WriteUpdateFile(path, image)) << n;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    ASSERT_EQ(bytes.size(), n + 4);
    // The last L mod 4 bytes stand in the file as they are.
    for (std::size_t i = n / 4 * 4; i < n; ++i) EXPECT_EQ(uint8_t(bytes[4 + i]), image[i]) << n << " byte " << i;
    const UpdateRead back = ReadUpdateFile(path);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(*back.image, image);
  }
  std::string why;
  EXPECT_FALSE(WriteUpdateFile(dir.file("empty.upd"), {}, &why));
  EXPECT_EQ(why, "there is no firmware image to write");
  EXPECT_FALSE(WriteUpdateFile(dir.file("no/such/folder/x.upd"), Pattern(10), &why));
  EXPECT_NE(why.find("cannot be written"), std::string::npos);
}

TEST(UpdateFile, AChangedByteBeforeTheLastFourIsRefused) {
  const auto image = Pattern(1000);  // a multiple of 4
  const auto file = EncodeUpdateFile(image);
  for (std::size_t at = 0; at < file.size(); ++at) {
    auto damaged = file;
    damaged[at] ^= 0x01;
    const UpdateRead r = DecodeUpdateFile(damaged.data(), damaged.size());
    if (at >= file.size() - 4) {
      // The last four image bytes are outside the hash: they read changed.
      ASSERT_TRUE(r.ok()) << at;
      EXPECT_NE(*r.image, image);
    } else {
      EXPECT_FALSE(r.ok()) << "byte " << at << " changed and still taken";
      EXPECT_EQ(r.error.rfind(kBadUpdateFile, 0), 0u);
    }
  }
  EXPECT_FALSE(DecodeUpdateFile(file.data(), 3).ok());
  const uint8_t onlyHash[4] = {0, 0, 0, 0};
  EXPECT_FALSE(DecodeUpdateFile(onlyHash, 4).ok());  // no firmware in it
}

TEST(UpdateFile, EqualHashBytesCancelInTheMask) {
  // H0 == H1 and H2 == H3: their table entries cancel out.
  EXPECT_EQ(UpdateMask(0x12125656u), 0u);
  EXPECT_EQ(UpdateMask(0x00000000u), 0u);
  const auto& t = UpdateHashTable();
  EXPECT_EQ(UpdateMask(0x00000001u), t[0] ^ t[0] ^ t[0] ^ t[1]);
}

// Every update file ever published must stay readable: this file was made
// once and is never regenerated. A change of the table fails here.
TEST(UpdateFile, GoldenFile) {
  const UpdateRead r = ReadUpdateFile(std::string(TARN_TEST_DATA) + "/golden-37.upd");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(*r.image, Pattern(37));
  EXPECT_EQ(UpdateHash(r.image->data(), r.image->size()), 0xDEA21676u);
  EXPECT_EQ(UpdateMask(0xDEA21676u), 0x7D09DA9Eu);
  const auto& t = UpdateHashTable();
  EXPECT_EQ(t[0], 0x917BA541u);
  EXPECT_EQ(t[255], 0x283837F7u);
}
