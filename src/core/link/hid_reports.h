#pragma once
// Frames in USB HID reports.
//
// Output report (program to device), L bytes, L the device's output report
// length (report identifier byte included):
//   0        report identifier, always 0
//   1        n, frame bytes in this report, 1 .. L - 2
//   2..n+1   the next n bytes of the frame
//   rest     0
//
// Input report (device to program), report identifier first:
//   0        report identifier (not used)
//   1        not used
//   2        n, frame bytes in this report; 0: the report carries nothing
//   3..n+2   frame bytes
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

// The device's USB identity; every other HID device is listed, never used.
constexpr uint16_t kUsbVendorId = 0x4321;
constexpr uint16_t kUsbProductId = 0x0001;
inline bool IsTarnwellUsbDevice(uint16_t vendorId, uint16_t productId) {
  return vendorId == kUsbVendorId && productId == kUsbProductId;
}

// The largest output report the program builds (HIDTxBuffer).
constexpr std::size_t kHidTxBufferSize = 513;

// The output reports that carry frame[0..count) to a device whose output
// report length is L, in sending order, each L bytes long (L is limited to
// kHidTxBufferSize). None when L cannot carry a frame byte (L < 3).
std::vector<std::vector<uint8_t>> SplitFrameIntoReports(const uint8_t* frame, std::size_t count, std::size_t L);
// Frame bytes one output report of length L carries at most: L - 2, and
// never more than the count byte can say (255) on a device with long reports.
constexpr std::size_t FrameBytesPerReport(std::size_t L) {
  if (L > kHidTxBufferSize) L = kHidTxBufferSize;
  if (L < 3) return 0;
  return L - 2 > 255 ? 255 : L - 2;
}

// The frame bytes of one input report: a view into report. Empty when the
// count byte is 0 or the report is too short to hold one; a count larger
// than what the report holds is cut to the bytes that are there.
struct ReportBytes {
  const uint8_t* data = nullptr;
  std::size_t count = 0;
};
ReportBytes InputReportBytes(const uint8_t* report, std::size_t size);

// How a HID device is listed: its product name when it reports one, else
// "Device VID=%.4x PID=%.4x"; " [serial]" follows a non-empty serial number.
// The flag is true when the product name was not empty.
std::pair<std::string, bool> HidDisplayName(uint16_t vendorId, uint16_t productId, const std::string& productName,
                                            const std::string& serialNumber);

// What a HID report descriptor says about the device's output reports.
struct HidOutputCaps {
  // Bytes of the longest output report with its report identifier byte in
  // front (0 when the device has no output report): the L of the layout
  // above.
  std::size_t outputReportLength = 0;
  // The device numbers its reports: its input reports already start with
  // the report identifier.
  bool numberedReports = false;
};
// Reads the main items of a report descriptor. A truncated item ends the
// reading; what was read up to there counts.
HidOutputCaps ParseHidOutputCaps(const uint8_t* descriptor, std::size_t size);

}  // namespace tarn
