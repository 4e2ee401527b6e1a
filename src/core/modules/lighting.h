#pragma once
// Lighting requests of the ABB lighting controller module: the payload of a
// 0x0023 module transaction whose first word is the lighting function
// (0x0096). The device passes them to the controller and gives no answer of
// its own. Every field is little-endian:
//
//   0  2  RequestKind  0x0096
//   2  2  WriteFlag    1, 0 for "get scheduler"
//   4  2  -            0
//   6  4  DeviceID     ID of the device configuration held
//  10  4  -            0
//  14  2  Function     9 reset, 2 light, 7 scheduler, 5 relay
//  16  2  SubFunction  4 for "all relays off", else 0
//  18  2  Value1       (98-byte requests only from here on)
//  20  2  Value2
//  22  4  LampID
//  26 72  -            0
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/record.h"

namespace tarn {

struct TLightingRequest : Record<98> {
  static constexpr U16 RequestKind{0};
  static constexpr U16 WriteFlag{2};
  static constexpr U32 DeviceID{6};
  static constexpr U16 Function{14};
  static constexpr U16 SubFunction{16};
  static constexpr U16 Value1{18};
  static constexpr U16 Value2{20};
  static constexpr U32 LampID{22};
  static constexpr std::size_t kShortSize = 18;  // ends after SubFunction
};
static_assert(TLightingRequest::LampID.end() == 26);

// The nine lighting commands of the ABB page, in menu order.
enum class LightingAction {
  Reset,          // caABBreset
  SetLight,       // caABBSetLight: level and lamp from the page
  GetScheduler,   // caABBGetScheduler
  SetScheduler,   // caABBSetScheduler
  LightOn,        // caABBLightOn
  LightOff,       // caABBLightOff
  AllRelayOn,     // caABBALLRelayOn
  AllRelayOff,    // caABBALLrelayOff
  RelayOnOff,     // caABBrealyOnOff: on/off and relay from the page
};

struct LightingActionRow {
  LightingAction action;
  const char* name;     // the action's objectName
  const char* caption;  // its menu text
  bool usesFields;      // takes "Level/(On/Off):" and "Lamp/(Relay) ID:"
  bool asksFirst;       // acts on every lamp or relay, or resets the controller
};
extern const LightingActionRow kLightingActions[9];

// The two page fields a request may carry, as typed.
struct LightingFields {
  std::string level;   // "Level/(On/Off):", 0..65535
  std::string lampId;  // "Lamp/(Relay) ID:", 0..4294967295
};

// The request bytes (18 or 98). A field the action uses that is not a
// number in its range gives nothing, with why naming the field.
std::optional<std::vector<uint8_t>> BuildLightingRequest(LightingAction action, uint32_t deviceId,
                                                         const LightingFields& fields, std::string& why);

}  // namespace tarn
