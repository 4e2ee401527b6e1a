/*
 * Checks the 65-byte hello datagram codec: the discovery request, decoding a device answer field
 * by field, re-encoding it unchanged, the check of known device types, and a change request built
 * from an answer. deviceAnswer lays the bytes out by hand, which pins down the offsets: 4 bytes of
 * address, 2 of port, 16 of host name, 2 of type, 4 of ID, 1 DHCP flag, 20 of network addresses
 * and 16 of new host name.
 */
#include "core/link/hello.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/device_text.h"

using namespace tarn;
using Bytes = std::vector<uint8_t>;
using H = t_hello_struct;

namespace {

TEST(Hello, DiscoveryRequestIsZeroButTheGreeting) {
  const Bytes b = EncodeHello(MakeHelloRequest());
  ASSERT_EQ(b.size(), 65u);
  Bytes expect(65, 0);
  const std::string greeting = "hello guys";
  // Offset 6 is where the host name field starts, after the 4-byte address and the 2-byte port.
  std::copy(greeting.begin(), greeting.end(), expect.begin() + 6);
  EXPECT_EQ(b, expect);
}

// A device answer as it arrives: every field at its offset.
Bytes deviceAnswer() {
  Bytes b(65, 0);
  // Multi-byte numbers are little-endian: 0x8A, 0x93 reads as 0x938A = 37770, and 0xD2, 0x04 reads
  // as 1234.
  const Bytes head = {192, 168, 1, 50,  // IPAddr
                      0x8A, 0x93,       // HELLOPort 37770
                      'B', 'R', 'E', 'L', '-', '7', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // HostName
                      10, 0,            // DeviceType BRReader
                      0xD2, 0x04, 0, 0,  // DeviceID 1234
                      1,                 // new_DHCP
                      192, 168, 1, 50, 192, 168, 1, 1, 255, 255, 255, 0, 8, 8, 8, 8, 1, 1, 1, 1};
  std::copy(head.begin(), head.end(), b.begin());
  const std::string name = "0123456789ABCDEF";  // new_HostName, full width
  // Offset 49 is 29 + 20, where the five network addresses end; the 16 characters fill the field
  // up to byte 64 with no NUL.
  std::copy(name.begin(), name.end(), b.begin() + 49);
  return b;
}

TEST(Hello, AnswerFieldsAtTheirOffsets) {
  const Bytes in = deviceAnswer();
  const std::optional<H> h = DecodeHello(in.data(), in.size());
  ASSERT_TRUE(h);
  EXPECT_EQ(TaddrToString(h->get(H::IPAddr)), "192.168.1.50");
  EXPECT_EQ(h->get(H::HELLOPort), 37770);
  EXPECT_EQ(GetDeviceText(*h, H::HostName), "BREL-7");
  EXPECT_EQ(h->get(H::DeviceType), 10);
  EXPECT_EQ(h->get(H::DeviceID), 1234);
  EXPECT_EQ(h->get(H::new_DHCP), 1);
  const t_network n = h->get(H::new_network);
  EXPECT_EQ(TaddrToString(n.get(t_network::gateway)), "192.168.1.1");
  EXPECT_EQ(TaddrToString(n.get(t_network::mask)), "255.255.255.0");
  EXPECT_EQ(TaddrToString(n.get(t_network::DNS2)), "1.1.1.1");
  EXPECT_EQ(GetDeviceText(*h, H::new_HostName), "0123456789ABCDEF");
  EXPECT_TRUE(IsKnownHelloDevice(*h));
  // Re-encoding gives back the exact bytes, and a buffer one byte short of 65 is refused.
  EXPECT_EQ(EncodeHello(*h), in);
  EXPECT_FALSE(DecodeHello(in.data(), 64));
}

TEST(Hello, OnlyBrelAndBrreaderAreKnownFamilies) {
  for (uint16_t t : {0, 1, 2, 3, 10, 11, 0xFFFF}) {
    H h;
    h.set(H::DeviceType, t);
    EXPECT_EQ(IsKnownHelloDevice(h), t == 1 || t == 10) << t;
  }
}

TEST(Hello, ChangeRequestReplacesOnlyTheNewSettings) {
  const H answer = *DecodeHello(deviceAnswer().data(), 65);
  t_network net = answer.get(H::new_network);
  net.set(t_network::IP, MakeTaddr(10, 1, 2, 3));
  const H req = MakeChangeNetworkRequest(answer, false, net, "Kaunas-ĄČ-0123456789");

  const Bytes a = EncodeHello(answer), r = EncodeHello(req);
  // The first 28 bytes run through DeviceID, so the request still names the device that answered.
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 28), Bytes(a.begin(), a.begin() + 28));  // identity unchanged
  EXPECT_EQ(req.get(H::new_DHCP), 0);
  EXPECT_EQ(TaddrToString(req.get(H::new_network).get(t_network::IP)), "10.1.2.3");
  // At most 15 characters, so the host name always ends with a NUL.
  EXPECT_EQ(GetDeviceText(req, H::new_HostName), "Kaunas-ĄČ-01234");
  EXPECT_EQ(r[64], 0);
  // Offset 56 is 49 + 7, the eighth character of the new host name.
  EXPECT_EQ(r[56], 0xC0);  // Ą in the device code page
}

}  // namespace
