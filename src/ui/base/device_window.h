#pragma once
// The device panel side of the main window, as the link sessions (ui/link)
// use it: binding and letting go, the configuration and module pages, the
// live status poll, the write-in-progress flags. The main window (ui/shell)
// implements it; the sessions never include the shell. The editors' types
// are only named here: a session that uses one includes its folder.
#include <QString>
#include <cstdint>

#include "core/config/device_config.h"
#include "core/config/live_records.h"
#include "core/modules/module_config.h"
#include "ui/base/shell_window.h"

class QTreeWidget;

namespace tarn::ui {

class BoundSession;
class TConfigEditor;
class TModuleEditor;
class TLiveStatus;

class DeviceWindow : public ShellWindow {
 public:
  // Binding: the session holding the device actions, the caption and the
  // device panel.
  virtual void setBoundSession(BoundSession* session) = 0;
  virtual void showBound(const QString& deviceName, const QString& where = QString()) = 0;
  virtual void releaseBinding() = 0;
  // The caption naming the bound device.
  virtual QString captionFor(const QString& deviceName) const = 0;
  virtual void prepareTcpBinding() = 0;
  virtual void setModemListButtonsEnabled(bool on) = 0;
  virtual QWidget* devicePanel() const = 0;
  virtual QTreeWidget* optionsTree() const = 0;
  // A window toggled by an action (the update pass reads it).
  virtual void registerWindow(ActionId toggle, QWidget* window) = 0;

  // The configuration pages.
  virtual TConfigEditor* configEditor() const = 0;
  virtual void GetDeviceConfig(const TFullDeviceConfig& full) = 0;
  virtual void SetDeviceConfig(TDeviceConfig& cfg) = 0;
  virtual void WriteSettingsToFile() = 0;
  virtual QString ReadSettingsFromFile() = 0;
  virtual bool pagesEdited() const = 0;
  virtual bool mayDiscardEdits() = 0;
  virtual void clearPages() = 0;
  virtual void ShowRegistrationData(const tHelloPacket& registration) = 0;

  // The module pages.
  virtual TModuleEditor* moduleEditor() const = 0;
  virtual void GetModuleConfig(const TFullModuleConfig& cfg) = 0;
  virtual bool SetModuleConfig(TFullModuleConfig& cfg) = 0;
  virtual bool moduleReplaceNeedsQuestion(const TFullModuleConfig* record) const = 0;
  virtual QString openedModConf() const = 0;

  // The live status poll and the write-in-progress flags.
  virtual TLiveStatus* liveStatus() const = 0;
  virtual void clearWriteFlags() = 0;
  virtual bool anyWriteInProgress() const = 0;
  virtual void onReplyRecognised(uint16_t code) = 0;
};

}  // namespace tarn::ui
