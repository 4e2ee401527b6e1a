/*
 * Builds the unmasked UDP frames the program broadcasts and accepts a datagram only as a discovery
 * answer from a known device family. It also turns dotted text into a Taddr and matches that
 * against local addresses. Frames are built with expectReply false and searched with clearWait
 * false, so no link's wait state changes.
 */
#include "core/link/discovery.h"

#include "core/common/codepage.h"
#include "core/link/commands.h"
#include "core/link/frame.h"

namespace tarn {

std::vector<uint8_t> BuildDiscoveryRequest() { return BuildFrame(cmdHello, EncodeHello(MakeHelloRequest()), false); }

std::vector<uint8_t> BuildChangeNetworkRequest(const t_hello_struct& request) {
  return BuildFrame(cmdChangeNetwork, EncodeHello(request), false);
}

std::optional<t_hello_struct> ReadDiscoveryAnswer(const uint8_t* data, std::size_t size) {
  if (!data || size == 0 || size > kMaxDiscoveryDatagram) return std::nullopt;
  // A bad checksum gives command -1, which fails the cmdHello test below.
  const FrameFound f = FindFrame(data, size, false);
  // Only a discovery answer counts: a datagram with another code (an echo of
  // a change request, say) is not a device announcing itself.
  if (f.command != cmdHello || f.payloadLength < t_hello_struct::Size) return std::nullopt;
  auto h = DecodeHello(f.payload, f.payloadLength);
  if (!h || !IsKnownHelloDevice(*h)) return std::nullopt;
  return h;
}

std::string HelloHostName(const t_hello_struct& h) { return DeviceTextToUtf8(h.get(t_hello_struct::HostName)); }

Taddr TaddrFromText(const std::string& text) {
  Taddr a;
  std::size_t start = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    unsigned long v = 0;
    bool number = !part.empty() && part.size() <= 10;
    for (char c : part) {
      if (c < '0' || c > '9') {
        number = false;
        break;
      }
      v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    a.bytes[i] = number ? static_cast<uint8_t>(v & 0xFF) : 0;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return a;
}

// Compares only the first three octets, whatever the local netmask; an empty list gives false.
bool Local_IP_Addr(const Taddr& address, const std::vector<Taddr>& localAddresses) {
  for (const Taddr& l : localAddresses)
    if (l.bytes[0] == address.bytes[0] && l.bytes[1] == address.bytes[1] && l.bytes[2] == address.bytes[2])
      return true;
  return false;
}

}  // namespace tarn
