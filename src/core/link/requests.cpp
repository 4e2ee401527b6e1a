/*
 * Decides whether a reply code answers a request code, names requests in the user's words for
 * error texts, and tracks the one request a link still waits on. RequestTracker::take checks a
 * reply against that single outstanding code with ReplyAnswers. So sent() must come before the
 * reply it expects, and a reply that does not match leaves the code waiting for a later one.
 */
#include "core/link/requests.h"

#include "core/link/commands.h"
#include "core/link/frame.h"

namespace tarn {

bool IsErrorReply(uint16_t code) { return code == cmdUnknownCommand || code == cmdWriteFileError || code == cmdBadCrc; }

bool ReplyAnswers(uint16_t reply, uint16_t request) {
  // Checked first, so an error reply settles any request, meter list requests included.
  if (IsErrorReply(reply)) return true;
  // A meter list request accepts only meter list replies (or errors); the same-or-next rule below
  // is never reached for it.
  if (isMeterListCommand(request)) return isMeterListCommand(reply);
  // request + 1 is computed in int. So for 0x0800 the replies 0x0800 and 0x0801 match, and for
  // 0xFFFF the sum 0x10000 matches no 16-bit reply.
  if (reply == request || reply == request + 1) return true;
  if (request == cmdStartUploader) return reply == cmdStartUploaderReply;
  if (request == cmdArchivePacket) return reply == cmdArchivePacketReply;
  return false;
}

std::string OperationName(uint16_t request) {
  switch (request) {
    case cmdArchivePacket: return "Read archive";
    case cmdModuleTransaction: return "Module transaction";
    case cmdGetRegistration: return "Get registration";
    case cmdQvuT4Update: return "QVU-4 T4 update";
    case cmdGpsLocate: return "GPS location";
    case cmdGetGpsLocation: return "Get GPS location";
    case cmdReadFirmwareChunk: return "Download firmware";
    case cmdRestartDevice: return "Restart device";
    case cmdFirmwareSize: return "Upload firmware";
    case cmdStartUploader: return "Start uploader";
    case cmdReadModuleConfig: return "Read module configuration";
    case cmdWriteModuleConfig: return "Write module configuration";
    case cmdRestartModule: return "Restart selected module";
    case cmdResetArchives: return "Reset archives";
    case cmdReadConfig: return "Read device configuration";
    case cmdWriteConfig: return "Upload device configuration";
    case cmdWriteFlashChunk: return "Upload firmware to flash";
    case cmdReadFlashChunk: return "Read firmware from flash";
    case cmdFlashUploadDone: return "Finish firmware upload";
    case cmdSetClock: return "Set device clock";
    case cmdRestoreDefaults: return "Restore default settings";
    case cmdSetIO: return "Set IO";
    case cmdGetIO: return "Get IO";
    case cmdSetExtIO: return "Set EXT IO";
    case cmdGetExtIO: return "Get EXT IO";
    case cmdReinitSensors: return "Reinit temperature sensors";
    case cmdRenameSensor: return "Change temperature sensor name";
    case cmdGetClock: return "Get device clock";
    case cmdWriteFirmwareChunk: return "Upload firmware";
    case cmdWriteWaveListChunk: return "Upload wave device list";
    case cmdWaveListDone: return "Upload wave device list";
    case cmdReadWaveListChunk: return "Download wave device list";
    case cmdWriteMeterList: return "Write meter list";
    case cmdReadMeterList: return "Read meter list";
    case cmdClearMeterList: return "Clear meter list";
    case cmdStoreMeterList: return "Store meter list";
    case cmdUpdateMeterList:
    case cmdUpdateMeterListDone: return "Update meter list";
    // An empty name makes ErrorReplyText return the device's text unchanged.
    default: return {};
  }
}

std::string ErrorReplyText(const std::string& text, uint16_t request) {
  const std::string op = OperationName(request);
  return op.empty() ? text : op + " failed: " + text;
}

bool RequestTracker::take(uint16_t reply, uint16_t* request) {
  // A reply that does not match returns false without touching the outstanding request, which
  // stays to be answered later.
  if (!outstanding_ || !ReplyAnswers(reply, *outstanding_)) return false;
  if (request) *request = *outstanding_;
  outstanding_.reset();
  return true;
}

}  // namespace tarn
