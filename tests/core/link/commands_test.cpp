// Every command code of the device protocol, by number. A code that moves
// breaks every device in the field, so each is written out here as the
// protocol defines it, not taken from the header.
#include "core/link/commands.h"

#include <gtest/gtest.h>

#include <set>

using namespace tarn;

// Each row pairs a named constant with its number written out literally, and with the exact
// identifier CommandName must return. A change to either the constant or the name table therefore
// fails here, with the row's name in the message.
TEST(Commands, EveryCodeHasItsProtocolNumberAndName) {
  const struct {
    uint16_t code;
    unsigned number;
    const char* name;
  } codes[] = {
      {cmdUnknownCommand, 0x0000, "cmdUnknownCommand"},
      {cmdHello, 0x0001, "cmdHello"},
      {cmdChangeNetwork, 0x0002, "cmdChangeNetwork"},
      {cmdArchivePacket, 0x0008, "cmdArchivePacket"},
      {cmdModuleTransaction, 0x0023, "cmdModuleTransaction"},
      {cmdGetRegistration, 0x0040, "cmdGetRegistration"},
      {cmdQvuT4Update, 0x0300, "cmdQvuT4Update"},
      {cmdGpsLocate, 0x0401, "cmdGpsLocate"},
      {cmdGetGpsLocation, 0x0402, "cmdGetGpsLocation"},
      {cmdReadFirmwareChunk, 0x0500, "cmdReadFirmwareChunk"},
      {cmdReadFirmwareChunkReply, 0x0501, "cmdReadFirmwareChunkReply"},
      {cmdRestartDevice, 0x0502, "cmdRestartDevice"},
      {cmdRestartDeviceReply, 0x0503, "cmdRestartDeviceReply"},
      {cmdFirmwareSize, 0x0504, "cmdFirmwareSize"},
      {cmdFirmwareSizeReply, 0x0505, "cmdFirmwareSizeReply"},
      {cmdStartUploader, 0x0506, "cmdStartUploader"},
      {cmdStartUploaderReply, 0x0508, "cmdStartUploaderReply"},
      {cmdReadModuleConfig, 0x050B, "cmdReadModuleConfig"},
      {cmdWriteModuleConfig, 0x050C, "cmdWriteModuleConfig"},
      {cmdRestartModule, 0x050D, "cmdRestartModule"},
      {cmdRestartModuleReply, 0x050E, "cmdRestartModuleReply"},
      {cmdResetArchives, 0x050F, "cmdResetArchives"},
      {cmdResetArchivesReply, 0x0510, "cmdResetArchivesReply"},
      {cmdReadConfig, 0x0800, "cmdReadConfig"},
      {cmdWriteConfig, 0x0801, "cmdWriteConfig"},
      {cmdWriteConfigReply, 0x0802, "cmdWriteConfigReply"},
      {cmdWriteFlashChunk, 0x080B, "cmdWriteFlashChunk"},
      {cmdWriteFlashChunkReply, 0x080C, "cmdWriteFlashChunkReply"},
      {cmdReadFlashChunk, 0x080D, "cmdReadFlashChunk"},
      {cmdReadFlashChunkReply, 0x080E, "cmdReadFlashChunkReply"},
      {cmdFlashUploadDone, 0x080F, "cmdFlashUploadDone"},
      {cmdFlashUploadDoneReply, 0x0810, "cmdFlashUploadDoneReply"},
      {cmdSetClock, 0x0811, "cmdSetClock"},
      {cmdSetClockReply, 0x0812, "cmdSetClockReply"},
      {cmdRestoreDefaults, 0x0813, "cmdRestoreDefaults"},
      {cmdSetIO, 0x0814, "cmdSetIO"},
      {cmdGetIO, 0x0815, "cmdGetIO"},
      {cmdSetExtIO, 0x0816, "cmdSetExtIO"},
      {cmdGetExtIO, 0x0817, "cmdGetExtIO"},
      {cmdArchivePacketReply, 0x0818, "cmdArchivePacketReply"},
      {cmdReinitSensors, 0x0819, "cmdReinitSensors"},
      {cmdReinitSensorsReply, 0x081A, "cmdReinitSensorsReply"},
      {cmdRenameSensor, 0x081B, "cmdRenameSensor"},
      {cmdRenameSensorReply, 0x081C, "cmdRenameSensorReply"},
      {cmdGetClock, 0x081E, "cmdGetClock"},
      {cmdGetClockReply, 0x081F, "cmdGetClockReply"},
      {cmdWriteFileError, 0x0900, "cmdWriteFileError"},
      {cmdWriteFirmwareChunk, 0x1009, "cmdWriteFirmwareChunk"},
      {cmdWriteFirmwareChunkReply, 0x100A, "cmdWriteFirmwareChunkReply"},
      {cmdWriteWaveListChunk, 0x2000, "cmdWriteWaveListChunk"},
      {cmdWriteWaveListChunkReply, 0x2001, "cmdWriteWaveListChunkReply"},
      {cmdWaveListDone, 0x2002, "cmdWaveListDone"},
      {cmdWaveListDoneReply, 0x2003, "cmdWaveListDoneReply"},
      {cmdReadWaveListChunk, 0x2004, "cmdReadWaveListChunk"},
      {cmdReadWaveListChunkReply, 0x2005, "cmdReadWaveListChunkReply"},
      {cmdWriteMeterList, 0x2006, "cmdWriteMeterList"},
      {cmdReadMeterList, 0x2007, "cmdReadMeterList"},
      {cmdClearMeterList, 0x2008, "cmdClearMeterList"},
      {cmdStoreMeterList, 0x2009, "cmdStoreMeterList"},
      {cmdStoreMeterListReply, 0x200A, "cmdStoreMeterListReply"},
      {cmdUpdateMeterList, 0x200B, "cmdUpdateMeterList"},
      {cmdUpdateMeterListDone, 0x200C, "cmdUpdateMeterListDone"},
      {cmdUpdateMeterListDoneReply, 0x200D, "cmdUpdateMeterListDoneReply"},
      {cmdBadCrc, 0x7F01, "cmdBadCrc"},
  };
  // Holds every number seen so far; insert reports false on a repeat. This catches two constants
  // sharing one code even when each still matches its own row.
  std::set<unsigned> seen;
  for (const auto& c : codes) {
    // Compares the constant with the literal number, so a code that moved fails and names its
    // constant.
    EXPECT_EQ(c.code, c.number) << c.name;
    // Every listed code, replies and the 0x7F01 error code included, must map back to exactly its
    // identifier.
    EXPECT_EQ(CommandName(c.code), c.name);
    // Only the listed numbers go into the set, so the two module transaction functions below take
    // no part in the repeat check.
    EXPECT_TRUE(seen.insert(c.number).second) << c.name << " repeats a code";
  }
  // Module transaction functions.
  EXPECT_EQ(kLightingFunction, 0x0096);
  // These are function numbers used inside a module transaction, not command codes. They are
  // checked by value only and are not added to the set, so matching a command code would not fail.
  EXPECT_EQ(kInputOutputFunction, 0x0097);
  // A code the protocol does not define has no name.
  for (unsigned unknown : {0x0003u, 0x0507u, 0x081Du, 0x7F00u, 0xFFFFu}) EXPECT_EQ(CommandName(uint16_t(unknown)), "") << unknown;
}
