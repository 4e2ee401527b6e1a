/*
 * Reads and writes firmware update files. EncodeUpdateFile hashes the plain image with UpdateHash,
 * stores that hash little-endian in the first four bytes, and XORs the copied image with the mask
 * UpdateMask derives from the hash. DecodeUpdateFile runs the same steps backwards: it unscrambles
 * first, then checks the recomputed hash against the stored one. ReadUpdateFile and
 * WriteUpdateFile add file access and turn each failure into a reason string. Encoding and
 * decoding both depend on kTable, so the two must use the same table.
 */
#include "core/firmware/update_file.h"

#include "core/common/bytes.h"
#include "core/shell/ini.h"

namespace tarn {

namespace {

// Fixed once; see the header. Never edit.
constexpr std::array<uint32_t, 256> kTable = {
    0x917BA541, 0x3A8C22DE, 0x71B63A87, 0x973F0414, 0x582039E7, 0x385D6100,
    0x8BF9533E, 0x06202863, 0x48477593, 0xDEF03FAD, 0xE1FB2F56, 0x9C0179D9,
    0x80941907, 0xB5FF47C9, 0x06876BC0, 0x3CBC27F8, 0x9BA957F1, 0x9974455C,
    0x32A50525, 0x6031D1DE, 0xE9F07F83, 0xE1C51A3A, 0xD05C51B9, 0x9984A0EA,
    0xD67E8B29, 0xBAC964F3, 0x5A0913CB, 0x63F337FE, 0x9BA7F596, 0x29A3AD4B,
    0xBFE1B674, 0xEEF8E8DE, 0xAF257B3E, 0x98C1B93F, 0x1D943D20, 0x2170A183,
    0x99CD44BD, 0xB00C2001, 0x6F1AD7B1, 0x7756FF07, 0xE83AF431, 0x6F4E500C,
    0xEFB1F963, 0x3E9C5AC0, 0x2E7917F8, 0x86CCD674, 0xA9ED9FA3, 0x0FABDE9B,
    0xE2CDEF89, 0x3BD66266, 0x11648F2B, 0xEFB6EAFB, 0x96B48BBE, 0x9AD50C2C,
    0x362F7771, 0x21388646, 0x2A696BA9, 0x2C10B873, 0x20346309, 0xE28FF1E6,
    0x204FE28D, 0xF7371615, 0x79B5250E, 0xF4471B00, 0x571ECBCF, 0xC37A474F,
    0x2196ECA4, 0xD87B7523, 0x7E53A5C3, 0xF109298D, 0xA987E161, 0xB65465A0,
    0xE474ED69, 0x89DAE910, 0x1E1136E9, 0xAD48B3AA, 0x7B0E0CE0, 0x50200AF3,
    0xAE25D85A, 0xE474931F, 0xACE9C799, 0xA673D20A, 0xC47AC687, 0xB57167B5,
    0xC833F0A3, 0xFE742F95, 0xDD17E187, 0x7E256B3F, 0xC34A7A5B, 0xF4761AB1,
    0xD1F58892, 0xEC73B8EE, 0xA2799D59, 0xA37D007A, 0xD9ABFAC1, 0x99BF0F09,
    0x5D6CFEE9, 0x894238A8, 0xD41C9D6F, 0x7AA91B07, 0x5C7E5047, 0xE0E024F4,
    0x22B51741, 0x2770E18B, 0xE34CF88F, 0xAFA69EDB, 0xFF52DFB0, 0x525EE741,
    0x6719E0C2, 0x70D83EC8, 0x6A81BADC, 0x359A79C0, 0x7E48A0F5, 0x388012FE,
    0x1B46D7CF, 0x78C86438, 0x0165A547, 0x1607490F, 0x132A80A5, 0x68DA7673,
    0xE561283A, 0xF9D51D8C, 0xE772457A, 0xF2072262, 0xCD47B21A, 0x93501076,
    0x18EC338A, 0xCF13F509, 0x82CAF4BB, 0x29612A55, 0xF7E6709E, 0x65452A26,
    0x79A5D6AE, 0x374D8679, 0xF6788AF3, 0x3F546FE1, 0x43545094, 0xA570F68C,
    0x607611A7, 0x8313F3A2, 0x99524D7A, 0x5BD15002, 0x5684609C, 0xCEFC16AB,
    0x5277ACBC, 0xDC29D58F, 0xA3589A87, 0x66FCC577, 0xE7418D04, 0xC4BA691D,
    0x59C6C6F7, 0xFAD28941, 0x8008F9EB, 0xCB7D15EB, 0xD2F370E5, 0x91E4B64F,
    0xA1C51362, 0xC11C56C1, 0x9A0BABBC, 0xFD3C1C54, 0xC58EF5E4, 0xAB1F2A43,
    0xA5D33593, 0xCC407145, 0xFEE24B27, 0x78DCF7ED, 0x0366D735, 0xA8DC9763,
    0xB1942C65, 0xE715B481, 0xD5541B91, 0xAEFE5EE5, 0xBABACFD2, 0x35004163,
    0x84EC898D, 0x74D93BAD, 0xC1DA811E, 0x85FFD7C7, 0x71AFB854, 0xF102A9BD,
    0x7E4AB7F0, 0x2EEEBC36, 0x6FF29EA3, 0xC5E8DA41, 0x73B7FA72, 0x6368023B,
    0x4423957F, 0x62C1DD6C, 0xF8B26DEF, 0x2F4CF064, 0x5252815B, 0x6E32F14C,
    0x10EEFD4B, 0x357D64CF, 0x6C7D97A9, 0xA9367B80, 0x7E18F722, 0x44984293,
    0x180999A3, 0xEA960FE5, 0x37BCC52F, 0xCA4897D9, 0x6C5F4805, 0xB6A2520D,
    0x419B864E, 0x9B5FB718, 0xEA8F67EC, 0xDB697D2D, 0x2A6EF1DE, 0xA3F89231,
    0xC1C35F66, 0x2CE7CFD3, 0xA01D7AAD, 0x3D4A7E8D, 0xCCA5D734, 0x8F6AB26E,
    0x8BF087CD, 0x08D784FE, 0x690D579F, 0x9F4B9C28, 0x412A2CD9, 0x6E70CC57,
    0x1BAC3E11, 0x84788294, 0x7D433887, 0x31419422, 0x423680D3, 0x6D727CA1,
    0xA6531C06, 0x6E3EE60D, 0xF29BFF46, 0x6F6FB269, 0x934720DE, 0x96F6960F,
    0xE1D37799, 0x6B450B14, 0xBD7F7305, 0xD659893D, 0x8109678A, 0x5C038628,
    0x37ABFF13, 0x4C36AF07, 0xF075B28C, 0x558BFDA0, 0x79689795, 0x4CFFA749,
    0xB3767E92, 0x9B74DF92, 0x134A1A54, 0xBA1F5802, 0x4EC12776, 0xFCBEA723,
    0xD81B0250, 0x41BF5D4A, 0xF56894F0, 0x283837F7,
};

// XORs each whole little-endian 32-bit word with one mask, in place, and leaves a tail of length
// mod 4 bytes untouched. For example, a 10-byte image has its words at 0 and 4 changed and keeps
// bytes 8 and 9. Applying it twice restores the input, which is why encode and decode both call
// it.
void Scramble(uint8_t* image, std::size_t length, uint32_t mask) {
  for (std::size_t i = 0; i + 4 <= length; i += 4) writeLe32(image + i, readLe32(image + i) ^ mask);
}

}  // namespace

const std::array<uint32_t, 256>& UpdateHashTable() { return kTable; }

uint32_t UpdateHash(const uint8_t* image, std::size_t length) {
  uint32_t h = 0;
  // The loop bound length - 4 is unsigned, so lengths of 4 or fewer must return here before they
  // would wrap around.
  if (length <= 4) return h;
  // The last four bytes never enter the hash: a 10-byte image folds in bytes 0 to 5 only.
  for (std::size_t i = 0; i < length - 4; ++i) h ^= kTable[(image[i] ^ (h >> 8)) & 0xFF];
  return h;
}

uint32_t UpdateMask(uint32_t hash) {
  // Each of the hash's four bytes, least significant first, selects one table entry, and the four
  // entries are XORed together.
  return kTable[hash & 0xFF] ^ kTable[(hash >> 8) & 0xFF] ^ kTable[(hash >> 16) & 0xFF] ^ kTable[hash >> 24];
}

std::vector<uint8_t> EncodeUpdateFile(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> out(4 + image.size());
  // The hash covers the plain image, before scrambling, so the decoder has to unscramble before it
  // can recheck it.
  const uint32_t h = UpdateHash(image.data(), image.size());
  writeLe32(out.data(), h);
  std::copy(image.begin(), image.end(), out.begin() + 4);
  // Only the bytes after the 4-byte header are scrambled; the stored hash stays readable so the
  // decoder can derive the same mask.
  Scramble(out.data() + 4, image.size(), UpdateMask(h));
  return out;
}

UpdateRead DecodeUpdateFile(const uint8_t* data, std::size_t size) {
  UpdateRead r;
  if (size < 4) {
    r.error = std::string(kBadUpdateFile) + " (the file has " + std::to_string(size) + " bytes, too short for its hash)";
    return r;
  }
  const uint32_t h = readLe32(data);
  std::vector<uint8_t> image(data + 4, data + size);
  // The mask comes from the stored hash, so a damaged header gives a wrong mask and then a hash
  // mismatch below.
  Scramble(image.data(), image.size(), UpdateMask(h));
  if (UpdateHash(image.data(), image.size()) != h) {
    r.error = std::string(kBadUpdateFile) + " (the hash does not match the image)";
    return r;
  }
  // A 4-byte file carries only the header; its empty image is refused here even when the hash
  // check passed.
  if (image.empty()) {
    r.error = std::string(kBadUpdateFile) + " (the file holds no firmware)";
    return r;
  }
  r.image = std::move(image);
  return r;
}

UpdateRead ReadUpdateFile(const std::string& path) {
  std::string bytes;
  // Any read failure, whatever its cause, gets the same bad-file message naming the path.
  if (!ReadFileBytes(path, bytes, 16u << 20)) {
    UpdateRead r;
    r.error = std::string(kBadUpdateFile) + " (" + path + " cannot be read)";
    return r;
  }
  return DecodeUpdateFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool WriteUpdateFile(const std::string& path, const std::vector<uint8_t>& image, std::string* why) {
  // Refused before encoding, so this function never writes a file that DecodeUpdateFile would
  // reject as empty.
  if (image.empty()) {
    if (why) *why = "there is no firmware image to write";
    return false;
  }
  const std::vector<uint8_t> bytes = EncodeUpdateFile(image);
  if (!WriteFileAtomic(path, std::string(bytes.begin(), bytes.end()))) {
    if (why) *why = path + " cannot be written";
    return false;
  }
  return true;
}

}  // namespace tarn
