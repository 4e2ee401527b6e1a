/*
 * Turns a firmware file into a FirmwareImage from Intel HEX or S-record text, a raw binary or an
 * update file. ReadText walks the text line by line, checks each record's length and checksum, and
 * hands data to a Space. The Space refuses bytes outside the 8 MiB space or written twice, and its
 * finish() cuts the image from the start address and pads it to a multiple of 16. ReadImageFile
 * chooses the reader by extension, then by mode and a look at the first lines; ReadImageFileAs
 * takes the kind as given. Failures come back as text in ImageRead, most of them naming the line.
 */
#include "core/firmware/firmware_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/firmware/update_file.h"
#include "core/link/frame.h"
#include "core/shell/ini.h"

namespace tarn {

const char* ImageKindName(ImageKind k) {
  switch (k) {
    case ImageKind::IntelHex: return "Intel HEX";
    case ImageKind::SRecord: return "S-record";
    case ImageKind::Binary: return "binary";
    case ImageKind::UpdateFile: return "update file";
  }
  return "";
}

namespace {

// Gives "0x" and the value in upper-case hex, zero-padded to digits: Hex(0x1234) gives "0x001234"
// and Hex(0xA, 2) gives "0x0A".
std::string Hex(uint32_t v, int digits = 6) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

std::string AtLine(std::size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// A 256-entry table built at compile time that holds each character's digit value, or -1 for
// anything outside 0-9, A-F and a-f.
struct HexDigits {
  int8_t value[256];
  constexpr HexDigits() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
      value['A' + i] = static_cast<int8_t>(10 + i);
      value['a' + i] = static_cast<int8_t>(10 + i);
    }
  }
};
constexpr HexDigits kHex;

// Decodes the hexadecimal digit pairs of a record into out; false for an
// odd count or a character that is not a hexadecimal digit.
bool DecodePairs(const char* p, std::size_t n, uint8_t* out, std::size_t& count) {
  if (n % 2 != 0) return false;
  count = n / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const int hi = kHex.value[static_cast<uint8_t>(p[2 * i])];
    const int lo = kHex.value[static_cast<uint8_t>(p[2 * i + 1])];
    // If either digit is -1 the OR is negative, so one test covers both.
    if ((hi | lo) < 0) return false;
    out[i] = static_cast<uint8_t>((hi << 4) | lo);
  }
  return true;
}

// The 8 MiB space being filled, with a mark per written byte so that two
// records writing one address are caught. It grows with the highest address
// written (unwritten bytes are 0xFF), so a small file costs little.
class Space {
 public:
  // False (and nothing written) when the bytes leave the space or touch a
  // byte written before; what names the fault.
  bool put(uint32_t address, const uint8_t* data, std::size_t n, std::string& what) {
    if (n == 0) return true;
    // The sum is taken in 64 bits so address + n cannot wrap before the comparison.
    if (uint64_t(address) + n > kImageSpace) {
      what = "data at " + Hex(address) + " lies outside the 8 MiB address space";
      return false;
    }
    const std::size_t end = std::size_t(address) + n;
    grow(end);
    // The marks of [address, end), a 64-bit word at a time: first checked,
    // then set.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t a = address; a < end;) {
        // Example: address 60 with n 10 (end 70) covers bits 60-63 of word 0 (take 4), then bits
        // 0-5 of word 1 (take 6). The take == 64 case avoids shifting a 64-bit one by 64.
        const std::size_t bit = a & 63, take = std::min<std::size_t>(64 - bit, end - a);
        const uint64_t mask = (take == 64 ? ~uint64_t(0) : ((uint64_t(1) << take) - 1)) << bit;
        uint64_t& word = written_[a >> 6];
        // Every word is checked before any is set, so a clash leaves no marks behind.
        if (pass == 0 && (word & mask)) {
          const uint64_t hit = word & mask;
          // Reports the lowest clashing address in this word: the word's first address plus the
          // index of the lowest set bit of hit.
          what = "address " + Hex(uint32_t((a & ~std::size_t(63)) + std::size_t(__builtin_ctzll(hit)))) +
                 " was already written by an earlier record";
          return false;
        }
        if (pass == 1) word |= mask;
        a += take;
      }
    }
    std::memcpy(bytes_.data() + address, data, n);
    // low_ and lowLine_ keep the lowest written address and its line for the below-start error in
    // finish, and end_ is one past the highest written byte.
    if (address < low_) {
      low_ = address;
      lowLine_ = line;
    }
    end_ = std::max(end_, end);
    return true;
  }

  std::size_t line = 0;  // the record being read

  // The image from base to the rounded end.
  ImageRead finish(uint32_t base, std::size_t baseLine, ImageKind kind) {
    ImageRead r;
    if (end_ == 0) {
      r.error = "the file holds no data record";
      return r;
    }
    // Without a type 5 record, base and baseLine are both 0.
    if (base >= end_) {
      r.error = AtLine(baseLine, "the start address " + Hex(base) + " lies at or past the end of the data (" + Hex(uint32_t(end_)) + ")");
      return r;
    }
    if (low_ < base) {
      r.error = AtLine(lowLine_, "data at " + Hex(low_) + " lies below the start address " + Hex(base) + " given on line " +
                                     std::to_string(baseLine));
      return r;
    }
    // Rounds up past end_ to the next multiple of 16 and always adds at least one byte: end_ 30
    // gives 32, and end_ 32 gives 48.
    const std::size_t rounded = (end_ / 16 + 1) * 16;
    if (bytes_.size() < rounded) bytes_.resize(rounded, 0xFF);
    FirmwareImage img;
    img.kind = kind;
    img.base = base;
    img.dataEnd = end_;
    // resize also trims whatever doubling in grow left past rounded. The bytes below base are then
    // removed, so img.bytes[0] holds address base while dataEnd keeps the absolute end address.
    bytes_.resize(rounded);
    if (base > 0) bytes_.erase(bytes_.begin(), bytes_.begin() + base);
    img.bytes = std::move(bytes_);
    r.image = std::move(img);
    return r;
  }

 private:
  void grow(std::size_t end) {
    if (end <= bytes_.size()) return;
    // Doubling keeps a large file's growth linear.
    const std::size_t size = std::min(std::max(end, 2 * bytes_.size()), kImageSpace);
    bytes_.resize(size, 0xFF);
    written_.resize((size + 63) / 64, 0);
  }

  std::vector<uint8_t> bytes_;
  std::vector<uint64_t> written_;
  uint32_t low_ = UINT32_MAX;
  std::size_t lowLine_ = 0;
  std::size_t end_ = 0;
};

enum class Want { Either, Hex, SRec };

ImageRead Fail(std::string why) {
  ImageRead r;
  r.error = std::move(why);
  return r;
}

// Want::Hex or Want::SRec fixes the kind up front, while Either takes it from the first record
// line. Reading stops at the first end record, so lines after it are never looked at.
ImageRead ReadText(std::string_view text, Want want) {
  Space space;
  uint8_t rec[300];
  std::size_t n = 0;
  std::optional<ImageKind> kind;
  if (want == Want::Hex) kind = ImageKind::IntelHex;
  if (want == Want::SRec) kind = ImageKind::SRecord;
  bool sawRecord = false, ended = false;
  // Intel HEX state.
  uint32_t upper = 0, base = 0;
  std::size_t baseLine = 0;
  bool extendedSeen = false;     // a type 3 or 4 record came: type 5 no longer moves the base
  std::size_t startSegmentLine = 0;  // a type 3 record came on this line

  // A leading three-byte marker is dropped so that the first line can start with a record.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.remove_prefix(3);
  const char* p = text.data();
  const char* const stop = p + text.size();
  std::size_t line = 0;
  while (p < stop && !ended) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
    const char* lineEnd = nl ? nl : stop;
    const char* next = nl ? nl + 1 : stop;
    ++line;
    const char* b = p;
    const char* e = lineEnd;
    p = next;
    while (e > b && (e[-1] == '\r' || e[-1] == ' ' || e[-1] == '\t')) --e;
    // Once trailing CR, space and tab are cut, lines that are empty or start with anything but ':'
    // or 'S' are skipped as comments.
    if (b == e || (*b != ':' && *b != 'S')) continue;
    const ImageKind lineKind = *b == ':' ? ImageKind::IntelHex : ImageKind::SRecord;
    // The first record fixes the kind, and a later record of the other kind fails the whole file.
    if (!kind) kind = lineKind;
    if (*kind != lineKind)
      return Fail(AtLine(line, std::string(lineKind == ImageKind::SRecord ? "an S-record" : "an Intel HEX record") +
                                   " in " + (*kind == ImageKind::SRecord ? "an S-record file" : "an Intel HEX file")));
    space.line = line;
    sawRecord = true;
    std::string what;

    if (lineKind == ImageKind::IntelHex) {
      // More than 600 digits are refused before decoding, since rec holds 300 bytes.
      const std::size_t digits = static_cast<std::size_t>(e - b - 1);
      if (digits > 2 * sizeof rec || !DecodePairs(b + 1, digits, rec, n))
        return Fail(AtLine(line, "not a record of hexadecimal digit pairs"));
      // Five bytes are the minimum: count, two address bytes, type and checksum. The count must
      // equal the bytes left between them.
      if (n < 5) return Fail(AtLine(line, "the record is too short"));
      const std::size_t count = rec[0];
      if (count != n - 5)
        return Fail(AtLine(line, "the record says " + std::to_string(count) + " data bytes but holds " + std::to_string(n - 5)));
      // All bytes, the checksum included, must add to 0 modulo 256, and expected is the checksum
      // that would make that true. For example, if the record sums to 0x01 with checksum 0xF1,
      // expected is 0xF0.
      uint8_t sum = 0;
      for (std::size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + rec[i]);
      if (sum != 0) {
        const uint8_t expected = static_cast<uint8_t>(rec[n - 1] - sum);
        return Fail(AtLine(line, "checksum is " + Hex(rec[n - 1], 2) + ", the record adds up to " + Hex(expected, 2)));
      }
      const uint32_t address = (uint32_t(rec[1]) << 8) | rec[2];
      const uint8_t type = rec[3];
      const uint8_t* data = rec + 4;
      switch (type) {
        case 0:
          if (startSegmentLine)
            return Fail(AtLine(line, "data after the start segment address record (type 3) on line " +
                                         std::to_string(startSegmentLine)));
          // The address is upper plus the 16-bit record address, so after a type 4 record holding
          // 00 01, address 0x2000 lands at 0x12000.
          if (!space.put(upper + address, data, count, what)) return Fail(AtLine(line, what));
          break;
        case 1:
          ended = true;
          break;
        case 2: {
          bool zero = true;
          for (std::size_t i = 0; i < count; ++i) zero = zero && data[i] == 0;
          if (!zero) return Fail(AtLine(line, "segment address records (type 2) other than 0 are not taken"));
          break;
        }
        case 3:
        case 4:
          if (count < 2) return Fail(AtLine(line, "a type " + std::to_string(type) + " record needs at least 2 data bytes"));
          // Both types set the upper 16 address bits from the first two data bytes, and type 3
          // also stops any data record from then on.
          upper = ((uint32_t(data[0]) << 8) | data[1]) << 16;
          extendedSeen = true;
          if (type == 3) startSegmentLine = line;
          break;
        case 5:
          if (count < 4) return Fail(AtLine(line, "a type 5 record needs 4 data bytes"));
          // A type 5 address becomes the image base only while no type 3 or 4 record has come; a
          // later type 5 record still replaces an earlier base.
          if (!extendedSeen) {
            base = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
            baseLine = line;
          }
          break;
        default:
          break;
      }
    } else {
      if (e - b < 2) return Fail(AtLine(line, "no record type after S"));
      const char t = b[1];
      if (t < '0' || t > '9' || t == '4') return Fail(AtLine(line, std::string("unknown record type S") + t));
      const std::size_t digits = static_cast<std::size_t>(e - b - 2);
      if (digits > 2 * sizeof rec || !DecodePairs(b + 2, digits, rec, n))
        return Fail(AtLine(line, "not a record of hexadecimal digit pairs"));
      const int type = t - '0';
      // Address width by type: S2, S6 and S8 use 3 bytes, S3 and S7 use 4, and S0, S1, S5 and S9
      // use 2.
      const std::size_t addrLen = (type == 2 || type == 6 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
      if (n < 1 + addrLen + 1) return Fail(AtLine(line, "the record is too short"));
      const std::size_t count = rec[0];
      // The count byte covers address, data and checksum, so it equals the decoded bytes minus
      // itself. An S1 line with count 0x13 holds 20 bytes, 16 of them data.
      if (count != n - 1)
        return Fail(AtLine(line, "the record says " + std::to_string(count) + " bytes but holds " + std::to_string(n - 1)));
      uint8_t sum = 0;
      for (std::size_t i = 0; i + 1 < n; ++i) sum = static_cast<uint8_t>(sum + rec[i]);
      // The checksum must be the one's complement of the low byte of the sum of count, address and
      // data.
      const uint8_t expected = static_cast<uint8_t>(0xFF - sum);
      if (rec[n - 1] != expected)
        return Fail(AtLine(line, "checksum is " + Hex(rec[n - 1], 2) + ", the record adds up to " + Hex(expected, 2)));
      uint32_t address = 0;
      for (std::size_t i = 0; i < addrLen; ++i) address = (address << 8) | rec[1 + i];
      if (type >= 1 && type <= 3) {
        // Only S1-S3 carry data, n - 2 - addrLen bytes after the address. S7-S9 end the file, and
        // S0, S5 and S6 are passed over.
        if (!space.put(address, rec + 1 + addrLen, n - 2 - addrLen, what)) return Fail(AtLine(line, what));
      } else if (type >= 7) {
        ended = true;
      }
    }
  }
  if (!sawRecord) return Fail("no Intel HEX or S-record lines in the file");
  // The end record is required, so a file missing its end record fails even when all its data
  // parsed.
  if (!ended)
    return Fail(*kind == ImageKind::IntelHex ? "the file has no end record (type 1): it may be cut short"
                                              : "the file has no end record (S7, S8 or S9): it may be cut short");
  return space.finish(base, baseLine, *kind);
}

}  // namespace

ImageRead ReadIntelHex(std::string_view text) { return ReadText(text, Want::Hex); }
ImageRead ReadSRecord(std::string_view text) { return ReadText(text, Want::SRec); }
ImageRead ReadImageText(std::string_view text) { return ReadText(text, Want::Either); }

// Binary files load at address 0. The bytes are copied as they are and padded with 0xFF to the
// next multiple of 16, always by at least one byte (100 and 96 bytes both give 112), and dataEnd
// is the file size.
ImageRead ReadBinaryImage(const uint8_t* data, std::size_t size) {
  if (size == 0) return Fail("the file is empty");
  if (size > kImageSpace)
    return Fail("the file has " + std::to_string(size) + " bytes, more than the 8 MiB (8388608 bytes) a device holds");
  FirmwareImage img;
  img.kind = ImageKind::Binary;
  img.dataEnd = size;
  img.bytes.assign((size / 16 + 1) * 16, 0xFF);
  std::memcpy(img.bytes.data(), data, size);
  ImageRead r;
  r.image = std::move(img);
  return r;
}

// Looks at no more than the first 4096 bytes and 64 lines. A line counts as a record if it starts
// with ':' and has at least 11 characters, or with 'S', a digit and at least 10 characters, and
// every character after the marker is a hex digit.
std::optional<ImageKind> LooksLikeImageText(const uint8_t* data, std::size_t size) {
  const std::size_t look = std::min<std::size_t>(size, 4096);
  std::size_t i = 0;
  if (look >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
  // A few short comment lines may come before the first record, whatever
  // they hold (a NUL or a letter of another code page too).
  for (int lines = 0; i < look && lines < 64; ++lines) {
    std::size_t end = i;
    while (end < look && data[end] != '\n') ++end;
    if (end == look && look < size) return std::nullopt;  // the line runs on past what is looked at
    std::size_t e = end;
    while (e > i && (data[e - 1] == '\r' || data[e - 1] == ' ' || data[e - 1] == '\t')) --e;
    const bool hexLine = data[i] == ':' && e - i >= 11;
    const bool srecLine = data[i] == 'S' && e - i >= 10 && data[i + 1] >= '0' && data[i + 1] <= '9';
    if (i < e && (hexLine || srecLine)) {
      for (std::size_t k = i + (hexLine ? 1 : 2); k < e; ++k)
        if (kHex.value[data[k]] < 0) return std::nullopt;
      return hexLine ? ImageKind::IntelHex : ImageKind::SRecord;
    }
    if (e - i > 256) return std::nullopt;  // no comment line: bytes of an image
    i = end + 1;
  }
  return std::nullopt;
}

// The extension is what follows the last dot, and only when that dot comes after the last '/'. It
// is compared in lower case, so "FW.HEX" reads as Intel HEX, and an unknown or missing extension
// gives nothing.
std::optional<ImageKind> ImageKindByName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "upd") return ImageKind::UpdateFile;
  if (ext == "hex" || ext == "ihx" || ext == "ihex") return ImageKind::IntelHex;
  for (const char* s : {"s19", "s28", "s37", "srec", "mot", "mhx", "sx", "s1", "s2", "s3", "exo"})
    if (ext == s) return ImageKind::SRecord;
  if (ext == "bin" || ext == "tsk" || ext == "dat") return ImageKind::Binary;
  return std::nullopt;
}

namespace {

ImageRead ReadUpdate(const std::string& path) {
  UpdateRead u = ReadUpdateFile(path);
  // The update-file reader does the checking; the image is taken whole and unpadded, with dataEnd
  // set to its size and base not set here.
  if (!u.ok()) return Fail(u.error);
  FirmwareImage img;
  img.kind = ImageKind::UpdateFile;
  img.dataEnd = u.image->size();
  img.bytes = std::move(*u.image);
  ImageRead r;
  r.image = std::move(img);
  return r;
}

// An Intel HEX or S-record extension reads as that text whatever the mode. With no known
// extension, Text mode, or Auto with text-like content, reads either text kind. Anything else, a
// binary extension included, is read as binary unless the content looks like text, in which case
// it fails and looksLike tells the caller the kind that was seen.
ImageRead ReadBytesAs(const std::string& path, const std::string& bytes, std::optional<ImageKind> kind, ImageFileMode mode) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::optional<ImageKind> looks = LooksLikeImageText(data, bytes.size());
  if (kind == ImageKind::IntelHex) return ReadIntelHex(bytes);
  if (kind == ImageKind::SRecord) return ReadSRecord(bytes);
  if (!kind) {
    if (mode == ImageFileMode::Text || (mode == ImageFileMode::Auto && looks)) return ReadImageText(bytes);
  }
  if (looks) {
    ImageRead r = Fail(path + " looks like " + ImageKindName(*looks) + " text, not a binary image");
    r.looksLike = looks;
    return r;
  }
  return ReadBinaryImage(data, bytes.size());
}

bool ReadFirmwareBytes(const std::string& path, std::string& bytes, ImageRead& failed) {
  // HEX text takes about 2.8 characters per byte of the 8 MiB space.
  if (ReadFileBytes(path, bytes, 64u << 20)) return true;
  failed = Fail(path + ": not found, unreadable, not a regular file or larger than 64 MiB");
  return false;
}

}  // namespace

ImageRead ReadImageFile(const std::string& path, ImageFileMode mode) {
  const std::optional<ImageKind> kind = ImageKindByName(path);
  // An update file goes to its own reader by path before any bytes are loaded here.
  if (kind == ImageKind::UpdateFile) return ReadUpdate(path);
  std::string bytes;
  ImageRead failed;
  if (!ReadFirmwareBytes(path, bytes, failed)) return failed;
  return ReadBytesAs(path, bytes, kind, mode);
}

// The kind is taken without looking at the content, so a text file forced to Binary loads its
// characters as image bytes.
ImageRead ReadImageFileAs(const std::string& path, ImageKind kind) {
  if (kind == ImageKind::UpdateFile) return ReadUpdate(path);
  std::string bytes;
  ImageRead failed;
  if (!ReadFirmwareBytes(path, bytes, failed)) return failed;
  if (kind == ImageKind::Binary) return ReadBinaryImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return kind == ImageKind::IntelHex ? ReadIntelHex(bytes) : ReadSRecord(bytes);
}

// The 16-bit check value over all of bytes, the 0xFF padding included.
uint16_t ImageCrc(const std::vector<uint8_t>& bytes) { return Crc16(bytes.data(), bytes.size()); }

}  // namespace tarn
