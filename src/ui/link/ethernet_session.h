#pragma once
// A TCP device link as the main window sees it: runs the TCP column of the
// reply table for its TEthernet, shows the link's messages, and binds the
// main window's device actions to the link once its configuration arrives.
#include <QPointer>
#include <QTimer>
#include <functional>

#include "net/link/ethernet.h"
#include "ui/link/link_session.h"
#include "ui/base/deferred_messages.h"

namespace tarn::ui {

class EthernetSession : public LinkSession {
  Q_OBJECT
 public:
  // The session does not own the link; the directory (or whoever created
  // both) does. The session goes away with the link.
  EthernetSession(DeviceWindow* main, net::TEthernet* link, QObject* parent = nullptr);
  ~EthernetSession() override;

  net::TEthernet* link() const { return link_; }

  // Whether binding may happen now (the directory window is showing, or the
  // link was opened from "Connect to address...").
  std::function<bool()> canBind = [] { return true; };

  // Takes over the main window's device actions, or lets them go. Letting go
  // is a no-op when another link holds them.
  void BindActions(bool bind) override;
  // Takes over the main window and shows the configuration and module
  // configuration last read (a connected device clicked in the directory).
  void ShowOnMainWindow();

  // The link's own deferred message: shown 1 ms later, never inside the
  // receive event; one box at a time, repeats counted.
  void ShowLinkMessage(const QString& text, MessageKind kind = MessageKind::Information);
  QString MessageText;
  const DeferredMessages& linkMessages() const { return messages_; }
  QString deviceLabel() const override;
  void showMessage(const QString& text, MessageKind kind) override { ShowLinkMessage(text, kind); }
  // After the connection opens, how long each ask of the configuration read
  // may wait for its answer (the read is asked three times before the status
  // bar says the device does not answer).
  int ConfigAnswerTimeoutMs = net::DefaultLinkTimings().configAnswerTimeoutMs;
  // The entry was named by its address: the device's host name replaces it
  // once the configuration is read.
  bool NameFromDevice = false;
  // Reads the configuration again (a click on a device whose read failed).
  void readConfiguration();
  // Every ask of the last configuration read went unanswered.
  bool configurationReadFailed() const { return readFailed_; }

  // Operations bound to the actions.
  void LoadNetworkDeviceSettings() { LoadDeviceSettings(); }
  void UpLoadNetworkDeviceSettings() { AskAndUploadDeviceSettings(); }

 signals:
  // The configuration reply was taken (the directory refreshes the entry).
  void configurationTaken();

 protected:
  TFullDeviceConfig* deviceRecord() override { return link_ ? &link_->EthDeviceConfiguration : nullptr; }
  TFullModuleConfig* moduleRecord() override { return link_ ? &link_->ModuleConfig : nullptr; }

 private:
  std::vector<ActionHandler> tcpHandlers();
  void takeDeviceConfig(const QByteArray& payload) override;
  void takeModuleConfig(const QByteArray& payload) override;
  void configurationNotRead() override;
  // The link's own configuration read (after opening, or a click on a
  // device whose read failed), with its asks said in the status bar.
  void askConfiguration();

  QPointer<net::TEthernet> link_;
  QTimer messageTimer_;
  DeferredMessages messages_{messageTimer_};
  bool asking_ = false;  // the link's own configuration read runs
  bool readFailed_ = false;
  void status(const QString& text);
  QString where() const;
};

}  // namespace tarn::ui
