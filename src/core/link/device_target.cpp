/*
 * Parses a connection target written as "usb", "usb:SERIAL" or "host[:port]" into a DeviceTarget,
 * and formats one back as text. On failure, ParseDeviceTarget returns no value and writes the
 * reason to *why when why is not null.
 */
#include "core/link/device_target.h"

#include <cctype>

namespace tarn {

std::optional<DeviceTarget> ParseDeviceTarget(const std::string& text, std::string* why) {
  auto fail = [&](const std::string& w) -> std::optional<DeviceTarget> {
    if (why) *why = w;
    return std::nullopt;
  };
  if (text.empty()) return fail("no device given");
  DeviceTarget t;
  // "usb" alone gives a USB target with an empty serial, while "usb:" with nothing after it is
  // refused. "usbhost" is not a USB target, since it neither equals "usb" nor starts with "usb:".
  if (text == "usb" || text.rfind("usb:", 0) == 0) {
    t.kind = DeviceTarget::Kind::Usb;
    if (text.size() > 4) t.serial = text.substr(4);
    if (text.size() == 4) return fail("\"usb:\" needs a serial number after the colon");
    return t;
  }
  std::string host = text;
  // The last colon splits off the port: "pump7:37770" gives host "pump7" and port 37770. Without a
  // colon the port keeps the value DeviceTarget starts with. "a:b:1" fails, because the colon left
  // in "a:b" fails the host character check.
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // Allowing at most five digits keeps v small before the 1 to 65535 test, which then refuses
    // "0" and "70000".
    if (port.empty() || port.size() > 5) return fail("\"" + text + "\": the port must be a number from 1 to 65535");
    long v = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c)))
        return fail("\"" + text + "\": the port must be a number from 1 to 65535");
      v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return fail("\"" + text + "\": the port must be a number from 1 to 65535");
    t.port = static_cast<uint16_t>(v);
  }
  if (host.empty()) return fail("\"" + text + "\": no host before the port");
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      return fail("\"" + text + "\" is not a host name or address");
  t.host = host;
  return t;
}

std::string DeviceTargetText(const DeviceTarget& t) {
  // A USB target without a serial prints "usb". A host target always prints with its port.
  if (t.kind == DeviceTarget::Kind::Usb) return t.serial.empty() ? "usb" : "usb:" + t.serial;
  return t.host + ":" + std::to_string(t.port);
}

}  // namespace tarn
