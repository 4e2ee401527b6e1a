/*
 * Holds the reply table behind DispatchSteps: each reply code maps to a Row with one step list per
 * link, and a lookup returns the list for the asked column. The map is built on the first call and
 * kept for the program's life, so the returned references stay valid.
 */
#include "core/link/dispatch.h"

#include <map>

#include "core/link/commands.h"

namespace tarn {

namespace {

using Steps = std::vector<DispatchStep>;
// Shorthands for table entries; only Message and RunAction steps carry text, and only Handle steps
// carry a handler.
DispatchStep Msg(const char* t) { return {StepKind::Message, t, ReplyHandler::None}; }
DispatchStep Run(const char* action) { return {StepKind::RunAction, action, ReplyHandler::None}; }
DispatchStep Handle(ReplyHandler h) { return {StepKind::Handle, nullptr, h}; }
const DispatchStep CloseLater{StepKind::CloseLater, nullptr, ReplyHandler::None};
const DispatchStep HideCopy{StepKind::HideCopyProgress, nullptr, ReplyHandler::None};

// An empty column, such as tcp for cmdGetRegistration, means that link ignores the code.
struct Row {
  Steps usb;
  Steps tcp;
};

const std::map<uint16_t, Row>& table() {
  using H = ReplyHandler;
  // A function-local static, built once on first use with thread-safe initialisation.
  static const std::map<uint16_t, Row> t = [] {
    std::map<uint16_t, Row> m{
        {cmdUnknownCommand, {{HideCopy}, {Msg(msg::UnknownCommand)}}},
        {cmdModuleTransaction, {{Handle(H::IoControl)}, {Handle(H::IoControl)}}},
        {cmdGetRegistration, {{Handle(H::Registration)}, {}}},
        {cmdGpsLocate, {{Run("caGetGPSlocation")}, {Run("caGetGPSlocation")}}},
        {cmdGetGpsLocation, {{Handle(H::Location)}, {Handle(H::Location)}}},
        {cmdRestartDeviceReply, {{Msg(msg::DeviceRestarts)}, {Msg(msg::DeviceRestarts), CloseLater}}},
        {cmdFirmwareSizeReply,
         {{Run("caRestartDevice1"), Msg(msg::DeviceUpdating)}, {Run("caRestartDevice1"), CloseLater}}},
        {cmdStartUploaderReply, {{Handle(H::UploaderStarted)}, {CloseLater}}},
        {cmdRestartModuleReply, {{Msg(msg::StartedSelectedModule)}, {Msg(msg::StartedSelectedModule)}}},
        {cmdResetArchivesReply, {{Handle(H::ArchivesReset)}, {Msg(msg::ResetsAllArchives)}}},
        {cmdWriteConfigReply, {{Msg(msg::ConfigChanged)}, {Msg(msg::ConfigChanged), CloseLater}}},
        {cmdFlashUploadDoneReply,
         {{Run("caStartUploader1"), Msg(msg::DeviceUpdating)},
          {Run("caStartUploader1"), Msg(msg::DeviceUpdating), CloseLater}}},
        {cmdSetClockReply, {{Msg(msg::ClockSet)}, {Msg(msg::ClockSet)}}},
        {cmdGetIO, {{Handle(H::InputsOutputs)}, {Handle(H::InputsOutputs)}}},
        {cmdGetExtIO, {{Handle(H::ExtBoards)}, {Handle(H::ExtBoards)}}},
        {cmdWriteFileError, {{Msg(msg::ErrorWriteFile)}, {Msg(msg::ErrorWriteFile)}}},
        {cmdWaveListDoneReply, {{HideCopy, Msg(msg::ListUploaded)}, {}}},
        {cmdBadCrc, {{HideCopy, Msg(msg::BadCrc)}, {Msg(msg::BadCrc)}}},
    };
    return m;
  }();
  return t;
}

}  // namespace

const std::vector<DispatchStep>& DispatchSteps(uint16_t code, LinkColumn column) {
  // Codes absent from the table get this shared empty list, so callers need no null check.
  static const Steps none;
  const auto& t = table();
  auto it = t.find(code);
  if (it == t.end()) return none;
  // cmdWriteConfigReply gives Message then CloseLater for Tcp but only the Message for Usb; any
  // column other than Usb reads the tcp list.
  return column == LinkColumn::Usb ? it->second.usb : it->second.tcp;
}

}  // namespace tarn
