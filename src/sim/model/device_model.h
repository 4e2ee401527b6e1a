#pragma once
// A Tarnwell III device as the configurator meets it: its configuration, live
// values, module configuration, clock, inputs and outputs, 1-Wire sensors,
// extension boards, location and modem registration, and the answers it
// gives to request frames. Plain C++ on top of core; the Qt servers in
// sim/server put it on the network.
//
// Requests are dispatched through a table keyed by command code. Archive
// arrays, firmware transfers, meter lists and wave lists register their own
// handlers with setHandler when they come.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/config/device_config.h"
#include "core/link/hello.h"
#include "core/modules/module_config.h"
#include "sim/model/archive_arrays.h"
#include "sim/model/device_clock.h"
#include "sim/model/firmware_memory.h"
#include "sim/model/meter_lists.h"
#include "sim/model/wave_lists.h"

namespace tarn::sim {

// Who the device is. Defaults are the demo device's.
struct DeviceIdentity {
  uint16_t type = 1;        // 1 BREL, 10 BRReader
  uint16_t version = 247;   // variant 1 (BREL200), firmware revision 47
  int32_t id = 1300417;
  std::string hostName = "TARNWELL-DEMO";  // at most 15 characters are kept
  Taddr address = MakeTaddr(127, 0, 0, 2);  // where the device is reachable
  uint16_t helloPort = 37770;               // UDP (discovery) port
  uint16_t logPort = 37779;
};

// One frame the device sends back: code and payload.
struct Reply {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
  // The device restarts after sending it: a TCP connection is closed.
  bool closeLink = false;
};

// The MAC address bytes 0-1 every device of this maker starts with.
constexpr uint8_t kMacPrefix0 = 0x02, kMacPrefix1 = 0x54;

class DeviceModel {
 public:
  using Handler = std::function<std::vector<Reply>(const uint8_t* payload, std::size_t length)>;

  explicit DeviceModel(const DeviceIdentity& identity = {});
  // The handlers refer to the model they were installed on.
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  // The replies to one request (none for the writes the device does not
  // acknowledge). A code without a handler is answered with cmdUnknownCommand.
  std::vector<Reply> handle(uint16_t command, const uint8_t* payload, std::size_t length);
  std::vector<Reply> handle(uint16_t command, const std::vector<uint8_t>& payload) {
    return handle(command, payload.data(), payload.size());
  }

  // Installs (or replaces) the handler of a code; an empty handler removes it.
  void setHandler(uint16_t command, Handler h);
  bool knows(uint16_t command) const { return handlers_.count(command) != 0; }

  // Helper for handlers of requests with a fixed payload: a request whose
  // payload has another length is not taken and is answered with cmdBadCrc.
  Handler fixedLength(uint16_t command, std::size_t length, Handler h);

  // --- Discovery ---------------------------------------------------------
  // The answer to cmdHello: present address, host name, type, ID and the
  // present network settings.
  t_hello_struct helloAnswer() const;
  // cmdChangeNetwork. Every device on the segment receives the broadcast, so
  // a device takes it only when DeviceID and DeviceType are its own; returns
  // whether it did. The new DHCP flag, network and host name go into the
  // configuration and show in the next answer.
  bool applyChangeNetwork(const t_hello_struct& request);

  // --- Whole records -----------------------------------------------------
  // What 0x0800 answers: the configuration padded to 1170 bytes, then the
  // live block with the clock, addresses and inputs of this moment.
  TFullDeviceConfig fullConfig() const;
  // Factory settings for this device's identity (what 0x0813 restores).
  void restoreDefaults();
  // The address the device is reachable at: the present address of its
  // discovery answer, the Ethernet address in use, and, when it held the
  // old present address, the configured static address too.
  void setPresentAddress(const Taddr& a);
  // Takes a whole configuration (a .devconf file) as its own.
  void loadConfig(const TDeviceConfig& cfg) { config = cfg; }

  // One second of the device's life: temperatures and analog inputs drift.
  void tick();

  // --- State -------------------------------------------------------------
  TDeviceConfig config;
  TDinamicValues live;          // status words, addresses in use, inputs and outputs (_inout_)
  TFullModuleConfig modules;    // sealed
  tEXT_data ext;
  tGPSloaction location;        // Status bit 7 set once the modem has been asked to locate
  tHelloPacket registration;
  DeviceClock clock;
  uint16_t t4Value = 100;       // QVU-4 T4 value x 10
  Taddr presentAddress;
  FirmwareMemory firmware;      // program memory, data flash, uploader
  ArchiveArrays archives = ArchiveArrays::Defaults();
  // A fault: configuration writes are answered (0x0802) but not stored, as
  // a device whose settings store fails would do.
  bool keepConfigOnWrite = false;
  MeterLists meterLists = MeterLists::Defaults();
  WaveLists waveLists = WaveLists::Defaults();
  std::array<uint8_t, 2> unionPad{};  // bytes 1168-1169 of the configuration reply

  // What the device has done, for tests and the log.
  int restarts = 0;
  int archiveResets = 0;
  int uploaderStarts = 0;
  int lastRestartedModule = -1;

  // Every line the device writes to its log port.
  std::function<void(const std::string&)> onLog;
  void log(const std::string& line) const {
    if (onLog) onLog(line);
  }

 private:
  void installHandlers();
  Reply badRequest(uint16_t command, const char* why) const;
  std::vector<Reply> moduleTransaction(const uint8_t* p, std::size_t n);

  DeviceIdentity identity_;
  unsigned ticks_ = 0;
  std::map<uint16_t, Handler> handlers_;
};

// Texts for the log: "0x0800 cmdReadConfig".
std::string CommandLabel(uint16_t command);

// Factory records of a device with the given identity.
TDeviceConfig DefaultDeviceConfig(const DeviceIdentity& identity);
TFullModuleConfig DefaultModuleConfig();
TDinamicValues DefaultLiveValues(const DeviceIdentity& identity);
tEXT_data DefaultExtBoards();
tHelloPacket DefaultRegistration(const DeviceIdentity& identity);
tGPSloaction DemoLocation();

}  // namespace tarn::sim
