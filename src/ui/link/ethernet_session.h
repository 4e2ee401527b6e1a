#pragma once
// A TCP device link as the main window sees it: runs the TCP column of the
// reply table for its TEthernet, shows the link's messages, and binds the
// main window's device actions to the link once its configuration arrives.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "net/link/ethernet.h"
#include "ui/link/reply_dispatcher.h"

namespace tarn::ui {

class TfmMainForm;

class EthernetSession : public QObject {
  Q_OBJECT
 public:
  // The session does not own the link; the directory (or whoever created
  // both) does. The session goes away with the link.
  EthernetSession(TfmMainForm* main, net::TEthernet* link, QObject* parent = nullptr);
  ~EthernetSession() override;

  net::TEthernet* link() const { return link_; }
  ReplyDispatcher& dispatcher() { return dispatcher_; }

  // Whether binding may happen now (the directory window is showing, or the
  // link was opened from "Connect to address...").
  std::function<bool()> canBind = [] { return true; };

  // Takes over the main window's device actions, or lets them go. Letting go
  // is a no-op when another link holds them.
  void BindActions(bool bind);
  bool isBound() const;
  // Takes over the main window and shows the configuration and module
  // configuration last read (a connected device clicked in the directory).
  void ShowOnMainWindow();

  // The link's own deferred message: shown 1 ms later, never inside the
  // receive event.
  void ShowLinkMessage(const QString& text);
  QString MessageText;

  // Operations bound to the actions.
  void LoadNetworkDeviceSettings();
  void UpLoadNetworkDeviceSettings();
  void UploadSettingsWithoutAsk();
  void ReadModuleConfig1Execute();
  void WriteModuleConfig1Execute();
  void WriteSettingsToFile();

 signals:
  // The configuration reply was taken (the directory refreshes the entry).
  void configurationTaken();

 private:
  void takeDeviceConfig(const QByteArray& payload);
  void takeModuleConfig(const QByteArray& payload);
  void ioControl(const QByteArray& payload);
  void inputsOutputs(const QByteArray& payload);

  TfmMainForm* main_;
  QPointer<net::TEthernet> link_;
  ReplyDispatcher dispatcher_;
  QTimer messageTimer_;
};

}  // namespace tarn::ui
