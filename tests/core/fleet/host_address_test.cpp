/*
 * Checks, in one table, which strings a host field accepts as a host name or address, and which of
 * those also count as dotted IPv4 text. Each row gives the expected results of IsValidHost and
 * IsIPv4Text for the same text. Every row marked IPv4 is also a valid host. A name whose all-digit
 * labels are not the last label stays a host but not an address.
 */
#include "core/fleet/host_address.h"

#include <gtest/gtest.h>

using namespace tarn;

TEST(HostAddress, WhatAHostFieldAccepts) {
  // 63 characters is the longest label accepted, and one more is refused. Four labels joined by
  // dots reach exactly 253 characters with a 61-character last label (3 × 63 + 61 + 3 dots); a
  // 62-character last label makes 254 and is refused.
  const std::string longest(63, 'a');
  const struct {
    std::string text;
    bool host;
    bool ipv4;
  } cases[] = {
      {"192.168.1.50", true, true},
      {"0.0.0.0", true, true},
      {"255.255.255.255", true, true},
      {"127.0.0.2", true, true},
      {"999.1.1", false, false},
      {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},
      {"256.1.1.1", false, false},
      {"1.2.3.1000", false, false},
      {"010.1.1.1", false, false},  // would be octal to some resolvers
      {"1..2.3", false, false},
      {"1.2.3.4.", false, false},
      {".1.2.3", false, false},
      {"+1.2.3.4", false, false},
      {"1.2.3.-4", false, false},
      {"1.2.3.4 ", false, false},
      {"pump", true, false},
      {"PUMP-7", true, false},
      {"boiler-house.example.lt", true, false},
      {"7pump.local", true, false},   // RFC 1123 lets a label start with a digit
      {"10.0.0.router", true, false},  // only an all-digit last label makes an address
      {"-pump", false, false},
      {"pump-", false, false},
      {"pu_mp", false, false},
      {"pump house", false, false},
      {"pump..local", false, false},
      {"pump.", false, false},
      {"", false, false},
      {longest, true, false},
      {longest + "a", false, false},
      {longest + "." + longest + "." + longest + "." + std::string(61, 'b'), true, false},  // 253
      {longest + "." + longest + "." + longest + "." + std::string(62, 'b'), false, false},  // 254
      {"\xC5\xBEirmunai", false, false},  // not ASCII
      {"host:37770", false, false},
  };
  for (const auto& c : cases) {
    // The quotes in the failure message make trailing spaces and the empty string visible in the
    // test output.
    EXPECT_EQ(IsValidHost(c.text), c.host) << '"' << c.text << '"';
    EXPECT_EQ(IsIPv4Text(c.text), c.ipv4) << '"' << c.text << '"';
  }
}
