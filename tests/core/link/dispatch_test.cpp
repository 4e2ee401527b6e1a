/*
 * Checks the table that says what each received command code leads to, separately for the USB and
 * TCP links. For each code, the steps are rendered into one text per link so that a whole row
 * compares as a single string. An empty text means the table does nothing for that code on that
 * link.
 */
#include "core/link/dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "core/link/commands.h"

using namespace tarn;

namespace {
// A column as text, "msg:Bad CRC|close|hide|run:caX|handle:3".
std::string column(uint16_t code, LinkColumn c) {
  std::string out;
  // Steps are joined in the order DispatchSteps returns them, so their order is part of what is
  // compared.
  for (const DispatchStep& s : DispatchSteps(code, c)) {
    if (!out.empty()) out += "|";
    switch (s.kind) {
      case StepKind::Message: out += std::string("msg:") + s.text; break;
      case StepKind::CloseLater: out += "close"; break;
      case StepKind::HideCopyProgress: out += "hide"; break;
      case StepKind::RunAction: out += std::string("run:") + s.text; break;
      // A handler is shown as the integer value of its enum; the h helper renders expected
      // handlers the same way, so both sides match.
      case StepKind::Handle: out += "handle:" + std::to_string(static_cast<int>(s.handler)); break;
    }
  }
  return out;
}
// Builds the expected text for a single handler step.
std::string h(ReplyHandler x) { return "handle:" + std::to_string(static_cast<int>(x)); }
}  // namespace

TEST(Dispatch, ColumnsDifferWhereTheLinksDo) {
  struct Row {
    uint16_t code;
    std::string usb, tcp;
  };
  const std::vector<Row> rows = {
      {cmdUnknownCommand, "hide", "msg:Unknown command"},
      {cmdBadCrc, "hide|msg:Bad CRC", "msg:Bad CRC"},
      {cmdWriteFileError, "msg:Error write file", "msg:Error write file"},
      {cmdRestartDeviceReply, "msg:Device restarts", "msg:Device restarts|close"},
      {cmdFirmwareSizeReply, "run:caRestartDevice1|msg:Device updating, pease wait some time", "run:caRestartDevice1|close"},
      {cmdStartUploaderReply, h(ReplyHandler::UploaderStarted), "close"},
      {cmdWriteConfigReply, "msg:Device configuration successfully changed",
       "msg:Device configuration successfully changed|close"},
      {cmdFlashUploadDoneReply, "run:caStartUploader1|msg:Device updating, pease wait some time",
       "run:caStartUploader1|msg:Device updating, pease wait some time|close"},
      {cmdResetArchivesReply, h(ReplyHandler::ArchivesReset), "msg:Resets all archives"},
      // Taken by the transfer engines that ask for them, never by the table.
      {cmdReadConfig, "", ""},
      {cmdReadModuleConfig, "", ""},
      {cmdGetClockReply, "", ""},
      {cmdArchivePacketReply, "", ""},
      {cmdGetRegistration, h(ReplyHandler::Registration), ""},
      {cmdGpsLocate, "run:caGetGPSlocation", "run:caGetGPSlocation"},
      {cmdWaveListDoneReply, "hide|msg:List uploaded", ""},
      {0x2006, "", ""},
      {0x200D, "", ""},
      // Replies with recognition side effects only, and codes nobody answers.
      {cmdSetIO, "", ""},
      {cmdReinitSensorsReply, "", ""},
      {cmdWriteModuleConfig, "", ""},
      {0x1234, "", ""},
  };
  // The hex flag makes the failing code readable in the message, since the raw numbers 0x2006,
  // 0x200D and 0x1234 have no name in the row.
  for (const Row& r : rows) {
    EXPECT_EQ(column(r.code, LinkColumn::Usb), r.usb) << std::hex << r.code;
    EXPECT_EQ(column(r.code, LinkColumn::Tcp), r.tcp) << std::hex << r.code;
  }
}
