#pragma once
// Runs a transfer engine through a script of link events, the way a link
// would: requests that expect no reply are followed by onSent at once.
//
//   Events ev = {Reply(0x0800, payload), Timeout(), Lost()};
//   Outcome o = RunScript(engine, ev);
//   o.sent == {0x0800, ...}; o.done; o.reason
#include <cstdint>
#include <string>
#include <vector>

#include "core/link/transfer.h"

namespace tarn::test {

struct LinkEvent {
  enum class Kind { Reply, Timeout, Lost } kind = Kind::Reply;
  uint16_t code = 0;
  std::vector<uint8_t> payload;
};
inline LinkEvent Reply(uint16_t code, std::vector<uint8_t> payload = {}) {
  return {LinkEvent::Kind::Reply, code, std::move(payload)};
}
inline LinkEvent Timeout() { return {LinkEvent::Kind::Timeout, 0, {}}; }
inline LinkEvent Lost() { return {LinkEvent::Kind::Lost, 0, {}}; }

struct Outcome {
  std::vector<uint16_t> sent;                 // every request that went out, in order
  std::vector<std::vector<uint8_t>> payloads;  // their payloads
  bool ended = false;
  bool done = false;
  std::string reason;
  int eventsUsed = 0;  // events consumed before the end (or all)
};

inline Outcome RunScript(TransferEngine& engine, const std::vector<LinkEvent>& events) {
  Outcome o;
  auto follow = [&](TransferStep s) {
    while (s.isSend()) {
      o.sent.push_back(s.request.command);
      o.payloads.push_back(s.request.payload);
      if (s.request.expectReply) return s;
      s = engine.onSent();
    }
    return s;
  };
  TransferStep s = follow(engine.start());
  for (const LinkEvent& e : events) {
    if (s.isEnd()) break;
    ++o.eventsUsed;
    switch (e.kind) {
      case LinkEvent::Kind::Reply: s = follow(engine.onReply(e.code, e.payload.data(), e.payload.size())); break;
      case LinkEvent::Kind::Timeout: s = follow(engine.onTimeout()); break;
      case LinkEvent::Kind::Lost: s = follow(engine.onLinkLost()); break;
    }
  }
  o.ended = s.isEnd();
  o.done = s.kind == TransferStep::Kind::Done;
  o.reason = s.reason;
  return o;
}

}  // namespace tarn::test
