#pragma once
// What the subsystems of the window tier (ui/config, ui/modules,
// ui/firmware, ui/fleet, ui/link) ask of the main window: the device context,
// the actions and their binder, the update pass, the status bar and deferred
// messages, the settings pages. The main window (ui/shell) implements it, so
// the subsystems never include the shell.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/base/action_catalog.h"
#include "ui/base/user_prompt.h"

class QAction;
class QLabel;
class QTabWidget;

namespace tarn::ui {

class ActionBinder;
class DeviceContext;

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;

  // The window itself (parent of dialogs, owner of the subsystems' objects).
  virtual QWidget* shellWidget() = 0;
  virtual DeviceContext& context() const = 0;

  virtual QAction* action(ActionId id) const = 0;
  // By object name, for code that holds the name as text.
  virtual QAction* action(const QString& name) const = 0;
  virtual ActionBinder& binder() = 0;
  // Runs the update pass once the current event has returned.
  virtual void requestUpdate() = 0;

  // An ordinary outcome in the status bar.
  virtual void showStatus(const QString& text) = 0;
  // Shows text in an OK dialog once the current event has returned.
  virtual void ShowDeferredMessage(const QString& text, MessageKind kind = MessageKind::Information) = 0;

  // The settings pages and the busy lamp of the device panel.
  virtual QTabWidget* settingsPages() const = 0;
  virtual QLabel* busyLamp() const = 0;
  // Shows the busy lamp on (state > 0) or off.
  virtual void setBusyLamp(int state) = 0;
  // Hides the location group of the General page (a new read starts).
  virtual void hideLocationGroup() = 0;
};

// The main window kept by an object that may outlive it: null once it is gone.
class ShellRef {
 public:
  ShellRef() = default;
  ShellRef(ShellWindow* shell) : shell_(shell), widget_(shell ? shell->shellWidget() : nullptr) {}
  ShellWindow* get() const { return widget_ ? shell_ : nullptr; }
  ShellWindow* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  ShellWindow* shell_ = nullptr;
  QPointer<QWidget> widget_;
};

}  // namespace tarn::ui
