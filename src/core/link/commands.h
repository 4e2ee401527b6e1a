#pragma once
// The device protocol's command codes. A request is answered with a frame of
// the same code or of the next one; 0x0000, 0x0900 and 0x7F01 are the
// device's own error replies.
#include <cstdint>
#include <string_view>

namespace tarn {

enum Command : uint16_t {
  cmdUnknownCommand = 0x0000,
  cmdHello = 0x0001,
  cmdChangeNetwork = 0x0002,
  cmdArchivePacket = 0x0008,
  cmdModuleTransaction = 0x0023,
  cmdGetRegistration = 0x0040,
  cmdQvuT4Update = 0x0300,
  cmdGpsLocate = 0x0401,
  cmdGetGpsLocation = 0x0402,
  cmdReadFirmwareChunk = 0x0500,
  cmdReadFirmwareChunkReply = 0x0501,
  cmdRestartDevice = 0x0502,
  cmdRestartDeviceReply = 0x0503,
  cmdFirmwareSize = 0x0504,
  cmdFirmwareSizeReply = 0x0505,
  cmdStartUploader = 0x0506,
  cmdStartUploaderReply = 0x0508,
  cmdReadModuleConfig = 0x050B,
  cmdWriteModuleConfig = 0x050C,
  cmdRestartModule = 0x050D,
  cmdRestartModuleReply = 0x050E,
  cmdResetArchives = 0x050F,
  cmdResetArchivesReply = 0x0510,
  cmdReadConfig = 0x0800,
  cmdWriteConfig = 0x0801,
  cmdWriteConfigReply = 0x0802,
  cmdWriteFlashChunk = 0x080B,
  cmdWriteFlashChunkReply = 0x080C,
  cmdReadFlashChunk = 0x080D,
  cmdReadFlashChunkReply = 0x080E,
  cmdFlashUploadDone = 0x080F,
  cmdFlashUploadDoneReply = 0x0810,
  cmdSetClock = 0x0811,
  cmdSetClockReply = 0x0812,
  cmdRestoreDefaults = 0x0813,
  cmdSetIO = 0x0814,
  cmdGetIO = 0x0815,
  cmdSetExtIO = 0x0816,
  cmdGetExtIO = 0x0817,
  cmdArchivePacketReply = 0x0818,
  cmdReinitSensors = 0x0819,
  cmdReinitSensorsReply = 0x081A,
  cmdRenameSensor = 0x081B,
  cmdRenameSensorReply = 0x081C,
  cmdGetClock = 0x081E,
  cmdGetClockReply = 0x081F,
  cmdWriteFileError = 0x0900,
  cmdWriteFirmwareChunk = 0x1009,
  cmdWriteFirmwareChunkReply = 0x100A,
  cmdWriteWaveListChunk = 0x2000,
  cmdWriteWaveListChunkReply = 0x2001,
  cmdWaveListDone = 0x2002,
  cmdWaveListDoneReply = 0x2003,
  cmdReadWaveListChunk = 0x2004,
  cmdReadWaveListChunkReply = 0x2005,
  cmdWriteMeterList = 0x2006,
  cmdReadMeterList = 0x2007,
  cmdClearMeterList = 0x2008,
  cmdStoreMeterList = 0x2009,
  cmdStoreMeterListReply = 0x200A,
  cmdUpdateMeterList = 0x200B,
  cmdUpdateMeterListDone = 0x200C,
  cmdUpdateMeterListDoneReply = 0x200D,
  cmdBadCrc = 0x7F01,
};

// Function codes carried first in a cmdModuleTransaction payload.
constexpr uint16_t kLightingFunction = 0x0096;
constexpr uint16_t kInputOutputFunction = 0x0097;

// The protocol name of a code ("cmdReadConfig"), or an empty view for a code
// the protocol does not define.
std::string_view CommandName(uint16_t code);

}  // namespace tarn
