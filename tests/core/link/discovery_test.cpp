/*
 * Tests the discovery side of the device link. It covers building the hello request and the
 * network-change request, accepting a datagram as a device's hello answer, reading the host name
 * out of a hello record, parsing dotted addresses, and deciding whether an address lies on a local
 * network. Answers are made by encoding a hello record and wrapping it in a reply frame, so a
 * single test can vary the family, size, marker, checksum or command code.
 */
#include "core/link/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/link/commands.h"
#include "core/link/frame.h"

using namespace tarn;
using Bytes = std::vector<uint8_t>;

namespace {

// A complete hello record in which only the device type varies between cases.
t_hello_struct answerOf(uint16_t family) {
  t_hello_struct h;
  h.set(t_hello_struct::IPAddr, MakeTaddr(192, 168, 1, 50));
  h.set(t_hello_struct::HostName, std::string("BREL-7"));
  h.set(t_hello_struct::DeviceType, family);
  h.set(t_hello_struct::DeviceID, 1300417);
  return h;
}

// A device's reply frame around payload.
Bytes replyFrame(uint16_t command, const Bytes& payload) {
  Bytes f = BuildFrame(command, payload, false);
  // Request frames start with two 0x3C bytes and replies with two 0x3E bytes; rewriting the marker
  // turns a built request into a reply.
  f[0] = f[1] = 0x3E;
  // The checksum covers the marker: recompute it.
  uint8_t sum = 0;
  // The checksum is the byte sum, modulo 256, of everything before the last byte.
  for (std::size_t i = 0; i + 1 < f.size(); ++i) sum = uint8_t(sum + f[i]);
  f.back() = sum;
  return f;
}

TEST(Discovery, RequestIsAnUnmaskedHelloFrameExpectingNoReply) {
  const Bytes r = BuildDiscoveryRequest();
  // 72 bytes: 6 header bytes, a 65-byte hello payload and one checksum byte.
  ASSERT_EQ(r.size(), 72u);
  EXPECT_EQ(r[0], 0x3C);
  EXPECT_EQ(r[1], 0x3C);
  EXPECT_EQ(r[2] | r[3] << 8, 72);
  EXPECT_EQ(r[4] | r[5] << 8, cmdHello);
  // The greeting starts 6 bytes into the payload, which is byte 12 of the frame.
  EXPECT_EQ(std::string(r.begin() + 6 + 6, r.begin() + 6 + 16), "hello guys");

  t_hello_struct change = answerOf(1);
  change.set(t_hello_struct::new_DHCP, 1);
  const Bytes c = BuildChangeNetworkRequest(change);
  ASSERT_EQ(c.size(), 72u);
  EXPECT_EQ(c[4] | c[5] << 8, cmdChangeNetwork);
  // The change request carries the whole encoded record, new-DHCP field included, between the
  // 6-byte header and the checksum.
  EXPECT_EQ(Bytes(c.begin() + 6, c.end() - 1), EncodeHello(change));
}

TEST(Discovery, WhichDatagramsAreAnswers) {
  const Bytes good = replyFrame(cmdHello, EncodeHello(answerOf(1)));
  auto padded = [&](std::size_t size) {
    Bytes b = good;
    b.resize(size, 0);
    return b;
  };
  Bytes badSum = good;
  badSum.back() ^= 1;
  Bytes noisy = good;
  noisy.insert(noisy.begin(), 3, uint8_t{0x01});
  Bytes shortPayload = replyFrame(cmdHello, Bytes(40, 1));
  struct Case {
    const char* what;
    Bytes datagram;
    bool taken;
  } cases[] = {
      {"family 1", good, true},
      {"family 10", replyFrame(cmdHello, EncodeHello(answerOf(10))), true},
      {"family 2", replyFrame(cmdHello, EncodeHello(answerOf(2))), false},
      {"family 0", replyFrame(cmdHello, EncodeHello(answerOf(0))), false},
      {"257 bytes", padded(257), true},
      {"258 bytes", padded(258), false},
      {"empty", Bytes{}, false},
      {"bad checksum", badSum, false},
      {"a request frame, not a reply", BuildFrame(cmdHello, EncodeHello(answerOf(1)), false), false},
      {"short payload", shortPayload, false},
      {"change request code", replyFrame(cmdChangeNetwork, EncodeHello(answerOf(1))), false},
      {"noise before the frame", noisy, true},
  };
  // Only answers from families 1 and 10 are taken. Up to 257 bytes are accepted, and zero padding
  // after the frame is ignored. Noise before the frame is skipped. A request marker, a bad
  // checksum, a short payload or another command code is refused.
  for (const Case& c : cases) {
    const auto a = ReadDiscoveryAnswer(c.datagram.data(), c.datagram.size());
    EXPECT_EQ(a.has_value(), c.taken) << c.what;
    if (a) {
      // Every accepted datagram carries the same record, so the name proves the right payload was
      // decoded.
      EXPECT_EQ(HelloHostName(*a), "BREL-7") << c.what;
    }
  }
}

TEST(Discovery, HostNameIsTheFieldUpToItsFirstZeroInTheDeviceCodePage) {
  t_hello_struct h;
  h.set(t_hello_struct::HostName, std::string("KATIL\xC5" "INE\0junk", 14));  // 0xC5 is the cp1257 "Å"
  // The field ends at its first zero byte, the rest is dropped, and the remaining bytes are
  // converted from the device code page to UTF-8.
  EXPECT_EQ(HelloHostName(h), "KATIL\xC3\x85INE");
  h.set(t_hello_struct::HostName, std::string(16, 'A'));  // full field, no terminator
  // Sixteen bytes without a zero are taken whole.
  EXPECT_EQ(HelloHostName(h), std::string(16, 'A'));
}

TEST(Discovery, DottedAddressesAndLocalNetworks) {
  struct Case {
    const char* text;
    Taddr expect;
  } cases[] = {
      {"192.168.1.50", MakeTaddr(192, 168, 1, 50)},
      {"10.0.x.7", MakeTaddr(10, 0, 0, 7)},
      {"10.0", MakeTaddr(10, 0, 0, 0)},
      {"", MakeTaddr(0, 0, 0, 0)},
      {"1.2.3.4.5", MakeTaddr(1, 2, 3, 4)},
      {"host.example", MakeTaddr(0, 0, 0, 0)},
      {" 1.2.3.4", MakeTaddr(0, 2, 3, 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(TaddrFromText(c.text), c.expect) << c.text;

  const std::vector<Taddr> locals = {MakeTaddr(127, 0, 0, 1), MakeTaddr(192, 168, 1, 10)};
  EXPECT_TRUE(Local_IP_Addr(MakeTaddr(192, 168, 1, 200), locals));
  EXPECT_TRUE(Local_IP_Addr(MakeTaddr(127, 0, 0, 4), locals));
  EXPECT_FALSE(Local_IP_Addr(MakeTaddr(192, 168, 2, 10), locals));
  EXPECT_FALSE(Local_IP_Addr(MakeTaddr(10, 168, 1, 10), locals));
  EXPECT_FALSE(Local_IP_Addr(MakeTaddr(192, 168, 1, 10), {}));
}

}  // namespace
