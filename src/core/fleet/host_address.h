#pragma once
// What a host field accepts: a device's address as the user types it in the
// directory or in "Connect to address...".
#include <string>

namespace tarn {

// A dotted IPv4 address: exactly four decimal octets 0-255, no sign, no
// leading zero ("010" could be read as octal by the resolver).
bool IsIPv4Text(const std::string& text);

// An IPv4 address as above, or a host name of RFC 1123 labels: 1-63
// letters, digits and hyphens each, not starting or ending with a hyphen,
// at most 253 characters in all. A name whose last label is all digits is
// taken as an attempted address and must then be a valid one, so "999.1.1"
// and "1.2.3" are refused while "host-7" and "pump7.local" are accepted.
bool IsValidHost(const std::string& text);

}  // namespace tarn
