/*
 * Builds an IPv4 address record from four octets and writes it as dotted decimal, octet 0 first.
 */
#include "core/config/network_records.h"

namespace tarn {

Taddr MakeTaddr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Taddr t;
  t.bytes = {a, b, c, d};
  return t;
}

std::string TaddrToString(const Taddr& a) {
  return std::to_string(a.bytes[0]) + "." + std::to_string(a.bytes[1]) + "." + std::to_string(a.bytes[2]) +
         "." + std::to_string(a.bytes[3]);
}

}  // namespace tarn
