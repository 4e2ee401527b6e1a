/*
 * Keeps the two process-wide callbacks in function-local statics and forwards each logged block or
 * log-port text to them, doing nothing while none is set.
 */
#include "core/link/traffic.h"

#include <utility>

namespace tarn {
namespace {
TrafficSink& sink() {
  static TrafficSink s;
  return s;
}
LogTextSink& textSink() {
  static LogTextSink s;
  return s;
}
}  // namespace

void SetLogTextSink(LogTextSink s) { textSink() = std::move(s); }

void LogPortText(const uint8_t* data, std::size_t count) {
  auto& s = textSink();
  if (s) s(data, count);
}

void SetTrafficSink(TrafficSink s) { sink() = std::move(s); }

void LogTraffic(LinkKind link, Direction dir, const uint8_t* data, std::size_t count) {
  auto& s = sink();
  if (s) s(link, dir, data, count);
}

}  // namespace tarn
