/*
 * Builds and reads the payload of discovery and change-network frames, encoding it through the
 * generic record codec.
 */
#include "core/link/hello.h"

#include "core/common/device_text.h"
#include "core/config/record_codec.h"

namespace tarn {

t_hello_struct MakeHelloRequest() {
  t_hello_struct h;
  h.set(t_hello_struct::HostName, std::string("hello guys"));
  return h;
}

// Any other DeviceType, 0 included, counts as unknown.
bool IsKnownHelloDevice(const t_hello_struct& h) {
  const uint16_t t = h.get(t_hello_struct::DeviceType);
  return t == 1 || t == 10;
}

t_hello_struct MakeChangeNetworkRequest(const t_hello_struct& answer, bool dhcp, const t_network& network,
                                        const std::string& hostNameUtf8) {
  // Starting from the answer keeps its address, port, type, ID and present host name; only the
  // three new_ fields change.
  t_hello_struct h = answer;
  h.set(t_hello_struct::new_DHCP, dhcp ? 1 : 0);
  h.set(t_hello_struct::new_network, network);
  SetDeviceText(h, t_hello_struct::new_HostName, hostNameUtf8, kHelloHostNameChars);
  return h;
}

std::vector<uint8_t> EncodeHello(const t_hello_struct& h) { return EncodeRecord(h); }

std::optional<t_hello_struct> DecodeHello(const uint8_t* data, std::size_t size) {
  return DecodeRecord<t_hello_struct>(data, size);
}

}  // namespace tarn
