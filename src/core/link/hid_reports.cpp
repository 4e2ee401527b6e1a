/*
 * Moves frame bytes in and out of USB HID reports and reads what the program needs about a device:
 * its listed name and, from its report descriptor, its output report length. That length is the L
 * by which SplitFrameIntoReports sizes each report.
 */
#include "core/link/hid_reports.h"

#include <cstdio>
#include <map>

namespace tarn {

std::vector<std::vector<uint8_t>> SplitFrameIntoReports(const uint8_t* frame, std::size_t count, std::size_t L) {
  std::vector<std::vector<uint8_t>> reports;
  if (L > kHidTxBufferSize) L = kHidTxBufferSize;
  const std::size_t perReport = FrameBytesPerReport(L);
  if (frame == nullptr || perReport == 0) return reports;
  // A 72-byte frame with L = 65 carries 63 bytes per report, giving two 65-byte reports with 63
  // and 9 bytes; byte 0 and the unused tail stay 0. A count of 0 gives no reports.
  for (std::size_t sent = 0; sent < count;) {
    std::vector<uint8_t> r(L, 0);
    std::size_t n = 0;
    while (n < perReport && sent < count) r[2 + n++] = frame[sent++];
    r[1] = static_cast<uint8_t>(n);
    reports.push_back(std::move(r));
  }
  return reports;
}

ReportBytes InputReportBytes(const uint8_t* report, std::size_t size) {
  ReportBytes b;
  // With size < 4 there is no room for a frame byte at offset 3.
  if (report == nullptr || size < 4 || report[2] == 0) return b;
  b.data = report + 3;
  b.count = report[2];
  // Size 10 with a count byte of 20 keeps 7 bytes.
  if (b.count > size - 3) b.count = size - 3;
  return b;
}

std::pair<std::string, bool> HidDisplayName(uint16_t vendorId, uint16_t productId, const std::string& productName,
                                            const std::string& serialNumber) {
  const bool named = !productName.empty();
  std::string name = productName;
  if (!named) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "Device VID=%.4x PID=%.4x", vendorId, productId);
    name = buf;
  }
  if (!serialNumber.empty()) name += " [" + serialNumber + "]";
  return {name, named};
}

HidOutputCaps ParseHidOutputCaps(const uint8_t* d, std::size_t size) {
  HidOutputCaps caps;
  if (d == nullptr) return caps;
  // Global items that size a report; Push/Pop keep a stack of them.
  struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
  };
  Globals g;
  std::vector<Globals> stack;
  std::map<uint32_t, uint64_t> outputBits;  // per report identifier
  std::size_t i = 0;
  while (i < size) {
    const uint8_t prefix = d[i];
    // Skips the prefix, the size byte, the long tag byte and the data.
    if (prefix == 0xFE) {  // long item: size in the next byte, never sizes a report
      if (i + 1 >= size) break;
      i += 3 + d[i + 1];
      continue;
    }
    static const std::size_t kDataBytes[4] = {0, 1, 2, 4};
    // The low two bits code the data size as 0, 1, 2 or 4 bytes.
    const std::size_t n = kDataBytes[prefix & 0x03];
    if (i + 1 + n > size) break;
    uint32_t value = 0;
    for (std::size_t k = 0; k < n; ++k) value |= uint32_t(d[i + 1 + k]) << (8 * k);
    const uint8_t tag = prefix & 0xFC;  // tag and type, size bits cleared
    switch (tag) {
      case 0x74: g.reportSize = value; break;   // Report Size
      case 0x94: g.reportCount = value; break;  // Report Count
      case 0x84:                                // Report ID
        g.reportId = value;
        caps.numberedReports = true;
        break;
      case 0xA4: stack.push_back(g); break;  // Push
      case 0xB4:                             // Pop
        if (!stack.empty()) {
          g = stack.back();
          stack.pop_back();
        }
        break;
      case 0x90:  // Output
        // Bits add up per current report identifier, which stays 0 until a Report ID item appears.
        outputBits[g.reportId] += uint64_t(g.reportSize) * g.reportCount;
        break;
      default: break;
    }
    i += 1 + n;
  }
  for (const auto& [id, bits] : outputBits) {
    if (bits == 0) continue;
    // Rounds up to bytes and adds one for the identifier byte: Report Size 8 with Report Count 64
    // gives 512 bits, so 65 bytes. The longest report over all identifiers wins.
    const std::size_t bytes = static_cast<std::size_t>((bits + 7) / 8) + 1;
    if (bytes > caps.outputReportLength) caps.outputReportLength = bytes;
  }
  return caps;
}

}  // namespace tarn
