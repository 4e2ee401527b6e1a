/*
 * The setters emit their signal only on a real change, and deferred messages go to the
 * DeferredMessages object set earlier, if any.
 */
#include "ui/base/device_context.h"

#include "ui/base/deferred_messages.h"

namespace tarn::ui {

void DeviceContext::bind(BoundSession* session) {
  // Rebinding the same pointer still counts as a change when its old QObject has gone, so bound is
  // emitted again.
  const bool changed = session_ != session || sessionObject_.isNull() != (session == nullptr);
  session_ = session;
  sessionObject_ = session ? session->sessionObject() : nullptr;
  if (changed) emit bound();
}

void DeviceContext::setDeviceRecord(TFullDeviceConfig* record) {
  if (ppDeviceConfiguration_ == record) return;
  ppDeviceConfiguration_ = record;
  emit recordsChanged();
}

void DeviceContext::setModuleRecord(TFullModuleConfig* record) {
  if (ppFullModuleConfig_ == record) return;
  ppFullModuleConfig_ = record;
  emit recordsChanged();
}

void DeviceContext::ShowDeferredMessage(const QString& text, MessageKind kind) {
  messageText_ = text;
  if (deferred_) deferred_->post(text, kind);
}

}  // namespace tarn::ui
