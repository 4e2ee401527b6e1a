#pragma once
// Discovery and re-addressing over UDP broadcast: the payload of both
// cmdHello (0x0001) and cmdChangeNetwork (0x0002).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/record.h"
#include "core/config/network_records.h"

namespace tarn {

struct t_hello_struct : Record<65> {
  static constexpr Sub<Taddr> IPAddr{0};  // present address
  static constexpr U16 HELLOPort{4};
  static constexpr Text HostName{6, 16};  // "hello guys" in a discovery request
  static constexpr U16 DeviceType{22};    // 1 BREL, 10 BRReader
  static constexpr I32 DeviceID{24};
  // In an answer: the device's present settings; in a change request: the
  // settings it is to take.
  static constexpr U8 new_DHCP{28};
  static constexpr Sub<t_network> new_network{29};
  static constexpr Text new_HostName{49, 16};
};
static_assert(Tiles(0, t_hello_struct::Size, t_hello_struct::IPAddr, t_hello_struct::HELLOPort,
                    t_hello_struct::HostName, t_hello_struct::DeviceType, t_hello_struct::DeviceID,
                    t_hello_struct::new_DHCP, t_hello_struct::new_network, t_hello_struct::new_HostName));

// Host names sent in a change request: at most 15 characters, so the field
// always ends with a NUL.
constexpr std::size_t kHelloHostNameChars = 15;

// The discovery request payload: all zero but HostName = "hello guys".
t_hello_struct MakeHelloRequest();

// Only device families 1 (BREL) and 10 (BRReader) answer discovery.
bool IsKnownHelloDevice(const t_hello_struct& h);

// A change request: the device's last answer with the new settings put in.
// The host name is converted to the device code page and cut to 15
// characters; the network addresses are taken as given (with DHCP on too).
t_hello_struct MakeChangeNetworkRequest(const t_hello_struct& answer, bool dhcp, const t_network& network,
                                        const std::string& hostNameUtf8);

std::vector<uint8_t> EncodeHello(const t_hello_struct& h);
std::optional<t_hello_struct> DecodeHello(const uint8_t* data, std::size_t size);

}  // namespace tarn
