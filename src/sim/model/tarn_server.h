#pragma once
// The simulated device's remote-server module: what it answers to a Tarn
// System server's packets on its own TCP port (37777 on a real device).
// Every request of the table in core/archives/tarn_system.h is answered:
// archive reads with either function numbering (the same arrays as the
// configuration port's reads), the module configuration read and write,
// module scans and the reboot, the QVU-4 T4 value, the clock, the erase of
// the arrays, the module states and the outputs.
//
// A request whose password word does not carry the device's password is
// not answered (logged). A body of the wrong length is answered with
// 0x7F06 "WRONG LENGTH", a module configuration that fails its check with
// 0x7F01.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarn::sim {

class DeviceModel;

struct TarnAnswer {
  std::vector<std::vector<uint8_t>> packets;
  bool reboot = false;  // the device restarts after sending them
};

// The password the remote-server module checks: the SMS password of a
// device whose configuration has SMS settings, else 0.
uint32_t TarnPasswordOf(const DeviceModel& m);

// The answer to one whole request packet (marker ">>").
TarnAnswer AnswerTarnRequest(DeviceModel& m, const uint8_t* packet, std::size_t size);

}  // namespace tarn::sim
