#pragma once
// The main window: menus and device actions, the device panel with the
// options tree and the settings pages, the status bar, deferred messages and
// the local address watch.
#include <QHash>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <QStringList>
#include <QTimer>

#include "core/config/device_config.h"
#include "core/link/frame.h"
#include "core/modules/module_config.h"
#include "core/modules/module_panel.h"
#include "ui/base/action_binder.h"
#include "ui/base/deferred_messages.h"
#include "ui/base/device_context.h"
#include "ui/base/device_window.h"
#include "ui/base/action_catalog.h"

namespace Ui {
class TfmMainForm;
}
class QTreeWidget;
class QTreeWidgetItem;
class QTabWidget;

namespace tarn::ui {

class TConfigEditor;
class TModuleEditor;
class TfmEthernetDeviceList1;
class TfmDeviceUpdateList;
class TTestWindow1;
class TLiveStatus;

class TfmMainForm : public QMainWindow, public DeviceWindow {
  Q_OBJECT
 public:
  explicit TfmMainForm(QWidget* parent = nullptr);
  ~TfmMainForm() override;

  // Device actions and the binding convention.
  QWidget* shellWidget() override { return this; }
  ActionBinder& binder() override { return binder_; }
  QAction* action(ActionId id) const override { return actions_.value(id); }
  // By object name, for code that holds the name as text (tests, settings).
  QAction* action(const QString& name) const override { return actions_.value(name); }
  QList<QAction*> allActions() const { return actions_.values(); }

  // Binding side of the window: caption with the device name, device panel,
  // and the first status bar panel naming the device and its link
  // ("127.0.0.2:37770 (TCP)", "USB").
  void showBound(const QString& deviceName, const QString& where = QString()) override;
  void showUnbound();
  // Ordinary outcomes (connecting, connected, why not) in the status bar.
  void showStatus(const QString& text) override;

  // Shows text in an OK dialog once the current event has returned; one box
  // at a time, a repeated text counted instead of stacked.
  void ShowDeferredMessage(const QString& text, MessageKind kind = MessageKind::Information) override;
  const DeferredMessages& deferredMessages() const { return *deferred_; }

  // Brings the window to the front, restored if minimised (a second start).
  void activateFromOutside();

  // Help menu from the help-file settings.
  void refreshHelpMenu();

  QWidget* devicePanel() const override;
  QTreeWidget* optionsTree() const override;
  QTabWidget* settingsPages() const override;
  QLabel* busyLamp() const override;
  void setBusyLamp(int state) override;
  QLabel* statusPanel(int i) const { return statusPanels_.value(i); }
  QMenu* menu(const QString& objectName) const;

  // Selects the settings page of an options tree node (by its data value).
  void showPageForNode(QTreeWidgetItem* node);

  // Configuration editor: fills every page from a configuration read from
  // the device, and takes the pages back into the record to be written.
  void GetDeviceConfig(const TFullDeviceConfig& full) override;
  void SetDeviceConfig(TDeviceConfig& cfg) override;
  void SetDeviceConfig(TFullDeviceConfig& full);
  // "Write settings to file " and "Read settings from file" on the current
  // configuration; nothing while there is none.
  void WriteSettingsToFile() override;
  // The file loaded (after asking about unsaved edits); empty when none was.
  QString ReadSettingsFromFile() override;

  // Unsaved edits: the pages differ from the configuration last read or
  // loaded. The caption carries a mark while they do.
  bool pagesEdited() const override;
  // Before the pages are replaced by a user action: true when there is
  // nothing to lose or the user agrees to throw the edits away.
  bool mayDiscardEdits() override;
  TConfigEditor* configEditor() const override { return editor_; }

  // Caption helpers.
  static QString unboundCaption();
  static QString boundCaption(const QString& deviceName);
  QString captionFor(const QString& deviceName) const override { return boundCaption(deviceName); }

  // The device the window works on: the bound session, its records, the
  // transport flags and the window settings the links read.
  DeviceContext& context() const override { return *ctx_; }

  // The deferred messages' timer and the local address watch's.
  QTimer& MessageTimer1() { return messageTimer1_; }
  QTimer& IPbindTimer() { return ipBindTimer_; }

  // The last address list seen by the watch, one line per address.
  QStringList localAddressLines() const { return localLines_; }
  // Runs one tick of the address watch now (the timer does it every second).
  void checkLocalAddresses();

  // --- The bound link -----------------------------------------------------
  // The link object holding the device actions now (null: nothing bound).
  QObject* boundLink() const { return ctx_->sessionObject(); }
  void setBoundSession(BoundSession* session) override {
    const bool changed = ctx_->session() != session;
    ctx_->bind(session);
    requestUpdate();
    if (changed) emit boundLinkChanged();
  }
  // Before a TCP link binds: the modem list buttons are USB only.
  void prepareTcpBinding() override;
  // The edit buttons of the three modem command lists work only while the
  // USB link is bound.
  void setModemListButtonsEnabled(bool on) override;
  bool modemListButtonsEnabled() const { return modemListButtons_; }
  // Unbinding: device panel hidden, caption without device name, records
  // let go, new-firmware notice disarmed.
  void releaseBinding() override;

  // The module pages: shows a module configuration read from the bound
  // device (the panel, the tree, slot 0's page), and takes the pages back
  // into a record (sealed); false, with the boxes named, when a box holds
  // text its field cannot take.
  void GetModuleConfig(const TFullModuleConfig& cfg) override;
  bool SetModuleConfig(TFullModuleConfig& cfg) override;
  TModuleEditor* moduleEditor() const override { return modules_; }
  // How bytes 15-16 of a module configuration read now: as MODBUS port and
  // default module while a configuration read from a device is held, as the
  // MODBUS register offset otherwise (a file opened without a device).
  Ver102Reading moduleReading() const;
  // Whether a module configuration arriving for record should wait for the
  // user's word: the pages show a module file, or module edits not yet
  // written or saved.
  bool moduleReplaceNeedsQuestion(const TFullModuleConfig* record) const override;
  void hideLocationGroup() override;

  // --- Configuration files opened without a device ---------------------------
  // "Open configuration file...": a .devconf or .modconf shown on the pages.
  // With no device bound its records are the window's own (FileDevice-
  // Configuration, FileModuleConfig) and the caption names the file; with a
  // device bound the file is loaded into the device's records, ready to be
  // written with the usual question.
  void OpenConfigurationFile(const QString& path = QString());
  // "Save configuration file": the pages back into the file they came from.
  void SaveConfigurationFile();
  QString openedDevConf() const { return devconfPath_; }
  QString openedModConf() const override { return modconfPath_; }


  // Write-in-progress flags ("Set IO", "ChangeTemperSensorName", "Reinit
  // temperature sensors"): while one is set, input/output replies are not
  // shown, so they do not overwrite the user's pending change.
  void clearWriteFlags() override;
  bool anyWriteInProgress() const override;
  // Side effects of recognising a reply, before it is dispatched.
  void onReplyRecognised(uint16_t code) override;
  // The live status poll of the I/O page and the device clock.
  TLiveStatus* liveStatus() const override { return live_; }

  // --- The USB link -------------------------------------------------------
  // Reply 0x0040: the modem registration on the Modem page.
  void ShowRegistrationData(const tHelloPacket& registration) override;
  // Empties the settings pages (the USB device went away).
  void clearPages() override;


  // "Connect to address...": opens a TCP link to host:port without the
  // device directory.
  void connectToAddress(const QString& host, quint16 port, const QString& name);
  class EthernetSession* addressSession() const;

  // --- Windows toggled by actions ---------------------------------------------
  // A window registers under the action that toggles it (caLogWindow1,
  // caEthernetDeviceList1, ...); the update pass reads it.
  void registerWindow(ActionId toggle, QWidget* window) override { windows_.insert(toggle, window); }
  bool windowExists(ActionId toggle) const { return !windows_.value(toggle).isNull(); }
  bool windowShowing(ActionId toggle) const {
    const QPointer<QWidget> w = windows_.value(toggle);
    return w && w->isVisible();
  }
  // Whether the discovery timer runs (set by the discovery code).
  bool discoveryRunning() const { return discoveryRunning_ && discoveryRunning_(); }
  void setDiscoveryRunning(std::function<bool()> running) { discoveryRunning_ = std::move(running); }

  // Runs the update pass now. It also runs after user input, when a link
  // binds or lets go, and every 250 ms; never from a timer that feeds
  // itself, so an idle program sleeps.
  void updateActionStates();
  void requestUpdate() override;
  int updatePassCount() const { return updatePasses_; }

  // --- Self-update --------------------------------------------------------------
  // The program's self-update leaves a script to run once the program has
  // ended; while its worker checks for updates the status bar says so.
  QString PendingUpdateScript() const { return pendingUpdateScript_; }
  void setPendingUpdateScript(const QString& script) { pendingUpdateScript_ = script; }
  bool selfUpdateRunning() const { return selfUpdateRunning_ && selfUpdateRunning_(); }
  void setSelfUpdateRunning(std::function<bool()> running) { selfUpdateRunning_ = std::move(running); }
  // Ends the program for the pending update through the normal close (which
  // asks about unsaved edits and a running transfer). Tried once: a refused
  // close is not asked again by every update pass.
  void endForUpdate();

  // The Ethernet device directory (created hidden with the window; it runs
  // discovery and the directory actions).
  TfmEthernetDeviceList1* ethernetDeviceList() const { return ethernetList_; }

 signals:
  // The set of local addresses changed (and at the first tick): the
  // discovery server rebinds to every address in it.
  void localAddressesChanged(const QStringList& lines, const QString& primary);
  void modemListButtonsEnabledChanged(bool on);
  // The window is going away: the links it owns stop touching it (its
  // children are destroyed after its own members).
  void destroying();
  // Another link (or none) holds the device actions now.
  void boundLinkChanged();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createActions();
  void createMenus();
  void createStatusBar();
  void prepareOptionsTree();
  void askConnectToAddress();
  void showFileCaption();

  Ui::TfmMainForm* ui;
  TConfigEditor* editor_ = nullptr;
  TModuleEditor* modules_ = nullptr;
  TLiveStatus* live_ = nullptr;
  // The files opened with "Open configuration file..." (empty: none).
  QString devconfPath_;
  QString modconfPath_;
  // The user agreed to discard the module edits (the next module
  // configuration shown replaces them without another question).
  bool moduleDiscardAgreed_ = false;
  ActionBinder binder_;
  QHash<QString, QAction*> actions_;
  QHash<QString, QMenu*> menus_;
  QList<QLabel*> statusPanels_;
  QStringList localLines_;
  DeviceContext* ctx_ = nullptr;
  QTimer messageTimer1_;
  QTimer ipBindTimer_;
  std::function<bool()> discoveryRunning_;
  std::function<bool()> selfUpdateRunning_;
  QString pendingUpdateScript_;
  QHash<QString, QPointer<QWidget>> windows_;
  bool updatePending_ = false;
  int updatePasses_ = 0;
  QTimer updateTimer_;
  QPointer<class EthernetSession> addressSession_;
  DeferredMessages* deferred_ = nullptr;
  bool addressWatchStarted_ = false;
  TfmEthernetDeviceList1* ethernetList_ = nullptr;
  QPointer<TfmDeviceUpdateList> updateList_;
  QPointer<TTestWindow1> testWindow_;
  bool modemListButtons_ = false;
  bool endForUpdateTried_ = false;
};

// Loads the "On" or "Off" lamp into image when state differs from the state
// it shows (kept in the widget's "lampState" property).
void SetLampImage(QLabel* image, int state);

}  // namespace tarn::ui
