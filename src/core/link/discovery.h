#pragma once
// Discovery on the local network: what the program broadcasts and which
// datagrams it takes as a device's answer. No I/O here; the UDP server in
// net/link/discovery.h moves the bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/link/hello.h"

namespace tarn {

// A datagram longer than this is not a discovery answer (a frame around one
// t_hello_struct is 72 bytes; the rest is room the devices never use).
constexpr std::size_t kMaxDiscoveryDatagram = 257;
// A device that answers is marked present for this many housekeeping ticks
// of its link (2 s each).
constexpr int32_t kDeviceAskFresh = 5;

// The 0x0001 request with "hello guys", unmasked, expecting no reply.
std::vector<uint8_t> BuildDiscoveryRequest();
// The 0x0002 request carrying the device's whole record with its new
// settings, unmasked, expecting no reply.
std::vector<uint8_t> BuildChangeNetworkRequest(const t_hello_struct& request);

// Takes a datagram as a device's discovery answer: not empty, at most 257
// bytes, holding a reply frame 0x0001 with a good checksum whose payload is a
// whole t_hello_struct from device family 1 or 10. The wait state of the
// other links is not touched. Anything else gives nothing.
std::optional<t_hello_struct> ReadDiscoveryAnswer(const uint8_t* data, std::size_t size);

// The answer's host name (16 bytes up to the first zero) as UTF-8.
std::string HelloHostName(const t_hello_struct& h);

// "a.b.c.d" as the device stores an address; a part that is not a number
// (or is missing) gives 0, a number above 255 keeps its low byte.
Taddr TaddrFromText(const std::string& text);

// True when one of the local addresses has the same first three octets.
bool Local_IP_Addr(const Taddr& address, const std::vector<Taddr>& localAddresses);

}  // namespace tarn
