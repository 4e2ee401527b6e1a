#pragma once
// Firmware update files (.upd): how firmware reaches users.
//
//   offset 0  H      u32, the hash of the image
//          4  image  L bytes, every whole 4-byte word XORed with the mask M
//
// The file is L + 4 bytes; nothing else marks it. The hash runs over all
// image bytes but the last four: h = 0; h ^= T[(b ^ (h >> 8)) & 0xFF]. The
// mask is M = T[H0] ^ T[H1] ^ T[H2] ^ T[H3] over H's bytes, least
// significant first; the last L mod 4 bytes stay as they are. Scrambling and
// unscrambling are the same XOR.
//
// T is this program's own table of 256 values. It is fixed for good: every
// update file ever published is readable only with it (a test pins it with
// a golden file).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

const std::array<uint32_t, 256>& UpdateHashTable();

// The hash of an image (0 for 4 bytes or fewer).
uint32_t UpdateHash(const uint8_t* image, std::size_t length);
// The scrambling mask of a hash.
uint32_t UpdateMask(uint32_t hash);

// The bytes of an update file for an image.
std::vector<uint8_t> EncodeUpdateFile(const std::vector<uint8_t>& image);

struct UpdateRead {
  std::optional<std::vector<uint8_t>> image;
  std::string error;  // "Unknown file format or bad CRC" and why
  bool ok() const { return image.has_value(); }
};
// Unscrambles and checks update file bytes. A file shorter than 4 bytes,
// one whose hash does not match, and one without any image bytes are
// refused.
UpdateRead DecodeUpdateFile(const uint8_t* data, std::size_t size);
UpdateRead ReadUpdateFile(const std::string& path);

// Writes an update file atomically (a temporary file renamed over the
// target). An empty image is not written. False with a reason otherwise.
bool WriteUpdateFile(const std::string& path, const std::vector<uint8_t>& image, std::string* why = nullptr);

// The message the user sees for an update file that does not check out.
constexpr const char* kBadUpdateFile = "Unknown file format or bad CRC";

}  // namespace tarn
