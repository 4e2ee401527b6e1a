#pragma once
// The device keeps every text in one 8-bit code page: Windows-1257 (Baltic).
// All conversions between device text and the program's UTF-8 go through
// these two functions.
#include <string>

namespace tarn {

// Device bytes -> UTF-8. Bytes below 0x80 are ASCII. The twelve byte values
// the code page leaves unassigned come out as stand-ins that no one types:
// 0x81 ... 0x9F as the C1 control of the same number (U+0081 ...), 0xA1 and
// 0xA5 as the private-use U+F8A1 and U+F8A5. Utf8ToDeviceText turns the
// stand-ins back into their bytes, so a text read from a device and written
// again is never altered.
std::string DeviceTextToUtf8(const std::string& bytes);

// UTF-8 -> device bytes, one byte per character. A character the code page
// does not have, and every malformed UTF-8 sequence, becomes '?'.
std::string Utf8ToDeviceText(const std::string& utf8);

}  // namespace tarn
