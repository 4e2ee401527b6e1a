/*
 * Converts the wave device tree to and from three forms: device list bytes with a count and a CRC,
 * the .devlist record file, and CSV text in several encodings. The readers descend one child
 * vector per MAC on a node's path through FindOrAddChild. The device list and CSV readers then
 * call MarkWaveKinds, while the .devlist reader takes each kind from the file. The writers walk
 * the tree depth first and keep a stack of ancestor MACs, pushed on entry and popped on return, so
 * each record or line carries its whole route from the root.
 */
#include "core/wave/wave_list.h"

#include <algorithm>

#include "core/common/bytes.h"
#include "core/common/codepage.h"
#include "core/link/frame.h"
#include "core/modules/meter_list.h"

namespace tarn {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::size_t CountNodes(const std::vector<WaveNode>& nodes) {
  std::size_t n = nodes.size();
  for (const auto& c : nodes) n += CountNodes(c.children);
  return n;
}

void MarkKinds(std::vector<WaveNode>& nodes) {
  for (auto& n : nodes) {
    // Kind follows from structure alone, so a repeater that has no devices becomes a Device here.
    n.kind = n.children.empty() ? WaveKind::Device : WaveKind::Repeater;
    MarkKinds(n.children);
  }
}

// Depth first, parents before children; path holds the node's ancestors.
bool AppendRecords(const std::vector<WaveNode>& nodes, std::vector<WaveMac>& path, std::vector<uint8_t>& out,
                   std::string& why) {
  for (const auto& n : nodes) {
    // path holds the ancestors, so path.size() is the node's depth; a node with 4 ancestors cannot
    // fit into the record's four MAC slots (depth byte 0..3), and the whole build is refused.
    if (path.size() > kWaveMaxRepeaters) {
      why = "The device " + WaveMacText(n.mac) + " has more than " + std::to_string(kWaveMaxRepeaters) +
            " repeaters before it.";
      return false;
    }
    // Zero-initialised so the slots after the node's own MAC stay zero; for depth 1 the record is
    // [1][parent MAC][node MAC][12 zero bytes], 1 + 6*4 = 25 bytes.
    uint8_t rec[kWaveRecordSize] = {};
    rec[0] = uint8_t(path.size());
    for (std::size_t k = 0; k < path.size(); ++k) std::copy(path[k].begin(), path[k].end(), rec + 1 + 6 * k);
    std::copy(n.mac.begin(), n.mac.end(), rec + 1 + 6 * path.size());
    out.insert(out.end(), rec, rec + kWaveRecordSize);
    path.push_back(n.mac);
    const bool ok = AppendRecords(n.children, path, out, why);
    path.pop_back();
    if (!ok) return false;
  }
  return true;
}

void AppendCsv(const std::vector<WaveNode>& nodes, std::vector<WaveMac>& path, std::string& out) {
  for (const auto& n : nodes) {
    path.push_back(n.mac);
    // Writes the depth (0 for a top-level node), then always four ';'-led slots, filling only
    // those the path reaches; a depth 1 node gives "1;PARENT;NODE;;" with two empty trailing
    // fields.
    out += std::to_string(path.size() - 1);
    for (std::size_t k = 0; k < 4; ++k) {
      out += ';';
      if (k < path.size()) out += WaveMacText(path[k]);
    }
    out += "\r\n";
    AppendCsv(n.children, path, out);
    path.pop_back();
  }
}

void AppendUtf8(std::string& out, uint32_t cp) {
  // Encodes by code point range: 1 byte below 0x80, 2 below 0x800, 3 below 0x10000, else 4; for
  // example U+00E9 gives C3 A9.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    // '\r' is dropped, so both "\r\n" and "\n" line ends work; an empty line in the middle is kept
    // as an empty string, but an empty final piece is not added.
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

std::optional<WaveMac> ParseWaveMac(const std::string& text) {
  if (text.size() != 12) return std::nullopt;
  WaveMac mac{};
  for (std::size_t i = 0; i < 12; ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) return std::nullopt;
    mac[i / 2] |= uint8_t(i % 2 == 0 ? d << 4 : d);
  }
  return mac;
}

std::string WaveMacText(const WaveMac& mac) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : mac) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// A linear search keeps siblings in first-seen order, which is the order the writers later emit; a
// repeated path merges into the existing node instead of adding a second one.
WaveNode& FindOrAddChild(std::vector<WaveNode>& children, const WaveMac& mac) {
  for (auto& c : children)
    if (c.mac == mac) return c;
  children.push_back(WaveNode{mac, WaveKind::Device, {}});
  return children.back();
}

void MarkWaveKinds(WaveTree& tree) { MarkKinds(tree.nodes); }

std::size_t WaveNodeCount(const WaveTree& tree) { return CountNodes(tree.nodes); }

std::optional<std::vector<uint8_t>> BuildWaveList(const WaveTree& tree, std::string& why) {
  const std::size_t count = WaveNodeCount(tree);
  if (count > kWaveMaxNodes) {
    why = "The list has " + std::to_string(count) + " devices; at most " + std::to_string(kWaveMaxNodes) +
          " fit in the device.";
    return std::nullopt;
  }
  std::vector<uint8_t> out(2);
  out.reserve(count * kWaveRecordSize + 4);
  writeLe16(out.data(), uint16_t(count));
  std::vector<WaveMac> path;
  if (!AppendRecords(tree.nodes, path, out, why)) return std::nullopt;
  // The CRC covers the count and every record and is appended low byte first; 2 records give 2 +
  // 50 + 2 = 54 bytes.
  const uint16_t crc = Crc16(out.data(), out.size());
  out.push_back(uint8_t(crc));
  out.push_back(uint8_t(crc >> 8));
  return out;
}

std::optional<WaveTree> ReadWaveList(const uint8_t* data, std::size_t size, std::string& why) {
  if (data == nullptr || size < 4) {
    why = "The device list is " + std::to_string(size) + " bytes long; it needs at least 4.";
    return std::nullopt;
  }
  const std::size_t count = readLe16(data);
  if (count > kWaveMaxNodes) {
    why = "The device list announces " + std::to_string(count) + " records; at most " + std::to_string(kWaveMaxNodes) +
          " are allowed.";
    return std::nullopt;
  }
  // The count fixes the length exactly; count 3 needs 3*25 + 4 = 79 bytes, and any byte too many
  // or too few refuses the list before the CRC is checked.
  const std::size_t length = count * kWaveRecordSize + 4;
  if (size != length) {
    why = "The device list of " + std::to_string(count) + " records is " + std::to_string(size) + " bytes long, " +
          std::to_string(length) + " expected.";
    return std::nullopt;
  }
  if (Crc16(data, length - 2) != readLe16(data + length - 2)) {
    why = "Bad CRC";
    return std::nullopt;
  }
  WaveTree tree;
  for (std::size_t r = 0; r < count; ++r) {
    const uint8_t* rec = data + 2 + r * kWaveRecordSize;
    const std::size_t depth = rec[0];
    if (depth > kWaveMaxRepeaters) {
      why = "Record " + std::to_string(r) + " at byte " + std::to_string(2 + r * kWaveRecordSize) + " has depth " +
            std::to_string(depth) + "; at most " + std::to_string(kWaveMaxRepeaters) + " is allowed.";
      return std::nullopt;
    }
    // Each record names its whole path, so slots 0..depth are walked from the root and missing
    // ancestors are created on the way; a device's record and its repeater's own record reach the
    // same node even when the device's record comes first.
    std::vector<WaveNode>* level = &tree.nodes;
    for (std::size_t k = 0; k <= depth; ++k) {
      WaveMac mac;
      std::copy(rec + 1 + 6 * k, rec + 7 + 6 * k, mac.begin());
      level = &FindOrAddChild(*level, mac).children;
    }
  }
  MarkWaveKinds(tree);
  return tree;
}

std::optional<WaveTree> ReadDevListFile(const std::vector<uint8_t>& bytes, std::string& why) {
  WaveTree tree;
  std::size_t nodes = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kDevListRecordSize) {
    const std::string where = "The record at byte " + std::to_string(at) + " ";
    if (bytes.size() - at < kDevListRecordSize) {
      why = where + "is cut short: " + std::to_string(bytes.size() - at) + " of " + std::to_string(kDevListRecordSize) +
            " bytes.";
      return std::nullopt;
    }
    const uint8_t* rec = bytes.data() + at;
    const std::size_t repeaters = rec[6];
    const uint8_t kind = rec[48];
    if (repeaters > kWaveMaxRepeaters) {
      why = where + "has " + std::to_string(repeaters) + " repeaters before its device; at most " +
            std::to_string(kWaveMaxRepeaters) + " are allowed.";
      return std::nullopt;
    }
    if (kind > 1) {
      why = where + "has kind " + std::to_string(kind) + "; 0 (device) or 1 (repeater) expected.";
      return std::nullopt;
    }
    // A repeater already at depth 3 would put its own devices at depth 4, past the four MAC slots
    // of a device list record.
    if (kind == 1 && repeaters == kWaveMaxRepeaters) {
      why = where + "is a repeater with " + std::to_string(repeaters) +
            " repeaters before it; its devices would be too deep.";
      return std::nullopt;
    }
    std::vector<WaveNode>* parent = &tree.nodes;
    // The parent is found by walking the named repeaters from the top level. A repeater that is
    // found must already be a repeater node; one that is not found is skipped, and the walk does
    // not descend at that step.
    for (std::size_t k = 0; k < repeaters; ++k) {
      WaveMac mac;
      std::copy(rec + 7 + 6 * k, rec + 13 + 6 * k, mac.begin());
      auto it = std::find_if(parent->begin(), parent->end(), [&](const WaveNode& n) { return n.mac == mac; });
      // A repeater no record before it added: the node stays at the level
      // reached so far (the file's own order decides, as the device did).
      if (it == parent->end()) continue;
      if (it->kind != WaveKind::Repeater) {
        why = where + "names the repeater " + WaveMacText(mac) + " at level " + std::to_string(k + 1) +
              ", which no record before it adds there.";
        return std::nullopt;
      }
      parent = &it->children;
    }
    if (++nodes > kWaveMaxNodes) {
      why = where + "is one more than the " + std::to_string(kWaveMaxNodes) + " devices the list can hold.";
      return std::nullopt;
    }
    WaveNode node;
    std::copy(rec, rec + 6, node.mac.begin());
    node.kind = kind == 1 ? WaveKind::Repeater : WaveKind::Device;
    parent->push_back(std::move(node));
  }
  return tree;
}

std::string WaveListCsvText(const WaveTree& tree) {
  if (tree.nodes.empty()) return {};
  std::string out = std::string("\"") + kWaveRootText + "\";;;;\r\n";
  std::vector<WaveMac> path;
  AppendCsv(tree.nodes, path, out);
  return out;
}

std::vector<uint8_t> WaveListCsvFile(const WaveTree& tree) {
  const std::string text = WaveListCsvText(tree);
  if (text.empty()) return {};
  std::vector<uint8_t> out{0xFF, 0xFE};
  const auto body = Utf8ToUtf16Le(text);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::string Utf16ToUtf8(const uint8_t* data, std::size_t size, bool bigEndian) {
  std::string out;
  auto unit = [&](std::size_t i) -> uint32_t {
    return bigEndian ? (uint32_t(data[i]) << 8 | data[i + 1]) : (uint32_t(data[i + 1]) << 8 | data[i]);
  };
  // Only whole code units are read, so an odd trailing byte is ignored; a high surrogate followed
  // by a low one is combined, e.g. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < size) {
      const uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u < 0xE000) u = 0xFFFD;
    AppendUtf8(out, u);
  }
  return out;
}

std::vector<uint8_t> Utf8ToUtf16Le(const std::string& s) {
  std::vector<uint8_t> out;
  auto put = [&](uint32_t u) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  };
  for (std::size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    // The lead byte's top bits give the length (0xxxxxxx, 110xxxxx, 1110xxxx, 11110xxx); a stray
    // continuation byte or any other lead gives 0, which becomes U+FFFD below, and only that one
    // byte is skipped.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const uint8_t c = uint8_t(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      put(0xFFFD);
      ++i;
      continue;
    }
    i += len;
    // A code point above U+FFFF is split into a surrogate pair; U+1F600 minus 0x10000 is 0xF600,
    // giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::optional<WaveTree> ReadWaveListCsvFile(const std::vector<uint8_t>& bytes, std::string& why) {
  std::string text;
  const uint8_t* b = bytes.data();
  const std::size_t n = bytes.size();
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
    text = Utf16ToUtf8(b + 2, n - 2, false);
  else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
    text = Utf16ToUtf8(b + 2, n - 2, true);
  else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    text = std::string(bytes.begin() + 3, bytes.end());
  else
    text = DeviceTextToUtf8(std::string(bytes.begin(), bytes.end()));

  WaveTree tree;
  const auto lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto f = SplitMeterCsvLine(lines[i]);
    if (f.empty() || (f.size() == 1 && f[0].empty())) continue;
    if (f[0] == kWaveRootText) continue;
    const std::string where = "Line " + std::to_string(i + 1) + ": ";
    if (f[0].size() != 1 || f[0][0] < '0' || f[0][0] > char('0' + kWaveMaxRepeaters)) {
      why = where + "the level \"" + f[0] + "\" is not a number from 0 to " + std::to_string(kWaveMaxRepeaters) + ".";
      return std::nullopt;
    }
    const std::size_t level = std::size_t(f[0][0] - '0');
    // A line at level L needs L + 1 MACs after the level field; level 2 needs fields 1..3, so at
    // least 4 fields, and any extra fields are ignored.
    if (f.size() < level + 2) {
      why = where + "level " + std::to_string(level) + " needs " + std::to_string(level + 1) + " MAC addresses, " +
            std::to_string(f.size() - 1) + " found.";
      return std::nullopt;
    }
    std::vector<WaveMac> path;
    for (std::size_t k = 1; k <= level + 1; ++k) {
      const auto mac = ParseWaveMac(f[k]);
      if (!mac) {
        why = where + "field " + std::to_string(k + 1) + " \"" + f[k] +
              "\" is not a MAC address of 12 hexadecimal digits.";
        return std::nullopt;
      }
      path.push_back(*mac);
    }
    std::vector<WaveNode>* nodes = &tree.nodes;
    for (const auto& mac : path) nodes = &FindOrAddChild(*nodes, mac).children;
    // The tree is recounted after every line, so the file is refused at the first line that takes
    // it past 3999 nodes.
    if (WaveNodeCount(tree) > kWaveMaxNodes) {
      why = where + "the list has more than the " + std::to_string(kWaveMaxNodes) + " devices it can hold.";
      return std::nullopt;
    }
  }
  MarkWaveKinds(tree);
  return tree;
}

}  // namespace tarn
