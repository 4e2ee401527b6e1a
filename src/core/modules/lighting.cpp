/*
 * Builds the payload bytes for each ABB lighting command. A per-action shape fixes the request
 * length (the short 18 bytes or the full record), the function, the subfunction and a default
 * Value1. The common header fields are then stamped in. For the two actions that take page fields,
 * the typed level and lamp are checked and placed. kLightingActions gives each action its object
 * name, menu caption and flags in the enum's order, and its usesFields flags match the two actions
 * handled at the field step.
 */
#include "core/modules/lighting.h"

#include "core/config/input_rules.h"
#include "core/link/commands.h"

namespace tarn {

const LightingActionRow kLightingActions[9] = {
    {LightingAction::Reset, "caABBreset", "ABB reset", false, true},
    {LightingAction::SetLight, "caABBSetLight", "ABB set light", true, false},
    {LightingAction::GetScheduler, "caABBGetScheduler", "ABB get scheduler", false, false},
    {LightingAction::SetScheduler, "caABBSetScheduler", "ABB set scheduler", false, false},
    {LightingAction::LightOn, "caABBLightOn", "ABB light on", false, false},
    {LightingAction::LightOff, "caABBLightOff", "ABB light off", false, false},
    {LightingAction::AllRelayOn, "caABBALLRelayOn", "ABB all relay on", false, true},
    {LightingAction::AllRelayOff, "caABBALLrelayOff", "ABB all relay off", false, true},
    {LightingAction::RelayOnOff, "caABBrealyOnOff", "ABB realy On/Off", true, false},
};

std::optional<std::vector<uint8_t>> BuildLightingRequest(LightingAction action, uint32_t deviceId,
                                                         const LightingFields& fields, std::string& why) {
  using R = TLightingRequest;
  struct Shape {
    std::size_t size;
    uint16_t function, subFunction, value1;
  };
  Shape s{};
  switch (action) {
    // Reset and GetScheduler are short, ending after SubFunction, so the Value1 written below is
    // cut off before the bytes are returned.
    case LightingAction::Reset: s = {R::kShortSize, 9, 0, 0}; break;
    case LightingAction::SetLight: s = {R::Size, 2, 0, 0}; break;
    case LightingAction::GetScheduler: s = {R::kShortSize, 7, 0, 0}; break;
    case LightingAction::SetScheduler: s = {R::Size, 7, 0, 0}; break;
    // LightOn sends level 100. AllRelayOn sends 1 and RelayOnOff sends 2 in Value1 as the relay
    // action; AllRelayOff is told apart by SubFunction 4 instead.
    case LightingAction::LightOn: s = {R::Size, 2, 0, 100}; break;
    case LightingAction::LightOff: s = {R::Size, 2, 0, 0}; break;
    case LightingAction::AllRelayOn: s = {R::Size, 5, 0, 1}; break;
    case LightingAction::AllRelayOff: s = {R::Size, 5, 4, 0}; break;
    case LightingAction::RelayOnOff: s = {R::Size, 5, 0, 2}; break;
  }
  R r;
  r.set(R::RequestKind, kLightingFunction);
  // Only GetScheduler reads, so it alone carries WriteFlag 0.
  r.set(R::WriteFlag, action == LightingAction::GetScheduler ? 0 : 1);
  r.set(R::DeviceID, deviceId);
  r.set(R::Function, s.function);
  r.set(R::SubFunction, s.subFunction);
  r.set(R::Value1, s.value1);
  if (action == LightingAction::SetLight || action == LightingAction::RelayOnOff) {
    // The level is checked before the lamp, so when both are bad, only the level is named in why.
    const auto level = StrictDecimal(fields.level, 0, 0xFFFF);
    if (!level) {
      why = "Level/(On/Off): must be a number from 0 to 65535 (\"" + fields.level + "\" is not).";
      return std::nullopt;
    }
    // The upper bound is given as long long so that 4294967295 is not taken as a negative int.
    const auto lamp = StrictDecimal(fields.lampId, 0, 0xFFFFFFFFll);
    if (!lamp) {
      why = "Lamp/(Relay) ID: must be a number from 0 to 4294967295 (\"" + fields.lampId + "\" is not).";
      return std::nullopt;
    }
    // "Set light" puts the level first; "relay on/off" says what to do with
    // the relay (2) and carries the on/off value second.
    if (action == LightingAction::SetLight)
      r.set(R::Value1, *level);
    else
      r.set(R::Value2, *level);
    // LampID sits at bytes 22..25, and both actions that reach here use the full size, so it is
    // kept.
    r.set(R::LampID, *lamp);
  }
  // The record is cut to the shape's length; for example, Reset returns only bytes 0..17.
  return std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + std::ptrdiff_t(s.size));
}

}  // namespace tarn
