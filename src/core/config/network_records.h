#pragma once
// Addresses and network settings as the device stores them.
#include <cstdint>
#include <string>

#include "core/common/record.h"

namespace tarn {

// IPv4 address: a.b.c.d with "a" at byte 0.
struct Taddr : Record<4> {
  uint8_t octet(std::size_t i) const { return bytes.at(i); }
};
// MAC address, first byte as written first.
struct Taddr6 : Record<6> {};

Taddr MakeTaddr(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// "a.b.c.d" in decimal.
std::string TaddrToString(const Taddr& a);

// One interface's addresses (20 bytes).
struct t_network : Record<20> {
  static constexpr Sub<Taddr> IP{0};
  static constexpr Sub<Taddr> gateway{4};
  static constexpr Sub<Taddr> mask{8};
  static constexpr Sub<Taddr> DNS1{12};
  static constexpr Sub<Taddr> DNS2{16};
};
static_assert(Tiles(0, t_network::Size, t_network::IP, t_network::gateway, t_network::mask,
                    t_network::DNS1, t_network::DNS2));

// Addresses in use (40 bytes): Ethernet, then the GPRS connection.
struct t_local : Record<40> {
  static constexpr Sub<t_network> _network{0};
  static constexpr Sub<t_network> _ppp{20};
};
static_assert(Tiles(0, t_local::Size, t_local::_network, t_local::_ppp));

}  // namespace tarn
