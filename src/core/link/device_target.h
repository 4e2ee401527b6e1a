#pragma once
// Which device a headless client talks to, as the user writes it:
//   host[:port]   TCP to the configuration port (default 37770)
//   usb           the first Tarnwell III on USB
//   usb:SERIAL    the Tarnwell III on USB with that serial number
#include <cstdint>
#include <optional>
#include <string>

namespace tarn {

constexpr uint16_t kDefaultConfigPort = 37770;

struct DeviceTarget {
  enum class Kind { Tcp, Usb };
  Kind kind = Kind::Tcp;
  std::string host;  // Tcp
  uint16_t port = kDefaultConfigPort;
  std::string serial;  // Usb: empty for the first device
};

// Nothing (and why says what is wrong) for an empty text, a port that is not
// 1..65535, or a host with characters no host name or address has.
std::optional<DeviceTarget> ParseDeviceTarget(const std::string& text, std::string* why = nullptr);
// "127.0.0.2:37770", "usb", "usb:1300417"
std::string DeviceTargetText(const DeviceTarget& t);

}  // namespace tarn
