/*
 * Checks the wave-list formats against the trees they describe. These are the binary list (a
 * 2-byte record count, 25-byte records, a trailing CRC), the fixed-size .devlist records read into
 * a tree, and the CSV export and import. Helpers build WaveTree values from MAC text, hand-build
 * .devlist records, and reseal edited list bytes so that an edit gets past the CRC and meets a
 * later check. Each format is checked by a round trip to an equal tree and by refusals whose
 * message names the record, byte offset, line or field at fault.
 */
#include "core/wave/wave_list.h"

#include <gtest/gtest.h>

#include "core/common/bytes.h"
#include "core/link/frame.h"

using namespace tarn;

namespace {

using Bytes = std::vector<uint8_t>;

// A failed parse flags the test but still returns a value-initialised MAC, so the caller can go on
// building its tree.
WaveMac Mac(const std::string& text) {
  const auto m = ParseWaveMac(text);
  EXPECT_TRUE(m) << text;
  return m.value_or(WaveMac{});
}
WaveNode Dev(const std::string& mac) { return WaveNode{Mac(mac), WaveKind::Device, {}}; }
WaveNode Rep(const std::string& mac, std::vector<WaveNode> children) {
  return WaveNode{Mac(mac), WaveKind::Repeater, std::move(children)};
}
WaveTree Tree(std::vector<WaveNode> nodes) { return WaveTree{std::move(nodes)}; }

// Recomputes the CRC over every byte but the last two and writes it little-endian into those two.
// A list edited after building then passes the CRC check and is refused for the edited field
// instead. The list needs at least two bytes.
Bytes Seal(Bytes list) {
  const uint16_t crc = Crc16(list.data(), list.size() - 2);
  writeLe16(list.data() + list.size() - 2, crc);
  return list;
}

// A .devlist record: device MAC, repeaters from the root side, kind.
Bytes DevRecord(const std::string& mac, const std::vector<std::string>& repeaters, uint8_t kind) {
  Bytes r(kDevListRecordSize, 0xEE);  // bytes the reader must not use
  const auto m = Mac(mac);
  std::copy(m.begin(), m.end(), r.begin());
  // Byte 6 holds the repeater count, and each repeater MAC takes six bytes from byte 7 on. The
  // loop stops once a MAC would pass byte 48, so at most six are copied, while the count byte
  // keeps the full number; four repeaters fill bytes 7 to 30.
  r[6] = uint8_t(repeaters.size());
  for (std::size_t k = 0; k < repeaters.size() && 7 + 6 * k + 6 <= 48; ++k) {
    const auto rm = Mac(repeaters[k]);
    std::copy(rm.begin(), rm.end(), r.begin() + 7 + 6 * k);
  }
  // Byte 48 is the kind: the tests use 1 for a repeater and 0 for a device, and 2 is refused.
  r[48] = kind;
  return r;
}
Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Record 0 is the repeater: depth 0, then its MAC. Record 1 is the device: depth 1, the repeater's
// MAC, then its own MAC. Each record is zero-padded to 25 bytes, giving 2 + 2 * 25 + 2 = 54 bytes,
// with the CRC over the first 52.
TEST(WaveList, RepeaterWithOneDeviceGivesTheDocumentedBytes) {
  std::string why;
  const auto list = BuildWaveList(Tree({Rep("00112233AABB", {Dev("0A0B0C0D0E0F")})}), why);
  ASSERT_TRUE(list) << why;
  ASSERT_EQ(list->size(), 54u);
  EXPECT_EQ(readLe16(list->data()), 2);
  Bytes rec0(25, 0), rec1(25, 0);
  rec0 = {0, 0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB};
  rec0.resize(25, 0);
  rec1 = {1, 0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  rec1.resize(25, 0);
  EXPECT_EQ(Bytes(list->begin() + 2, list->begin() + 27), rec0);
  EXPECT_EQ(Bytes(list->begin() + 27, list->begin() + 52), rec1);
  EXPECT_EQ(readLe16(list->data() + 52), Crc16(list->data(), 52));
}

TEST(WaveList, TreeShapesSurviveListBytesAndCsv) {
  struct Case {
    const char* name;
    WaveTree tree;
    std::size_t nodes;
  };
  // In the last case D00000000001 sits under two repeaters and counts once in each place, so the
  // ten nodes are D0, A1, D1, D2, A11, D1, A2, D3, D4 and D5.
  const std::vector<Case> cases = {
      {"empty", Tree({}), 0},
      {"devices without repeater", Tree({Dev("000000000001"), Dev("00000000000A"), Dev("FFFFFFFFFFFF")}), 3},
      {"one repeater", Tree({Rep("00112233AABB", {Dev("0A0B0C0D0E0F")})}), 2},
      {"three nested repeaters",
       Tree({Rep("A00000000001", {Rep("A00000000002", {Rep("A00000000003", {Dev("D00000000004")})})})}), 4},
      {"several devices per repeater, same MAC in two branches",
       Tree(
           {Dev("D00000000000"),
            Rep("A00000000001", {Dev("D00000000001"), Dev("D00000000002"), Rep("A00000000011", {Dev("D00000000001")})}),
            Rep("A00000000002", {Dev("D00000000003"), Dev("D00000000004")}), Dev("D00000000005")}),
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WaveNodeCount(c.tree), c.nodes);
    std::string why;
    const auto list = BuildWaveList(c.tree, why);
    ASSERT_TRUE(list) << why;
    // Each node is one 25-byte record plus 4 bytes for count and CRC, so the empty tree still
    // gives a 4-byte list.
    EXPECT_EQ(list->size(), c.nodes * 25 + 4);
    const auto back = ReadWaveList(list->data(), list->size(), why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, c.tree);

    // The CSV path must give back the same tree as the binary path, nesting and repeated MACs
    // included.
    const auto csv = ReadWaveListCsvFile(WaveListCsvFile(c.tree), why);
    ASSERT_TRUE(csv) << why;
    EXPECT_EQ(*csv, c.tree);
  }
}

TEST(WaveList, BuildRefusesTooDeepAndTooMany) {
  std::string why;
  // The device sits under four repeaters, one level deeper than a record allows, and the refusal
  // names that device's MAC.
  const auto deep = Tree({Rep(
      "A00000000001", {Rep("A00000000002", {Rep("A00000000003", {Rep("A00000000004", {Dev("D00000000005")})})})})});
  EXPECT_FALSE(BuildWaveList(deep, why));
  EXPECT_NE(why.find("D00000000005"), std::string::npos) << why;

  WaveTree full;
  // Each MAC carries the loop index in its first four bytes, so every node is distinct. Exactly
  // kWaveMaxNodes nodes give a list of kWaveMaxListLength, and one node more is refused with a
  // message naming 4000.
  for (uint32_t i = 0; i < kWaveMaxNodes; ++i) {
    WaveMac m{};
    writeLe32(m.data(), i);
    full.nodes.push_back(WaveNode{m, WaveKind::Device, {}});
  }
  const auto list = BuildWaveList(full, why);
  ASSERT_TRUE(list) << why;
  EXPECT_EQ(list->size(), kWaveMaxListLength);
  const auto back = ReadWaveList(list->data(), list->size(), why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(*back, full);

  full.nodes.push_back(Dev("FFFFFFFFFFFF"));
  EXPECT_FALSE(BuildWaveList(full, why));
  EXPECT_NE(why.find("4000"), std::string::npos) << why;
}

TEST(WaveList, ReadRefusesBadListBytes) {
  std::string why;
  const Bytes good = *BuildWaveList(Tree({Rep("00112233AABB", {Dev("0A0B0C0D0E0F")})}), why);
  // tooMany changes only the count, badCrc flips one bit inside record 0, and deep sets record 1's
  // depth byte to 4. Because deep is resealed, only the depth check can catch it.
  Bytes tooMany = good;
  writeLe16(tooMany.data(), 4000);
  Bytes badCrc = good;
  badCrc[10] ^= 1;
  Bytes deep = good;
  deep[27] = 4;  // record 1
  deep = Seal(deep);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* why;
  };
  // Each case trips a different check. The cut-off list is refused on length, 53 bytes against the
  // 54 that a count of 2 implies.
  const std::vector<Case> cases = {
      {"too short", Bytes{0, 0, 0}, "at least 4"},
      {"count above 3999", tooMany, "4000 records"},
      {"length does not match count", Bytes(good.begin(), good.end() - 1), "53 bytes long, 54 expected"},
      {"bad crc", badCrc, "Bad CRC"},
      {"depth above 3", deep, "Record 1 at byte 27 has depth 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    why.clear();
    EXPECT_FALSE(ReadWaveList(c.bytes.data(), c.bytes.size(), why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(WaveList, MacTextIsExactlyTwelveHexDigits) {
  // Parsing accepts lower-case digits and the text form is always upper case. The refused inputs
  // are empty, 10, 11 and 13 digits long, hold a non-hex letter, or start with a space.
  EXPECT_EQ(WaveMacText(Mac("00112233aabb")), "00112233AABB");
  EXPECT_EQ(Mac("0A0B0C0D0E0F"), (WaveMac{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));
  for (const char* bad : {"", "0011223344", "00112233AAB", "00112233AABBC", "00112233AABG", " 0112233AABB"})
    EXPECT_FALSE(ParseWaveMac(bad)) << bad;
}

TEST(WaveList, DevListFileBuildsTheTreeWithKinds) {
  // Records list their repeaters from the root side, and each node is attached under the deepest
  // listed repeater already in the tree. A00000000009 stays a repeater with no children.
  // D00000000004's only repeater is unknown, so it stays at the root. D00000000005 lands under
  // A00000000001, the last known repeater on its path.
  const Bytes file = Join({
      DevRecord("A00000000001", {}, 1),
      DevRecord("D00000000001", {"A00000000001"}, 0),
      DevRecord("A00000000002", {"A00000000001"}, 1),
      DevRecord("A00000000003", {"A00000000001", "A00000000002"}, 1),
      DevRecord("D00000000002", {"A00000000001", "A00000000002", "A00000000003"}, 0),
      DevRecord("A00000000009", {}, 1),  // a repeater with nothing under it yet
      DevRecord("D00000000003", {}, 0),
      // Repeaters no record before adds: the node stays where the path ends.
      DevRecord("D00000000004", {"A0000000000F"}, 0),
      DevRecord("D00000000005", {"A00000000001", "A0000000000E"}, 0),
  });
  std::string why;
  const auto tree = ReadDevListFile(file, why);
  ASSERT_TRUE(tree) << why;
  EXPECT_EQ(*tree, Tree({Rep("A00000000001",
                             {Dev("D00000000001"), Rep("A00000000002", {Rep("A00000000003", {Dev("D00000000002")})}),
                              Dev("D00000000005")}),
                         Rep("A00000000009", {}), Dev("D00000000003"), Dev("D00000000004")}));
  // No bytes at all is an empty tree, not a failure.
  EXPECT_TRUE(ReadDevListFile({}, why)->nodes.empty());
}

TEST(WaveList, DevListFileRefusesABadRecordByItsOffset) {
  // Each record is 61 bytes, so the second record starts at byte 61, the third at 122 and the
  // fourth at 183. The level-4 case is refused because a repeater already under three repeaters
  // would put its children too deep.
  const Bytes rep = DevRecord("A00000000001", {}, 1);
  const Bytes dev = DevRecord("D00000000001", {"A00000000001"}, 0);
  Bytes fourRepeaters = DevRecord("D00000000002", {"A00000000001", "A00000000002", "A00000000003", "A00000000004"}, 0);
  struct Case {
    const char* name;
    Bytes file;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"truncated", Join({rep, dev, Bytes(60, 0)}), "record at byte 122 is cut short: 60 of 61"},
      {"deeper than 3 repeaters", Join({rep, fourRepeaters}), "record at byte 61 has 4 repeaters"},
      {"bad kind", Join({rep, dev, DevRecord("D00000000003", {}, 2)}), "record at byte 122 has kind 2"},
      {"device used as a repeater", Join({rep, dev, DevRecord("D00000000003", {"A00000000001", "D00000000001"}, 0)}),
       "record at byte 122 names the repeater D00000000001 at level 2"},
      {"repeater at level 4",
       Join({rep, DevRecord("A00000000002", {"A00000000001"}, 1),
             DevRecord("A00000000003", {"A00000000001", "A00000000002"}, 1),
             DevRecord("A00000000004", {"A00000000001", "A00000000002", "A00000000003"}, 1)}),
       "record at byte 183 is a repeater with 3 repeaters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(ReadDevListFile(c.file, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// The text starts with the quoted root line. Then comes one line per node: its level, then the
// MACs from the root down to the node, padded with empty fields to five fields. The file is that
// text as UTF-16LE behind an FF FE mark. An empty tree gives an empty file, not a lone root line.
TEST(WaveList, CsvExportIsUtf16WithTheRootLineFirst) {
  const auto tree = Tree({Rep("00112233AABB", {Dev("0A0B0C0D0E0F")})});
  const std::string text = "\"Root board\";;;;\r\n0;00112233AABB;;;\r\n1;00112233AABB;0A0B0C0D0E0F;;\r\n";
  EXPECT_EQ(WaveListCsvText(tree), text);
  const Bytes file = WaveListCsvFile(tree);
  ASSERT_EQ(file.size(), 2 + 2 * text.size());
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xFE);
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(file[2 + 2 * i], uint8_t(text[i]));
    EXPECT_EQ(file[3 + 2 * i], 0);
  }
  EXPECT_TRUE(WaveListCsvFile(WaveTree{}).empty());
}

TEST(WaveList, CsvImportReadsEachEncoding) {
  const auto expected = Tree({Rep("00112233AABB", {Dev("0A0B0C0D0E0F"), Dev("0A0B0C0D0E10")}), Dev("1A2B3C4D5E6F")});
  // Lower-case digits, spaces as separators, quotes, a blank line.
  const std::string text =
      "\"Root board\";;;;\n0;00112233aabb;;;\r\n\r\n1 00112233AABB 0A0B0C0D0E0F\n  1 ; \"00112233AABB\" ; 0A0B0C0D0E10 "
      ";;\n"
      "0;1A2B3C4D5E6F";
  // The same characters in four encodings: UTF-16LE and UTF-16BE behind their marks, UTF-8 behind
  // its mark, and plain bytes read as a code page.
  Bytes utf16le{0xFF, 0xFE}, utf16be{0xFE, 0xFF}, utf8{0xEF, 0xBB, 0xBF};
  for (char c : text) {
    utf16le.insert(utf16le.end(), {uint8_t(c), 0});
    utf16be.insert(utf16be.end(), {0, uint8_t(c)});
    utf8.push_back(uint8_t(c));
  }
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"UTF-16LE", utf16le}, {"UTF-16BE", utf16be}, {"UTF-8", utf8}, {"code page", Ascii(text)}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    std::string why;
    const auto tree = ReadWaveListCsvFile(f.second, why);
    ASSERT_TRUE(tree) << why;
    EXPECT_EQ(*tree, expected);
  }
}

TEST(WaveList, CsvImportDecodesTextByItsMark) {
  // A bad MAC with a non-ASCII letter: the refusal quotes it as decoded.
  std::string why;
  EXPECT_FALSE(ReadWaveListCsvFile(Ascii("0;00112233AAB\xE0;;;"), why));  // Windows-1257
  EXPECT_NE(why.find("00112233AAB\xC4\x85"), std::string::npos) << why;
  EXPECT_FALSE(ReadWaveListCsvFile(Bytes{0xEF, 0xBB, 0xBF, '0', ';', 0xC4, 0x85}, why));  // UTF-8
  EXPECT_NE(why.find("\"\xC4\x85\""), std::string::npos) << why;
  EXPECT_FALSE(ReadWaveListCsvFile(Bytes{0xFF, 0xFE, '0', 0, ';', 0, 0x05, 0x01}, why));  // UTF-16LE
  EXPECT_NE(why.find("\"\xC4\x85\""), std::string::npos) << why;
  EXPECT_FALSE(ReadWaveListCsvFile(Bytes{0xFF, 0xFE, '0', 0, ';', 0, 0x3D, 0xD8, 0x00, 0xDE}, why));  // pair
  EXPECT_NE(why.find("\"\xF0\x9F\x98\x80\""), std::string::npos) << why;
  EXPECT_EQ(Utf8ToUtf16Le("\xC4\x85\xF0\x9F\x98\x80"), (Bytes{0x05, 0x01, 0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(WaveList, CsvImportRefusesABadLineByNumber) {
  const std::string head = "\"Root board\";;;;\r\n0;00112233AABB;;;\r\n";  // lines 1 and 2
  struct Case {
    const char* name;
    std::string line3;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"level not a number", "x;00112233AABB;;;", "Line 3: the level \"x\""},
      {"level above 3", "4;A00000000001;A00000000002;A00000000003;A00000000004", "Line 3: the level \"4\""},
      {"negative level", "-1;00112233AABB;;;", "Line 3: the level \"-1\""},
      {"fewer MACs than the level needs", "2;00112233AABB;0A0B0C0D0E0F",
       "Line 3: level 2 needs 3 MAC addresses, 2 found"},
      {"empty MAC on the path", "1;;0A0B0C0D0E0F;;", "Line 3: field 2 \"\""},
      {"short MAC", "1;00112233AABB;0A0B0C0D0E0;;", "Line 3: field 3 \"0A0B0C0D0E0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(ReadWaveListCsvFile(Ascii(head + c.line3 + "\r\n0;1A2B3C4D5E6F;;;\r\n"), why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}
