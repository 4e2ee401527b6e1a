// Archive packets, their decryption, record checks and value texts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/archives/aes128.h"
#include "core/archives/archive_packet.h"
#include "core/archives/archive_record.h"

using namespace tarn;
using Bytes = std::vector<uint8_t>;

TEST(ArchivePacket, RequestBytesArePinned) {
  // Array 2, Code 2 from address 0x000105, password 12345678 (0xBC614E).
  const Bytes expected = {0x3E, 0x3E, 0x00, 0x00, 0x15, 0x00,              // ">>", N = 21
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // DeviceID, reserved
                          0x00, 0x4E, 0x61, 0xBC,                          // password << 8
                          0x01, 0x00, 0x13, 0x05,                          // 1, Function 0x0513
                          0x02, 0x05, 0x01, 0x00,                          // Code 2, Addr 0x000105
                          0x00};
  Bytes req = BuildArchiveRequest(2, 2, 0x105, 12345678);
  uint8_t x = 0;
  for (std::size_t i = 6; i < 26; ++i) x ^= expected[i];
  Bytes withCheck = expected;
  withCheck[26] = x;
  EXPECT_EQ(req, withCheck);
}

TEST(ArchivePacket, RepliesFromATableOfRawBytes) {
  // "<<", N = 24 (a 3-byte record), DeviceID 0x01020304, Function 0x0511, Code 2, Addr 7.
  Bytes good = {0x3C, 0x3C, 0, 0, 24, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x05,
                0x02, 0x07, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0};
  uint8_t x = 0;
  for (std::size_t i = 6; i + 1 < good.size(); ++i) x ^= good[i];
  good.back() = x;
  const auto r = DecodeArchivePacket(good.data(), good.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->deviceId, 0x01020304u);
  EXPECT_EQ(r->array(), 0);
  EXPECT_EQ(r->code, 2);
  EXPECT_EQ(r->addr, 7u);
  EXPECT_EQ(r->record, (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(r->bodyLength, 7u);

  struct Bad {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  const Bad bad[] = {
      {"wrong marker", [](Bytes& b) { b[0] = 0x3E; }},
      {"bad check byte", [](Bytes& b) { b.back() ^= 1; }},
      {"length beyond what arrived", [](Bytes& b) { b[4] = 200; }},
      {"length shorter than the head", [](Bytes& b) { b[4] = 10; }},
      {"cut short", [](Bytes& b) { b.resize(20); }},
  };
  for (const Bad& c : bad) {
    Bytes b = good;
    c.spoil(b);
    std::string why;
    EXPECT_FALSE(DecodeArchivePacket(b.data(), b.size(), &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // Built by the device-side writer: the same bytes.
  EXPECT_EQ(BuildArchiveReply(0x01020304, 0x0511, 2, 7, {0xAA, 0xBB, 0xCC}), good);
  // A record longer than 795 bytes is refused.
  const Bytes huge = BuildArchiveReply(1, 0x0511, 2, 1, Bytes(796, 1));
  EXPECT_FALSE(DecodeArchivePacket(huge.data(), huge.size()));
}

namespace {
Bytes Encrypt(const uint8_t key[16], const Bytes& plain) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  Bytes out(plain.size());
  int n = 0;
  EVP_EncryptUpdate(c, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(c);
  return out;
}
}  // namespace

TEST(ArchiveDecryption, Fips197VectorAndTheDeviceKey) {
  const uint8_t fipsKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Bytes block = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  ArchiveDecryptor fips(fipsKey);
  ASSERT_TRUE(fips.decrypt(block.data(), block.size()));
  EXPECT_EQ(block, (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));

  // An encrypted reply (Function bit 15) whose body is 4 + 20 bytes: the
  // whole first block decrypts; the partial last block is decrypted from a
  // copy completed with what follows it in the packet (the check byte, then
  // the rest of the device's cipher block), and only the body's bytes are
  // kept. The block's padding is chosen so that the check byte is the
  // cipher's own byte 24, as it is on the wire.
  Bytes body(32);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + 1);
  body[0] = 2;  // Code 2
  body[1] = 9;  // Addr 9
  body[2] = body[3] = 0;
  const Bytes head = BuildArchiveReply(5, 0x8512, 0, 0, Bytes(20, 0));  // B = 24
  Bytes cipher;
  bool matched = false;
  for (int pad = 0; pad < 65536 && !matched; ++pad) {
    body[30] = uint8_t(pad);
    body[31] = uint8_t(pad >> 8);
    cipher = Encrypt(kArchiveKey, body);
    uint8_t x = 0;
    for (std::size_t i = 6; i < 22; ++i) x ^= head[i];
    for (std::size_t i = 0; i < 24; ++i) x ^= cipher[i];
    matched = x == cipher[24];
  }
  ASSERT_TRUE(matched);
  Bytes packet(head.begin(), head.begin() + 22);
  packet.insert(packet.end(), cipher.begin(), cipher.end());
  const auto r = DecodeArchivePacket(packet.data(), packet.size());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->encrypted);
  EXPECT_EQ(r->array(), 1);
  EXPECT_EQ(r->code, 2);
  EXPECT_EQ(r->addr, 9u);
  // Every record byte, the eight of the partial block too.
  EXPECT_EQ(r->record, Bytes(body.begin() + 4, body.begin() + 24));

  // The decryptor itself never touches bytes past what it is given.
  Bytes guarded(40, 0xEE);
  std::copy(cipher.begin(), cipher.begin() + 20, guarded.begin());
  ASSERT_TRUE(DecryptArchivePacket(guarded.data(), 20));
  EXPECT_EQ(Bytes(guarded.begin(), guarded.begin() + 16), Bytes(body.begin(), body.begin() + 16));
  EXPECT_EQ(Bytes(guarded.begin() + 20, guarded.end()), Bytes(20, 0xEE));
}

TEST(ArchiveRecord, AcceptanceAndReadsStayInsideTheRecord) {
  Bytes meter(15 + 39, 0);
  meter[14] = 3;  // VCount 3
  EXPECT_TRUE(ArchiveRecordAccepted(meter.data(), 54));
  EXPECT_FALSE(ArchiveRecordAccepted(meter.data(), 53));
  meter[14] = 0;
  EXPECT_FALSE(ArchiveRecordAccepted(meter.data(), 54));
  Bytes modbus = {0, 0, 0, 1, 1, 24, 'M', 'O', 'D', 'B', 3, 1, 0x00, 0x01, 0, 0};
  EXPECT_FALSE(ArchiveRecordAccepted(modbus.data(), modbus.size() + 4));  // first block's DataLen 0
  modbus[14] = 2;
  EXPECT_TRUE(ArchiveRecordAccepted(modbus.data(), modbus.size() + 4));

  // A record 4 bytes short: a last value of 8 bytes is missing, not read
  // from beyond.
  Bytes shortRec(15 + 26 - 4, 0);
  shortRec[14] = 2;
  shortRec[15 + 13 + 4] = 6;  // format 6, a double
  const auto m = ReadMeterRecord(shortRec.data(), shortRec.size());
  ASSERT_TRUE(m);
  ASSERT_EQ(m->values.size(), 2u);
  EXPECT_TRUE(m->values[0].complete);
  EXPECT_FALSE(m->values[1].complete);
  Bytes tooMany(15, 0);
  tooMany[14] = 61;
  EXPECT_FALSE(ReadMeterRecord(tooMany.data(), tooMany.size()));

  // MODBUS blocks stop at the record's end.
  Bytes mb = {0, 0, 0, 1, 1, 24, 'M', 'O', 'D', 'B', 3, 3, 0x00, 0x01, 2, 0xA, 0xB, 0x00, 0x02, 9, 1, 2};
  const auto r = ReadModbusRecord(mb.data(), mb.size());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->truncated);
  ASSERT_EQ(r->blocks.size(), 2u);
  EXPECT_EQ(r->blocks[0].data, (Bytes{0xA, 0xB}));
  EXPECT_EQ(r->blocks[1].data, (Bytes{1, 2}));
  EXPECT_TRUE(r->blocks[1].truncated);
}

// A value whose 13-byte slot runs past the record's end is shown when the
// bytes its format reads are there.
TEST(ArchiveRecord, AValueIsCompleteWhenTheBytesItsFormatReadsArePresent) {
  struct Case {
    uint8_t format;
    Bytes value;  // what arrived of the 8 value bytes
    bool complete;
  };
  const Case cases[] = {
      {0, {7}, true},           {1, {7}, false},          {1, {7, 0}, true},        {2, {7, 0}, true},
      {3, {1, 2, 3}, false},    {3, {1, 2, 3, 4}, true},  {4, {1, 2, 3, 4}, true},  {5, {0, 0, 0x80, 0x3F}, true},
      {6, Bytes(7, 1), false},  {6, Bytes(8, 1), true},   {7, Bytes(6, 1), false},  {7, Bytes(7, 1), true},
      {8, {1}, true},           {9, {1}, false},          {10, {1, 2, 3, 4}, true}, {11, {1}, true},
      {12, {1, 2}, true},       {13, {1, 2, 3}, false},   {14, {'A', 'B', 0}, true}, {14, {'A', 'B', 'C'}, false},
      {15, {}, true},           {16, Bytes(7, 1), false}, {16, Bytes(8, 1), true},  {17, {}, true},
  };
  for (const Case& c : cases) {
    Bytes rec(15, 0);
    rec[14] = 1;
    const Bytes head = {1, 37, 0, 0, c.format};
    rec.insert(rec.end(), head.begin(), head.end());
    rec.insert(rec.end(), c.value.begin(), c.value.end());
    const auto m = ReadMeterRecord(rec.data(), rec.size());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->values.size(), 1u);
    EXPECT_EQ(m->values[0].complete, c.complete) << "format " << int(c.format) << ", " << c.value.size() << " bytes";
  }
}

TEST(ArchiveText, ValueFormats) {
  struct Case {
    uint8_t format;
    std::array<uint8_t, 8> v;
    std::string text;
  };
  const Case cases[] = {
      {0, {200}, "200"},
      {1, {0xAB, 0x01}, "427"},
      {2, {0x38, 0xFF}, "-200"},
      {3, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {4, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
      {5, {0xCD, 0xCC, 0x44, 0x41}, "12,3"},        // 12.3f with ',' as the separator
      {5, {0x00, 0x00, 0x80, 0x3F}, "1"},
      {6, {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}, "3,142"},
      {7, {0xE8, 0x07, 5, 17, 10, 44, 23}, "2024.05.17 10:44:23"},
      {7, {0xE8, 0x07, 13, 17, 10, 44, 23}, "Ivalid datetime 2024.13.17 10:44:23"},
      {8, {5}, "00000101"},
      {9, {0x01, 0x80}, "1000000000000001"},
      {11, {0xAB}, "AB"},
      {12, {0xAB, 0x01}, "01AB"},
      {13, {0xEF, 0xBE, 0xAD, 0xDE}, "DEADBEEF"},
      {14, {0x41, 0x42}, "AB"},
      {15, {}, "nezinau kur naudoti"},
      {16, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, "0123456789ABCDEF"},
      {17, {1}, "Nera formato"},
  };
  ArchiveTextOptions o;
  o.decimalSeparator = ',';
  for (const Case& c : cases) EXPECT_EQ(FormatArchiveValue(c.format, c.v, o), c.text) << int(c.format);

  // A double of any size is shown whole: 1e200 has 200 digits.
  const std::string big = FormatArchiveValue(6, {0x5a, 0x62, 0xd7, 0xd7, 0x18, 0xe7, 0x74, 0x69});
  ASSERT_EQ(big.size(), 200u);
  EXPECT_EQ(big.substr(0, 28), "9999999999999999697331222125");
  EXPECT_EQ(big.substr(195), "88448");
}

TEST(ArchiveText, TitlesLettersAndTimes) {
  ArchiveSlot s;
  s.quantity = 1;
  s.unit = 37;
  s.storageTariff = 0x20;
  EXPECT_EQ(ArchiveColumnTitle(s, 2), "Energy,T2,[kWh] {3}");
  s.storageTariff = 0x21;
  EXPECT_EQ(ArchiveColumnTitle(s, 2), "Energy1,T2,[kWh] {3}");
  s.subunitFunction = 0x43;  // subunit 3, function 1
  s.unit = 0;
  EXPECT_EQ(ArchiveColumnTitle(s, 0), "Energy1,T2,S3,F1 {1}");
  s.quantity = 99;
  s.unit = 70;
  s.storageTariff = s.subunitFunction = 0;
  EXPECT_EQ(ArchiveColumnTitle(s, 0), "?99,[?70] {1}");

  EXPECT_EQ(ManufacturerLetters(0x0421), "AAA");
  EXPECT_EQ(ManufacturerLetters(0x2C2D), "KAM");
  EXPECT_EQ(ManufacturerLetters(0x0000), "@@@");

  const uint8_t good[6] = {23, 44, 10, 17, 5, 24}, bad[6] = {23, 44, 10, 30, 2, 24};
  EXPECT_EQ(RecordTimeText(StampFromCurTime(good)), "2024.05.17 10:44:23");
  EXPECT_EQ(RecordTimeText(StampFromCurTime(bad)), "Bad time");
}
