#include "core/link/traffic.h"

#include <utility>

namespace tarn {
namespace {
TrafficSink& sink() {
  static TrafficSink s;
  return s;
}
}  // namespace

void SetTrafficSink(TrafficSink s) { sink() = std::move(s); }

void LogTraffic(LinkKind link, Direction dir, const uint8_t* data, std::size_t count) {
  auto& s = sink();
  if (s) s(link, dir, data, count);
}

}  // namespace tarn
