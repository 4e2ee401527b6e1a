#pragma once
// The traffic log entry point. Every frame sent and every block received on
// any link passes through LogTraffic; the log window installs the sink. With
// no sink installed the call costs one check.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarn {

enum class LinkKind : int { Usb = 0, Ethernet = 1, Udp = 2, TarnReader = 3 };
enum class Direction : int { Sent = 0, Received = 1 };

using TrafficSink = std::function<void(LinkKind, Direction, const uint8_t* data, std::size_t count)>;

// Installs (or with an empty function removes) the process-wide sink.
// Install before links start; the sink is called on the thread that sends or
// receives (the user-interface thread).
void SetTrafficSink(TrafficSink sink);
void LogTraffic(LinkKind link, Direction dir, const uint8_t* data, std::size_t count);

// Text read from a device's log port goes to the log window's raw display.
using LogTextSink = std::function<void(const uint8_t* data, std::size_t count)>;
void SetLogTextSink(LogTextSink sink);
void LogPortText(const uint8_t* data, std::size_t count);

}  // namespace tarn
