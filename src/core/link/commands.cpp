/*
 * Maps a protocol command code to its enumerator name for display, using one switch with a case
 * for each Command value. A code outside the enum gives an empty view. The names are string
 * literals, so the returned views stay valid for the life of the program.
 */
#include "core/link/commands.h"

namespace tarn {

// The switch is on a plain uint16_t while the cases are Command enumerators, each converting to
// its 16-bit code: 0x0800 reaches "cmdReadConfig". A code with no case, such as 0x0003, falls out
// of the switch to the empty return.
std::string_view CommandName(uint16_t code) {
  switch (code) {
    // Code 0x0000 has a name of its own here, so an empty result always means an undefined code,
    // never code zero.
    case cmdUnknownCommand: return "cmdUnknownCommand";
    case cmdHello: return "cmdHello";
    case cmdChangeNetwork: return "cmdChangeNetwork";
    case cmdArchivePacket: return "cmdArchivePacket";
    case cmdModuleTransaction: return "cmdModuleTransaction";
    case cmdGetRegistration: return "cmdGetRegistration";
    case cmdQvuT4Update: return "cmdQvuT4Update";
    case cmdGpsLocate: return "cmdGpsLocate";
    case cmdGetGpsLocation: return "cmdGetGpsLocation";
    case cmdReadFirmwareChunk: return "cmdReadFirmwareChunk";
    case cmdReadFirmwareChunkReply: return "cmdReadFirmwareChunkReply";
    case cmdRestartDevice: return "cmdRestartDevice";
    case cmdRestartDeviceReply: return "cmdRestartDeviceReply";
    case cmdFirmwareSize: return "cmdFirmwareSize";
    case cmdFirmwareSizeReply: return "cmdFirmwareSizeReply";
    case cmdStartUploader: return "cmdStartUploader";
    // Each reply has its own case rather than being worked out from its request. Most replies are
    // the request code plus one (0x080B and 0x080C), but cmdStartUploader at 0x0506 is paired with
    // 0x0508.
    case cmdStartUploaderReply: return "cmdStartUploaderReply";
    case cmdReadModuleConfig: return "cmdReadModuleConfig";
    case cmdWriteModuleConfig: return "cmdWriteModuleConfig";
    case cmdRestartModule: return "cmdRestartModule";
    case cmdRestartModuleReply: return "cmdRestartModuleReply";
    case cmdResetArchives: return "cmdResetArchives";
    case cmdResetArchivesReply: return "cmdResetArchivesReply";
    case cmdReadConfig: return "cmdReadConfig";
    case cmdWriteConfig: return "cmdWriteConfig";
    case cmdWriteConfigReply: return "cmdWriteConfigReply";
    case cmdWriteFlashChunk: return "cmdWriteFlashChunk";
    case cmdWriteFlashChunkReply: return "cmdWriteFlashChunkReply";
    case cmdReadFlashChunk: return "cmdReadFlashChunk";
    case cmdReadFlashChunkReply: return "cmdReadFlashChunkReply";
    case cmdFlashUploadDone: return "cmdFlashUploadDone";
    case cmdFlashUploadDoneReply: return "cmdFlashUploadDoneReply";
    case cmdSetClock: return "cmdSetClock";
    case cmdSetClockReply: return "cmdSetClockReply";
    case cmdRestoreDefaults: return "cmdRestoreDefaults";
    case cmdSetIO: return "cmdSetIO";
    case cmdGetIO: return "cmdGetIO";
    case cmdSetExtIO: return "cmdSetExtIO";
    case cmdGetExtIO: return "cmdGetExtIO";
    case cmdArchivePacketReply: return "cmdArchivePacketReply";
    case cmdReinitSensors: return "cmdReinitSensors";
    case cmdReinitSensorsReply: return "cmdReinitSensorsReply";
    case cmdRenameSensor: return "cmdRenameSensor";
    case cmdRenameSensorReply: return "cmdRenameSensorReply";
    case cmdGetClock: return "cmdGetClock";
    case cmdGetClockReply: return "cmdGetClockReply";
    // This code and cmdBadCrc are the device's error replies named in the enum, so a log of a
    // failed exchange shows them by name.
    case cmdWriteFileError: return "cmdWriteFileError";
    case cmdWriteFirmwareChunk: return "cmdWriteFirmwareChunk";
    case cmdWriteFirmwareChunkReply: return "cmdWriteFirmwareChunkReply";
    case cmdWriteWaveListChunk: return "cmdWriteWaveListChunk";
    case cmdWriteWaveListChunkReply: return "cmdWriteWaveListChunkReply";
    case cmdWaveListDone: return "cmdWaveListDone";
    case cmdWaveListDoneReply: return "cmdWaveListDoneReply";
    case cmdReadWaveListChunk: return "cmdReadWaveListChunk";
    case cmdReadWaveListChunkReply: return "cmdReadWaveListChunkReply";
    case cmdWriteMeterList: return "cmdWriteMeterList";
    case cmdReadMeterList: return "cmdReadMeterList";
    case cmdClearMeterList: return "cmdClearMeterList";
    case cmdStoreMeterList: return "cmdStoreMeterList";
    case cmdStoreMeterListReply: return "cmdStoreMeterListReply";
    case cmdUpdateMeterList: return "cmdUpdateMeterList";
    case cmdUpdateMeterListDone: return "cmdUpdateMeterListDone";
    case cmdUpdateMeterListDoneReply: return "cmdUpdateMeterListDoneReply";
    case cmdBadCrc: return "cmdBadCrc";
  }
  // An empty view rather than a placeholder text: a caller can test empty() to tell an undefined
  // code, and printing the result shows nothing.
  return {};
}

}  // namespace tarn
