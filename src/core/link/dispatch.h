#pragma once
// What the program does with each reply, per link, as one table shared by the
// USB link and the TCP device link. A column is a short list of steps; the
// steps that need a window name a handler, which the link's owner implements
// (a handler nobody implements drops the reply). Replies that answer a
// transfer's requests (configuration, module configuration and clock reads,
// archive packets, firmware, flash, wave list and meter list chunks) are no
// rows here: the transfer's engine takes them (net/link/transfer_runner.h).
#include <cstdint>
#include <vector>

namespace tarn {

enum class LinkColumn { Usb, Tcp };

enum class ReplyHandler {
  None,
  IoControl,        // 0x0023 input/output control answer
  Registration,     // 0x0040
  Location,         // 0x0402
  UploaderStarted,  // 0x0508 over USB
  ArchivesReset,    // 0x0510 over USB
  InputsOutputs,    // 0x0815
  ExtBoards,        // 0x0817
};

enum class StepKind {
  Message,           // show text (deferred, never inside the receive event)
  CloseLater,        // TCP: close the connection 5 s later
  HideCopyProgress,  // hide the copy progress window
  RunAction,         // run a main window action by object name
  Handle,            // call the handler
};

struct DispatchStep {
  StepKind kind;
  const char* text = nullptr;  // Message text or RunAction object name
  ReplyHandler handler = ReplyHandler::None;
};

// The steps for a reply code on a link; empty when the link ignores it.
const std::vector<DispatchStep>& DispatchSteps(uint16_t code, LinkColumn column);

// The fixed texts of the device's error replies and other reply messages.
namespace msg {
constexpr const char* UnknownCommand = "Unknown command";
constexpr const char* ErrorWriteFile = "Error write file";
constexpr const char* BadCrc = "Bad CRC";
constexpr const char* DeviceRestarts = "Device restarts";
constexpr const char* DeviceUpdating = "Device updating, pease wait some time";
constexpr const char* StartedSelectedModule = "Started selected module";
constexpr const char* ResetsAllArchives = "Resets all archives";
constexpr const char* ConfigChanged = "Device configuration successfully changed";
constexpr const char* ClockSet = "Device clock set successfully";
constexpr const char* ListUploaded = "List uploaded";
constexpr const char* ReallyChangeConfig = "Really change device configuration";
constexpr const char* ReallyChangeModules = "Really change module configuration";
}  // namespace msg

}  // namespace tarn
