/*
 * Checks the HID helpers: cutting an outgoing frame into fixed-length output reports, taking frame
 * bytes out of an input report, naming a device for display, and reading the output report length
 * from a report descriptor. An output report has a zero identifier at byte 0, a count at byte 1,
 * frame bytes from byte 2 and zero padding after them. An input report keeps its count at byte 2
 * instead. Each check runs a table, so a new edge case is one more row.
 */
#include "core/link/hid_reports.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace tarn;

namespace {
using Bytes = std::vector<uint8_t>;

Bytes frameOf(std::size_t n) {
  Bytes f(n);
  // Bytes count up from 1 and wrap past 255, so a byte moved to the wrong place changes the
  // reassembled frame.
  std::iota(f.begin(), f.end(), uint8_t(1));
  return f;
}
}  // namespace

TEST(HidReports, FrameSplitIntoOutputReports) {
  struct Case {
    std::size_t L, frame;
    std::vector<std::size_t> counts;  // frame bytes per report
    std::size_t reportLength;
  };
  // A report holds at most L - 2 frame bytes and never more than 255, because the count is one
  // byte. An L below 3 leaves no room and gives no reports. With L 600 the report is 513 bytes, so
  // 600 frame bytes go as 255, 255 and 90.
  const Case cases[] = {
      {65, 7, {7}, 65},
      {65, 63, {63}, 65},      // exactly L - 2: one report
      {65, 64, {63, 1}, 65},   // one more byte: a second report with count 1
      {65, 1175, std::vector<std::size_t>(18, 63), 65},
      {9, 7, {7}, 9},
      {9, 8, {7, 1}, 9},
      {3, 2, {1, 1}, 3},
      {2, 7, {}, 0},           // no room for a frame byte
      {0, 7, {}, 0},
      {600, 600, {255, 255, 90}, 513},  // 513-byte buffer; the count byte says at most 255
  };
  for (Case c : cases) {
    // 1175 = 18 * 63 + 41, so the last report carries 41 bytes. Each case is a copy, so the table
    // itself stays as written.
    if (c.frame == 1175) c.counts.push_back(1175 - 18 * 63);
    const Bytes frame = frameOf(c.frame);
    const auto reports = SplitFrameIntoReports(frame.data(), frame.size(), c.L);
    ASSERT_EQ(reports.size(), c.counts.size()) << "L " << c.L << " frame " << c.frame;
    Bytes carried;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const Bytes& r = reports[i];
      ASSERT_EQ(r.size(), c.reportLength);
      EXPECT_EQ(r[0], 0) << "report identifier";
      EXPECT_EQ(r[1], c.counts[i]);
      carried.insert(carried.end(), r.begin() + 2, r.begin() + 2 + r[1]);
      for (std::size_t k = 2 + r[1]; k < r.size(); ++k) ASSERT_EQ(r[k], 0) << "padding";
    }
    EXPECT_EQ(carried, c.counts.empty() ? Bytes{} : frame);
  }
}

TEST(HidReports, InputReportFrameBytes) {
  struct Case {
    Bytes report;
    Bytes expected;
  };
  // Byte 2 is the count and frame bytes start at byte 3. A count that runs past the report is cut
  // to what is there, and a report of three bytes or fewer yields nothing.
  const Case cases[] = {
      {{0, 0, 0, 0x3E, 0x3E, 7, 0}, {}},               // count 0: nothing, whatever follows
      {{0, 9, 3, 0xA, 0xB, 0xC, 0, 0}, {0xA, 0xB, 0xC}},  // byte 1 is not used
      {{0, 0, 200, 0xA, 0xB}, {0xA, 0xB}},             // a count past the report is cut to it
      {{0, 0, 1}, {}},                                 // too short to hold a byte
      {{}, {}},
  };
  for (const Case& c : cases) {
    const ReportBytes b = InputReportBytes(c.report.data(), c.report.size());
    EXPECT_EQ(Bytes(b.data, b.data + b.count), c.expected);
  }
  EXPECT_EQ(InputReportBytes(nullptr, 10).count, 0u);
}

TEST(HidReports, DisplayName) {
  struct Case {
    uint16_t vid, pid;
    const char* product;
    const char* serial;
    const char* name;
    bool named;
  };
  // A non-empty product gives the name and marks it as named, with the serial in brackets when
  // there is one. Otherwise the name is built from VID and PID as four lowercase hex digits each.
  const Case cases[] = {
      {0x4321, 0x0001, "Tarnwell III", "1300417", "Tarnwell III [1300417]", true},
      {0x4321, 0x0001, "", "A1", "Device VID=4321 PID=0001 [A1]", false},
      {0x046D, 0xC31C, "", "", "Device VID=046d PID=c31c", false},
      {0xABCD, 0x0012, "USB Keyboard", "", "USB Keyboard", true},
  };
  for (const Case& c : cases) {
    const auto [name, named] = HidDisplayName(c.vid, c.pid, c.product, c.serial);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(named, c.named) << c.name;
  }
  EXPECT_TRUE(IsTarnwellUsbDevice(0x4321, 0x0001));
  EXPECT_FALSE(IsTarnwellUsbDevice(0x4321, 0x0002));
  EXPECT_FALSE(IsTarnwellUsbDevice(0x1234, 0x0001));
}

TEST(HidReports, OutputReportLengthFromDescriptor) {
  struct Case {
    const char* what;
    Bytes descriptor;
    std::size_t length;
    bool numbered;
  };
  // The expected length is one byte more than the data of the longest output report: 64-byte
  // reports give 65, and five LED bits plus three padding bits give 2. With numbered reports the
  // longest one decides. A truncated item ends the parsing but keeps what was read before it.
  const Case cases[] = {
      {"vendor 64-byte reports",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
        0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0},
       65, false},
      {"boot keyboard, five LED bits and three of padding",
       {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
        0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01,
        0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,
        0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0},
       2, false},
      {"mouse: no output report",
       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06, 0xC0},
       0, false},
      {"numbered reports: the longest counts",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0x85,
        0x02, 0x95, 0x20, 0x09, 0x01, 0x91, 0x02, 0xC0},
       33, true},
      {"push and pop", {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x10, 0x91, 0x02, 0xB4, 0x91, 0x02}, 21, false},
      {"long item skipped", {0xFE, 0x02, 0x10, 0x91, 0x02, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02}, 3, false},
      {"truncated item ends the reading", {0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0x26, 0xFF}, 65, false},
      {"empty", {}, 0, false},
  };
  for (const Case& c : cases) {
    const HidOutputCaps caps = ParseHidOutputCaps(c.descriptor.data(), c.descriptor.size());
    EXPECT_EQ(caps.outputReportLength, c.length) << c.what;
    EXPECT_EQ(caps.numberedReports, c.numbered) << c.what;
  }
}
