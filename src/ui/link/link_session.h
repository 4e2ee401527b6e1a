#pragma once
// What every device link does with the main window, whichever way its frames
// travel (TCP: EthernetSession, USB: UsbSession): it runs its column of the
// reply table, takes the configuration and module configuration replies into
// its own records and shows them, binds the main window's device actions to
// its senders and lets them go, and serves the actions both links share.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <deque>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/common/record_source.h"
#include "core/link/commands.h"
#include "core/link/transfer.h"

#include "core/config/device_config.h"
#include "core/modules/lighting.h"
#include "core/modules/meter_list.h"
#include "core/modules/module_config.h"
#include "net/link/device_link.h"
#include "net/link/transfer_runner.h"
#include "ui/link/reply_dispatcher.h"
#include "ui/base/bound_session.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

class DeviceWindow;

class LinkSession : public QObject, public BoundSession {
  Q_OBJECT
 public:
  QObject* sessionObject() override { return this; }
  ~LinkSession() override = default;

  ReplyDispatcher& dispatcher() { return dispatcher_; }
  // Whether this link holds the main window's device actions now.
  bool isBound() const;
  // Takes over the device actions, or lets them go (only the link that holds
  // them lets them go).
  void BindActions(bool bind) override = 0;

  // Actions both links serve the same way.
  void LoadDeviceSettings();           // the configuration read, location group hidden first
  void AskAndUploadDeviceSettings();   // "Really change device configuration", then the upload
  void UploadSettingsWithoutAsk();     // pages into the record, 0x0801 with its 1168 bytes
  void ReadModuleConfig1Execute();     // the module configuration read (0x050B)
  void GetClock();                     // the clock read (0x081E -> 0x081F)
  void WriteModuleConfig1Execute();    // question, module pages into the record, sealed, 0x050C
  void RestartModule1Execute();        // 0x050D with the slot selected in the module tree
  void WriteSettingsToFile();          // the bound configuration to a .devconf file
  void ResetArchives();                // "Really delete all arrays", then 0x050F
  // "Read array N": the array record by record into the archive window.
  void ReadArray(int array);

  // Meter lists of the selected slot (M-Bus types 1 and 7, firmware 46 or
  // later; src/ui/link/meter_list_session.cpp).
  void ReadMeterList();              // the list, then the meter list window
  void WriteMeterList(bool update);  // question naming device and slot, then 0x2006 / 0x200B
  void ClearMeterList();             // question, then 0x2008
  void QvuT4Update();                // 0x0300 with the T4 edit's value x 10
  // An ABB lighting command: 0x0023 with the lighting request built from
  // the held device ID and the ABB page's fields (src/ui/link/lighting_session.cpp).
  void SendLighting(LightingAction action);
  // The list last read from this link's device (and edited in the window).
  HeldMeterList meterList;
  HeldMeterList& heldMeterList() override { return meterList; }
  // The device ID this link's records name (0 while none is held).
  int32_t heldDeviceId();

  // Whether the link's records came from its device (or from a file the
  // user loaded): only such a record is ever written back to a device.
  bool configurationHeld() const { return configSource_.origin != RecordOrigin::Unknown; }
  bool modulesHeld() const { return modulesSource_.origin != RecordOrigin::Unknown; }
  const RecordSource& configurationSource() const { return configSource_; }
  const RecordSource& modulesSource() const { return modulesSource_; }
  // A configuration (module configuration) loaded from a file into this
  // link's record: it may be written to the device.
  void configurationLoaded(const QString& file) override;
  void modulesLoaded(const QString& file) override;

  // --- Transfers ----------------------------------------------------------
  // Runs a core transfer engine on this link through the link's
  // TransferRunner (net/link/transfer_runner.h): it waits for a request of
  // the link still outstanding, sends, keeps each request's deadline, asks
  // again as the engine says, and fails the transfer when the link goes
  // away; every frame of the link goes to the engine while it runs (not
  // through the reply table). onEnd runs once, inside the event that ended
  // the transfer: show messages from it only as deferred messages. False
  // (nothing started) while another transfer runs.
  bool runEngine(std::unique_ptr<TransferEngine> engine, EngineEnd onEnd, EngineProgress onProgress = {}) override;
  // A transfer runs, or waits for one of the link's own reads to end.
  bool engineRunning() const override { return engine() != nullptr; }
  // The transfer running now, or the one waiting for a read (null when none).
  TransferEngine* engine() const override;
  // Ends the running transfer as failed with why (the user cancelled).
  void cancelEngine(const QString& why) override;
  // The runner of this link's transfers (its timings may be shortened).
  net::TransferRunner& runner() { return runner_; }
  // How the device holding this link is named to the user: "NAME (host:port)"
  // or "NAME (USB)".
  QString deviceLabel() const override = 0;
  void uploaderStarted() override;
  // The link this session carries its frames on (null once it is gone).
  net::DeviceLink* deviceLink() const { return link_; }
  // A request of this link still waits for its reply (the busy lamp).
  bool awaitingReply() const override { return link_ && link_->outstandingRequest().has_value(); }
  // Gives up waiting for the reply to the request sent last (one of the
  // link's own reads that waits for it ends quietly).
  void abandonRequest() override;
  bool isTcp() const override { return dispatcher_.column() == LinkColumn::Tcp; }
  // Sends a request of the live status poll and the I/O page (the link's
  // own senders); false when it did not go out.
  bool sendRequest(uint16_t command, const std::vector<uint8_t>& payload = {}) override {
    return sendCommand(command, payload.data(), payload.size());
  }

 protected:
  using Handler = std::function<void()>;
  // One device action and what the link runs for it; an empty handler leaves
  // the action without one (disabled while this link is bound).
  using ActionHandler = std::pair<const char*, Handler>;

  LinkSession(DeviceWindow* main, LinkColumn column, ReplyDispatcher::Effects effects, QObject* parent);

  // The link's own reads (the configuration, the module configuration, the
  // clock): run through their engines on the runner like any transfer, but
  // without a status line and without holding the actions a transfer holds.
  // What is asked for while a read runs (a transfer, another read) follows
  // it in order. False (nothing started) while a transfer runs, or when the
  // same read already waits.
  bool runRead(std::unique_ptr<TransferEngine> engine, EngineEnd onEnd, int replyTimeoutMs = 0);
  // Reads the configuration; its end takes it (takeDeviceConfig) or says
  // why not (readFailed).
  bool readDeviceConfiguration(int replyTimeoutMs = 0);
  virtual void takeDeviceConfig(const QByteArray& payload) = 0;
  // The configuration read ended without a configuration.
  virtual void configurationNotRead() { readFailed(cmdReadConfig); }
  // One of the link's own reads (of request) failed: a device error reply is
  // shown as the reply table says; a read that got no answer or a short one
  // is dropped as before (the live poll and the TCP session say so in the
  // status bar).
  void readFailed(uint16_t request);
  // Carries this session's frames on link from now on: its frames come to
  // the running transfer or the reply table, its loss fails a transfer, and
  // its recognised replies drive the busy lamp and the live status poll.
  void attachLink(net::DeviceLink* link);
  // Builds the request (marking the wait state) and sends it on the link;
  // false when it did not go out.
  bool sendCommand(uint16_t command, const uint8_t* payload, std::size_t length) {
    return link_ && link_->SendCommand(command, payload, length);
  }
  bool sendCommand(uint16_t command) { return sendCommand(command, nullptr, 0); }
  Handler sender(uint16_t command) {
    return [this, command] { sendCommand(command); };
  }
  // The link's own records; null once the link is gone.
  virtual TFullDeviceConfig* deviceRecord() = 0;
  virtual TFullModuleConfig* moduleRecord() = 0;

  // The link holding the actions now (another one) lets them go.
  void letOtherLinkGo();
  // Binding: the link that holds the actions now lets them go, then every
  // listed action gets its handler (or none).
  void bindHandlers(const std::vector<ActionHandler>& list);
  // Unbinding: every listed action loses its handler.
  void unbindHandlers(const std::vector<ActionHandler>& list);

  // The I/O page, clock, sensor and extension board actions, served the
  // same way by both links.
  std::vector<ActionHandler> liveHandlers();
  // The nine lighting commands, served the same way by both links.
  std::vector<ActionHandler> lightingHandlers();

  // A frame of the link: to the running transfer, else (an answer to the
  // outstanding request) through the link's column of the reply table; an
  // unsolicited frame is dropped. What the window enables follows at once
  // (records may have changed).
  void dispatchReply(int code, const QByteArray& payload, uint16_t request);

  // Reply steps shared by both columns.
  // Copies a configuration reply into the link's record; false (nothing
  // changed) for a reply too short to be one.
  bool storeDeviceConfig(const QByteArray& payload);
  // Points the main window at the record and fills the pages.
  void showDeviceConfig();
  // Copies a module configuration reply into the link's record. When the
  // pages show a module file or module edits not yet written, the reply is
  // held and the user asked once the receive event has returned: false then
  // (nothing taken now); a Yes takes it through takeModuleConfig again.
  bool storeModuleConfig(const QByteArray& payload);
  void showModuleConfig();
  virtual void takeModuleConfig(const QByteArray& payload) = 0;
  // New-firmware check on the bound configuration: remembers its device type
  // and revision for the notice; true when the device runs firmware older
  // than the newest known.
  bool firmwareOlderThanKnown();
  void ioControl(const QByteArray& payload);
  void inputsOutputs(const QByteArray& payload);

  // The records are let go (the device went away): nothing is held.
  void forgetRecords() { configSource_ = modulesSource_ = RecordSource{}; }
  // The link went away: a running transfer fails.
  void linkLost();
  // Says so (and true) while a transfer runs on this link.
  bool refuseWhileBusy();
  // Names the device in a question ("Really change device configuration").
  QString withDevice(const char* question) const;
  // The link's own deferred message (one box at a time).
  virtual void showMessage(const QString& text, MessageKind kind) = 0;
  // An error box says which device it came from (several may be connected).
  QString namingDevice(const QString& text, MessageKind kind) const;
  // What an upload would change on the device, field by field, compared
  // with the configuration last read from it.
  QStringList pendingConfigChanges();

  DeviceWindow* main_;  // null once the main window is being destroyed
  ReplyDispatcher dispatcher_;
  RecordSource configSource_;
  RecordSource modulesSource_;
  // The configuration as last read from the device or loaded from a file:
  // what the upload question compares the pages with.
  TDeviceConfig configAsRead_;
  // The module configuration as last read from the device: what the write
  // question compares the pages with.
  TFullModuleConfig modulesAsRead_;

 private:
  QPointer<net::DeviceLink> link_;
  net::TransferRunner runner_;
  struct Queued {
    std::shared_ptr<TransferEngine> engine;
    EngineEnd end;
    EngineProgress progress;
    bool read = false;
    int replyTimeoutMs = 0;
  };
  bool startOnRunner(Queued next);
  // Starts what waits, in order, once the runner is free.
  void startQueued();
  EngineEnd engineEnd_;
  EngineProgress engineProgress_;
  bool reading_ = false;        // the runner runs one of the link's own reads
  std::deque<Queued> queued_;   // what waits for that read to end
  void askAboutHeldModules();
  // Takes a module configuration reply into the link's record.
  void takeIntoModuleRecord(const QByteArray& payload);
  QByteArray heldModules_;      // a module configuration waiting for the user's answer
  bool replaceAgreed_ = false;  // the next module configuration is taken without asking
};

}  // namespace tarn::ui
