#pragma once
// Firmware images and the files they come in: Intel HEX, Motorola S-record
// and raw binary.
//
// Every reader works in the device's 8 MiB address space, filled with 0xFF.
// The image runs from its base address (0, or the start address a type-5
// HEX record gives before any extended address) up to one past the highest
// byte written, rounded up to the next multiple of 16 with at least one
// byte added: 100 bytes give 112, 16 bytes give 32. Unwritten bytes are 0xFF.
//
// A file the device could be harmed by is refused with the line (text) or
// offset (binary) at fault, never guessed at: a record whose checksum does
// not add up, whose byte count does not match its line or which is not
// hexadecimal; no data record or no end record; records writing a byte
// twice; a non-zero segment address (type 2); data after a type-3 record;
// data below the base or a base at or past the end of the data; anything
// outside the 8 MiB space.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// The device's address space for program images.
constexpr std::size_t kImageSpace = 8u * 1024 * 1024;

enum class ImageKind { IntelHex, SRecord, Binary, UpdateFile };
// "Intel HEX", "S-record", "binary", "update file"
const char* ImageKindName(ImageKind k);

struct FirmwareImage {
  std::vector<uint8_t> bytes;
  uint32_t base = 0;  // the address of bytes[0]
  ImageKind kind = ImageKind::Binary;
  std::size_t dataEnd = 0;  // one past the highest address written (before rounding)
};

struct ImageRead {
  std::optional<FirmwareImage> image;
  std::string error;  // "line 12: checksum is 0x3C, the record adds up to 0x3D"
  // Set when bytes to be read raw were refused because they begin like text.
  std::optional<ImageKind> looksLike;
  bool ok() const { return image.has_value(); }
};

// One reader per format. Text readers take the whole file text (LF or CRLF
// line ends, an optional UTF-8 byte-order mark); lines that are not records
// (not starting with ':' or 'S') are skipped.
ImageRead ReadIntelHex(std::string_view text);
ImageRead ReadSRecord(std::string_view text);
ImageRead ReadBinaryImage(const uint8_t* data, std::size_t size);

// The text reader a file's first record line asks for (':' Intel HEX, 'S'
// S-record). A file without a record line is refused.
ImageRead ReadImageText(std::string_view text);

// Whether bytes begin like HEX or S-record text (the kind they look like;
// nullopt for anything else): after an optional UTF-8 byte-order mark and
// a few short comment lines (any bytes, up to 256 a line), the first record
// line is a whole record of hexadecimal digits. Such bytes are never
// flashed as raw bytes.
std::optional<ImageKind> LooksLikeImageText(const uint8_t* data, std::size_t size);

// The kind a file's name gives: ".upd" an update file; ".hex" Intel HEX;
// ".s19", ".s28", ".s37", ".srec", ".mot" and the like S-record; ".bin",
// ".tsk", ".dat" raw bytes. nullopt when the name says nothing.
std::optional<ImageKind> ImageKindByName(const std::string& path);

// Reading a firmware file from disk. The kind follows the file's name; an
// update file is always read and checked as one. Only for a name that says
// nothing does the content decide, and the mode is the user's choice there:
// Text reads HEX or S-record text; Auto reads text when the bytes begin like
// it, else raw bytes; Binary reads raw bytes. Bytes that begin like text are
// refused as raw bytes (ImageRead::looksLike names what they look like).
enum class ImageFileMode { Text, Binary, Auto };
ImageRead ReadImageFile(const std::string& path, ImageFileMode mode);
// Reading a file as the given kind whatever its name says (after the user
// was asked about text chosen as a binary image).
ImageRead ReadImageFileAs(const std::string& path, ImageKind kind);

// How the images travel: chunks of at most 500 bytes, the last one holding
// the rest (the firmware engine's requests, core/firmware/firmware_transfer.h).
constexpr std::size_t kChunkSize = 500;

// What `tarnctl image-info` and the windows say about an image: its kind,
// base, length and CRC-16.
uint16_t ImageCrc(const std::vector<uint8_t>& bytes);

}  // namespace tarn
