#pragma once
// The wave radio device list: the tree of radio devices a wave card module
// reads, the repeaters each one is reached through, and the forms the list
// is exchanged in.
//
// Device list bytes (WaveDeviceList), little-endian:
//   0        u16 Count  number of records N (at most 3999)
//   2        N x 25     records (TWaveDevice)
//   2 + 25N  u16 CRC    CRC-16 over bytes 0 .. 1 + 25N
// A record is byte 0 Depth (repeaters before the node, 0..3) and four 6-byte
// MAC slots; slot k holds the path's node at level k + 1, so slot Depth is
// the node itself and the slots before it its repeaters from the root side.
// Every node, repeaters included, gives one record, parents before children.
//
// Binary device list file (.devlist): 61-byte records, no header:
//   0   6      device MAC
//   6   1      n, repeaters before the device (0..3)
//   7   6 x n  repeater MACs from the root side
//   48  1      kind: 0 device, 1 repeater
//
// CSV: one line per node, the root first ("Root board";;;;), then
// level - 1 and the MACs of the path's nodes at levels 1-4, ';' between.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

using WaveMac = std::array<uint8_t, 6>;

constexpr std::size_t kWaveMaxNodes = 3999;
constexpr std::size_t kWaveMaxRepeaters = 3;  // on the path to a node
constexpr std::size_t kWaveRecordSize = 25;
constexpr std::size_t kWaveMaxListLength = kWaveMaxNodes * kWaveRecordSize + 4;
constexpr std::size_t kDevListRecordSize = 61;
constexpr const char* kWaveRootText = "Root board";

// Tree images: the root is 2, a device 3, a repeater 4.
enum class WaveKind : uint8_t { Device = 3, Repeater = 4 };

struct WaveNode {
  WaveMac mac{};
  WaveKind kind = WaveKind::Device;
  std::vector<WaveNode> children;
  bool operator==(const WaveNode& o) const { return mac == o.mac && kind == o.kind && children == o.children; }
  bool operator!=(const WaveNode& o) const { return !(*this == o); }
};

// The nodes under "Root board".
struct WaveTree {
  std::vector<WaveNode> nodes;
  bool operator==(const WaveTree& o) const { return nodes == o.nodes; }
  bool operator!=(const WaveTree& o) const { return !(*this == o); }
};

// Exactly 12 hexadecimal digits (either case); nothing otherwise.
std::optional<WaveMac> ParseWaveMac(const std::string& text);
// Twelve upper-case hexadecimal digits.
std::string WaveMacText(const WaveMac& mac);

// The first child with this MAC, or a new last child (a device) when none.
WaveNode& FindOrAddChild(std::vector<WaveNode>& children, const WaveMac& mac);
// Every node with children becomes a repeater, every other one a device.
void MarkWaveKinds(WaveTree& tree);
// Nodes under the root, at every level.
std::size_t WaveNodeCount(const WaveTree& tree);

// The device list bytes of a tree (25 N + 4). Refused, with why, when the
// tree has more than 3999 nodes or a node deeper than level 4.
std::optional<std::vector<uint8_t>> BuildWaveList(const WaveTree& tree, std::string& why);
// The tree of device list bytes, kinds set by MarkWaveKinds. Refused, with
// why, when the bytes are not 25 Count + 4 long, Count is above 3999, the
// CRC does not match ("Bad CRC"), or a record has a Depth above 3.
std::optional<WaveTree> ReadWaveList(const uint8_t* data, std::size_t size, std::string& why);

// A .devlist file. A record whose repeater is not in the list (yet) is
// attached at the level reached before it. Every record is checked; the
// first bad one refuses the whole file and why names its offset: a truncated
// record, more than 3 repeaters, a device named as a repeater, a kind other than 0 or 1, a
// repeater with 3 repeaters before it (its devices would be too deep), more
// than 3999 nodes.
std::optional<WaveTree> ReadDevListFile(const std::vector<uint8_t>& bytes, std::string& why);

// The CSV lines of a tree, UTF-8, "\r\n" after each; empty for a tree with
// nothing under the root.
std::string WaveListCsvText(const WaveTree& tree);
// The CSV file: the lines as UTF-16LE after a byte-order mark.
std::vector<uint8_t> WaveListCsvFile(const WaveTree& tree);
// A CSV file: a byte-order mark selects UTF-16 (LE or BE) or UTF-8, bytes
// without one are device code page text. Fields are separated by ';' and by
// spaces outside double quotes. The root line and empty lines are skipped;
// any other line needs a level 0..3 in field 0 and a 12-digit MAC in each of
// the fields 1 .. level + 1, or the file is refused and why names the line.
std::optional<WaveTree> ReadWaveListCsvFile(const std::vector<uint8_t>& bytes, std::string& why);

// Text decoding used by the CSV reader; exposed for tests of the encodings.
// UTF-16 code units -> UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Utf16ToUtf8(const uint8_t* data, std::size_t size, bool bigEndian);
// UTF-8 -> UTF-16LE code units (malformed sequences become U+FFFD).
std::vector<uint8_t> Utf8ToUtf16Le(const std::string& utf8);

}  // namespace tarn
