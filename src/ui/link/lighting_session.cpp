// The ABB lighting commands of a device link. The device hands the request
// to the lighting controller and answers nothing of its own, so a command
// is done once it has gone out; the status bar says so.
#include <QPointer>

#include "core/link/commands.h"
#include "core/modules/lighting.h"
#include "ui/link/link_session.h"
#include "ui/modules/module_device_pages.h"
#include "ui/modules/module_editor.h"
#include "ui/base/action_binder.h"
#include "ui/base/device_context.h"
#include "ui/base/device_window.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

std::vector<LinkSession::ActionHandler> LinkSession::lightingHandlers() {
  std::vector<ActionHandler> list;
  for (const LightingActionRow& row : kLightingActions) {
    const LightingAction a = row.action;
    list.push_back({row.name, [this, a] { SendLighting(a); }});
  }
  return list;
}

void LinkSession::SendLighting(LightingAction action) {
  if (!main_) return;
  const LightingActionRow* row = nullptr;
  for (const LightingActionRow& r : kLightingActions)
    if (r.action == action) row = &r;
  if (!row) return;
  const QString caption = QString::fromUtf8(row->caption);
  auto notSent = [&](const QString& why) {
    Prompt().message(QStringLiteral("\"%1\" was not sent: %2").arg(caption, why), MessageKind::Warning);
  };
  // The request names the device by the ID of its configuration.
  if (!configurationHeld() || !deviceRecord()) {
    notSent(QStringLiteral("the device configuration of %1 has not been read, so its device ID is not known. "
                           "Load the device settings first.")
                .arg(deviceLabel()));
    return;
  }
  LightingFields fields;
  if (TModuleEditor* editor = main_->moduleEditor()) {
    fields.level = editor->devicePages()->levelText().trimmed().toStdString();
    fields.lampId = editor->devicePages()->lampIdText().trimmed().toStdString();
  }
  std::string why;
  const auto request = BuildLightingRequest(action, static_cast<uint32_t>(heldDeviceId()), fields, why);
  if (!request) {
    notSent(QString::fromStdString(why));
    return;
  }
  if (refuseWhileBusy()) return;
  QPointer<LinkSession> self(this);
  if (row->asksFirst && !Prompt().ask(withDevice((std::string("Really send \"") + row->caption + "\"?").c_str())))
    return;
  // The link may have gone away while the question was open.
  if (!self || !main_ || !deviceRecord() || !isBound()) return;
  if (!sendCommand(cmdModuleTransaction, request->data(), request->size())) {
    notSent(QStringLiteral("%1 could not take the request.").arg(deviceLabel()));
    return;
  }
  main_->showStatus(QStringLiteral("%1: \"%2\" sent").arg(deviceLabel(), caption));
}

}  // namespace tarn::ui
