// Firmware image files: what each reader makes of good files, and which
// faults it refuses with the line or offset at fault.
#include "core/firmware/firmware_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/firmware/update_file.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// One Intel HEX record with its checksum.
std::string Hex(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  // The record bytes are count, address high, address low, type, then data. The checksum is the
  // two's complement of their sum, so the whole record adds up to 0 modulo 256. For the end record
  // 00 00 00 01, the sum is 1 and the checksum is 0xFF.
  std::vector<uint8_t> rec = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
  rec.insert(rec.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : rec) sum = uint8_t(sum + b);
  rec.push_back(uint8_t(-sum));
  // Each byte becomes two uppercase hex digits after the colon, and the line ends in CRLF.
  std::string s = ":";
  char buf[3];
  for (uint8_t b : rec) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += buf;
  }
  return s + "\r\n";
}
// Gives n bytes counting up from first, wrapping past 255.
std::vector<uint8_t> Seq(std::size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
  return v;
}
// The end-of-file record (type 1) that every good HEX file here finishes with.
const std::string kEof = ":00000001FF\r\n";

// The image fill for bytes nothing wrote is 0xFF, with data copied in at offset at.
std::vector<uint8_t> Expect(std::size_t length, std::size_t at, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(length, 0xFF);
  std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

// An empty image means the reader must refuse the text, and error is a substring the refusal must
// contain.
struct Case {
  const char* name;
  std::string text;
  uint32_t base = 0;
  std::vector<uint8_t> image;  // empty: refused
  const char* error = "";      // part of the refusal
};

// Refusals are matched by substring, so the expected texts can stay short while still naming the
// line or offset.
void Check(const Case& c, const ImageRead& r) {
  SCOPED_TRACE(c.name);
  if (c.image.empty()) {
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image->base, c.base);
  EXPECT_EQ(r.image->bytes, c.image);
}

}  // namespace

TEST(IntelHex, GoodAndBadFiles) {
  const auto d16 = Seq(16, 0x20);
  // A type 4 record with 0x0001 sets the upper address bits, so data at 0 lands at 0x10000. The
  // image then runs to 0x10020.
  std::vector<uint8_t> far = Expect(0x10020, 0x10000, d16);
  // Image lengths follow one rule: the end of the written data is rounded up to the next multiple
  // of 16 strictly above it. So 16 bytes at 0x100 end at 0x110 and give 0x120, and 16 bytes at 0
  // give 32. A type 5 base is subtracted first, so data at 0x100 with base 0x100 gives 32 bytes.
  const std::vector<Case> cases = {
      // A well-known record, checksum 0x40, then the end record.
      {"one record of 16 bytes at 0x100",
       ":10010000214601360121470136007EFE09D2190140\n:00000001FF\n", 0,
       Expect(0x120, 0x100, {0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01, 0x36, 0x00, 0x7E, 0xFE, 0x09, 0xD2, 0x19, 0x01})},
      {"records out of order", Hex(0, 0x10, d16) + Hex(0, 0x00, Seq(16)) + kEof, 0,
       [&] { auto v = Expect(48, 0x10, d16); std::copy_n(Seq(16).begin(), 16, v.begin()); return v; }()},
      {"extended linear address", Hex(4, 0, {0x00, 0x01}) + Hex(0, 0, d16) + kEof, 0, far},
      {"zero segment address is taken", Hex(2, 0, {0x00, 0x00}) + Hex(0, 0, d16) + kEof, 0, Expect(32, 0, d16)},
      {"type 5 before any type 4 sets the base", Hex(5, 0, {0x00, 0x00, 0x01, 0x00}) + Hex(0, 0x100, d16) + kEof, 0x100,
       Expect(32, 0, d16)},
      {"type 5 after a type 4 is ignored", Hex(4, 0, {0, 0}) + Hex(5, 0, {0x00, 0x00, 0x01, 0x00}) + Hex(0, 0x100, d16) + kEof,
       0, Expect(0x120, 0x100, d16)},
      {"type 3 at the end is taken", Hex(0, 0, d16) + Hex(3, 0, {0, 0, 0x12, 0x34}) + kEof, 0, Expect(32, 0, d16)},
      {"lines after the end record are not read", Hex(0, 0, d16) + kEof + "garbage\n:zz\n", 0, Expect(32, 0, d16)},
      {"other lines are skipped", "; built today\n" + Hex(0, 0, d16) + "\n" + kEof, 0, Expect(32, 0, d16)},

      {"one record of 16 bytes at 0 gives 32 bytes", Hex(0, 0, d16) + kEof, 0, Expect(32, 0, d16)},
      {"bad checksum", ":10010000214601360121470136007EFE09D2190141\n" + kEof, 0, {},
       "line 1: checksum is 0x41, the record adds up to 0x40"},
      {"no end record", Hex(0, 0, d16), 0, {}, "no end record"},
      {"no data record", Hex(4, 0, {0, 0}) + kEof, 0, {}, "no data record"},
      {"overlapping records", Hex(0, 0, d16) + Hex(0, 8, d16) + kEof, 0, {}, "line 2: address 0x000008 was already written"},
      {"non-zero segment address", Hex(2, 0, {0x10, 0x00}) + Hex(0, 0, d16) + kEof, 0, {}, "line 1: segment address"},
      {"data after a type 3 record", Hex(3, 0, {0, 0, 0x12, 0x34}) + Hex(0, 0, d16) + kEof, 0, {},
       "line 2: data after the start segment address record (type 3) on line 1"},
      {"data below the type 5 base", Hex(0, 0, d16) + Hex(5, 0, {0, 0, 0x01, 0x00}) + Hex(0, 0x100, d16) + kEof, 0, {},
       "line 1: data at 0x000000 lies below the start address 0x000100 given on line 2"},
      {"base beyond the end", Hex(5, 0, {0, 0, 0x10, 0x00}) + Hex(0, 0x100, d16) + kEof, 0, {},
       "line 1: the start address 0x001000 lies at or past the end"},
      {"count does not match the line", ":0F010000214601360121470136007EFE09D2190140\n" + kEof, 0, {},
       "line 1: the record says 15 data bytes but holds 16"},
      {"not hexadecimal", ":1001000021460136012147013600GEFE09D2190140\n" + kEof, 0, {}, "line 1: not a record"},
      {"outside the 8 MiB space", Hex(4, 0, {0x00, 0x80}) + Hex(0, 0, d16) + kEof, 0, {}, "line 2: data at 0x800000"},
      {"an S-record among HEX records", Hex(0, 0, d16) + "S9030000FC\n" + kEof, 0, {}, "line 2: an S-record"},
  };
  // Each case goes through ReadIntelHex and is judged by Check.
  for (const Case& c : cases) Check(c, ReadIntelHex(c.text));
}

TEST(SRecord, GoodAndBadFiles) {
  const std::vector<Case> cases = {
      // S0 header, S1 with a 16-bit address, S9 end; checksums as written by
      // common tools.
      {"S1 record", "S00600004844521B\nS107001001020304DE\nS9030000FC\n", 0, Expect(32, 0x10, {1, 2, 3, 4})},
      {"S2 record (24-bit address)", "S2080100000A0B0C0DC8\nS804000000FB\n", 0, Expect(0x10010, 0x10000, {0xA, 0xB, 0xC, 0xD})},
      {"S3 record (32-bit address) and S5 count", "S30900000020AABBCCDDC8\nS5030001FB\nS70500000000FA\n", 0,
       Expect(0x30, 0x20, {0xAA, 0xBB, 0xCC, 0xDD})},
      {"bad checksum", "S107001001020304DF\nS9030000FC\n", 0, {}, "line 1: checksum is 0xDF, the record adds up to 0xDE"},
      {"no end record", "S107001001020304DE\n", 0, {}, "no end record (S7, S8 or S9)"},
      {"count does not match the line", "S108001001020304DE\nS9030000FC\n", 0, {}, "line 1: the record says 8 bytes but holds 7"},
      {"unknown record type", "S407001001020304DE\nS9030000FC\n", 0, {}, "line 1: unknown record type S4"},
      {"overlapping records", "S107001001020304DE\nS107001201020304DC\nS9030000FC\n", 0, {}, "line 2: address 0x000012"},
  };
  // The same good-and-bad scheme for ReadSRecord. The S2 and S3 cases show that addresses of 24
  // and 32 bits are placed directly.
  for (const Case& c : cases) Check(c, ReadSRecord(c.text));
  // The text reader follows the first record line.
  EXPECT_EQ(ReadImageText(cases[0].text).image->kind, ImageKind::SRecord);
  // A file starting with a HEX record is read as Intel HEX, while text with no record lines at all
  // is refused.
  EXPECT_EQ(ReadImageText(Hex(0, 0, {1}) + kEof).image->kind, ImageKind::IntelHex);
  EXPECT_FALSE(ReadImageText("just text\n").ok());
}

TEST(BinaryImage, RoundsUpAndKeepsToTheSpace) {
  const auto hundred = Seq(100);
  // 100 bytes are padded with 0xFF up to 112, the next multiple of 16 above the length.
  const ImageRead r = ReadBinaryImage(hundred.data(), hundred.size());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.image->bytes, Expect(112, 0, hundred));

  const std::vector<uint8_t> sixteen(16, 0);
  // An exact multiple of 16 still gains another 16 bytes, so 16 becomes 32.
  EXPECT_EQ(ReadBinaryImage(sixteen.data(), 16).image->bytes.size(), 32u);
  const std::vector<uint8_t> full(kImageSpace, 0x11);
  // A file filling kImageSpace is accepted and padded past it by 16. One more input byte is
  // refused as larger than the space.
  EXPECT_EQ(ReadBinaryImage(full.data(), full.size()).image->bytes.size(), kImageSpace + 16);
  const std::vector<uint8_t> over(kImageSpace + 1, 0x11);
  EXPECT_NE(ReadBinaryImage(over.data(), over.size()).error.find("more than the 8 MiB"), std::string::npos);
  // A null pointer with zero length is refused.
  EXPECT_FALSE(ReadBinaryImage(nullptr, 0).ok());
}

// A file's kind follows its name; the content decides only where the name
// says nothing, and text is never taken as raw bytes. A BOM, a comment with
// a non-ASCII letter or a NUL in a HEX file once made it "binary".
TEST(ImageFile, KindFollowsTheName) {
  // Each row is written as a file in this directory, because ReadImageFile works from a path.
  test::TempDir dir;
  const std::string hex = Hex(0, 0, Seq(16)) + kEof;
  const std::string srec = "S107001001020304DE\nS9030000FC\n";
  const std::vector<uint8_t> raw = Seq(100, 0x80);
  const std::vector<uint8_t> rawImage = Expect(112, 0, raw);
  const std::string rawText(raw.begin(), raw.end());
  const std::vector<uint8_t> upd = EncodeUpdateFile(Seq(40));
  const std::string updText(upd.begin(), upd.end());
  // Hint is the mode chosen for the file. Kind is nullopt where the read must fail, and the image
  // is compared only when given.
  struct Row {
    const char* name;
    std::string content;
    ImageFileMode hint;
    std::optional<ImageKind> kind;  // nullopt: refused
    std::vector<uint8_t> image;     // checked when not empty
    const char* error = "";
  };
  // Known extensions choose the reader whatever the hint says: .hex, the S-record names, the raw
  // names and .upd. A raw-named file holding HEX or S-record text is refused rather than loaded as
  // bytes. Only names without a known extension let the content and the hint decide.
  const Row rows[] = {
      {"a.hex", hex, ImageFileMode::Auto, ImageKind::IntelHex, Expect(32, 0, Seq(16))},
      {"bom.hex", "\xEF\xBB\xBF" + hex, ImageFileMode::Binary, ImageKind::IntelHex, Expect(32, 0, Seq(16))},
      {"comment.HEX", "; built by Jos\xC3\xA9\n" + hex, ImageFileMode::Binary, ImageKind::IntelHex, Expect(32, 0, Seq(16))},
      {"nul.hex", Hex(0, 0, Seq(16)) + std::string("\0pad\n", 5) + kEof, ImageFileMode::Auto, ImageKind::IntelHex, Expect(32, 0, Seq(16))},
      {"latin1.hex", "; \xE9\n" + hex, ImageFileMode::Auto, ImageKind::IntelHex, Expect(32, 0, Seq(16))},
      {"raw.hex", rawText, ImageFileMode::Binary, std::nullopt, {}, "no Intel HEX or S-record lines"},
      {"srec-in.hex", srec, ImageFileMode::Auto, std::nullopt, {}, "an S-record in an Intel HEX file"},
      {"a.s19", "\xEF\xBB\xBF" + srec, ImageFileMode::Binary, ImageKind::SRecord, Expect(32, 0x10, {1, 2, 3, 4})},
      {"a.srec", srec, ImageFileMode::Auto, ImageKind::SRecord, {}},
      {"a.mot", srec, ImageFileMode::Auto, ImageKind::SRecord, {}},
      {"a.s37", srec, ImageFileMode::Auto, ImageKind::SRecord, {}},
      {"a.bin", rawText, ImageFileMode::Text, ImageKind::Binary, rawImage},
      {"a.tsk", rawText, ImageFileMode::Auto, ImageKind::Binary, rawImage},
      {"a.dat", rawText, ImageFileMode::Auto, ImageKind::Binary, rawImage},
      {"text.bin", hex, ImageFileMode::Binary, std::nullopt, {}, "looks like Intel HEX text"},
      {"text.dat", "\xEF\xBB\xBF" + srec, ImageFileMode::Auto, std::nullopt, {}, "looks like S-record text"},
      // An update file is read and checked as one whatever was chosen.
      {"fw.upd", updText, ImageFileMode::Binary, ImageKind::UpdateFile, Seq(40)},
      {"fw.UPD", updText, ImageFileMode::Text, ImageKind::UpdateFile, Seq(40)},
      {"bad.upd", rawText, ImageFileMode::Binary, std::nullopt, {}, kBadUpdateFile},
      // Names that say nothing: the content decides, the choice only for
      // bytes that do not begin like text.
      {"firmware", "\xEF\xBB\xBF; \xE9\n" + hex, ImageFileMode::Auto, ImageKind::IntelHex, Expect(32, 0, Seq(16))},
      {"firmware.img", rawText, ImageFileMode::Auto, ImageKind::Binary, rawImage},
      {"nameless", std::string("; \0 built\n", 10) + hex, ImageFileMode::Binary, std::nullopt, {}, "looks like Intel HEX text"},
      {"firmware.txt", srec, ImageFileMode::Binary, std::nullopt, {}, "looks like S-record text"},
      {"other.img", rawText, ImageFileMode::Text, std::nullopt, {}, "no Intel HEX or S-record lines"},
  };
  // Writing in binary mode lets the BOM, NUL and high bytes reach the reader unchanged.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.file(r.name);
    std::ofstream(path, std::ios::binary) << r.content;
    const ImageRead got = ReadImageFile(path, r.hint);
    if (!r.kind) {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error.find(r.error), std::string::npos) << got.error;
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error;
    EXPECT_EQ(got.image->kind, *r.kind);
    if (!r.image.empty()) {
      EXPECT_EQ(got.image->bytes, r.image);
    }
  }
  // A path with no file behind it is refused even with a text hint.
  EXPECT_FALSE(ReadImageFile(dir.file("missing.hex"), ImageFileMode::Text).ok());
}
