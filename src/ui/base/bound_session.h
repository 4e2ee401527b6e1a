#pragma once
// What the window tier asks of the link session that holds the device
// actions: whether it is busy, who it talks to, a request of the live status
// poll, a transfer engine to run. The sessions (ui/link) implement it; the
// pages, editors and the shell reach the bound one through DeviceContext
// without knowing its transport.
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/device_config.h"
#include "core/link/transfer.h"
#include "core/modules/meter_list.h"

namespace tarn::ui {

class BoundSession {
 public:
  virtual ~BoundSession() = default;

  // The session as a QObject (for guards that outlive a question).
  virtual QObject* sessionObject() = 0;

  // Runs a core transfer engine on the session's link; false (nothing
  // started) while another transfer runs. onEnd runs once.
  using EngineEnd = std::function<void(bool ok, const QString& reason)>;
  using EngineProgress = std::function<void(const TransferProgress&)>;
  virtual bool runEngine(std::unique_ptr<TransferEngine> engine, EngineEnd onEnd, EngineProgress onProgress = {}) = 0;
  // Ends the running transfer as failed with why (the user cancelled).
  virtual void cancelEngine(const QString& why) = 0;
  // A transfer runs, or waits for one of the link's own reads to end.
  virtual bool engineRunning() const = 0;
  // The transfer running now (null when none).
  virtual TransferEngine* engine() const = 0;
  // A request still waits for its reply (the busy lamp).
  virtual bool awaitingReply() const = 0;
  // Gives up waiting for the reply to the request sent last.
  virtual void abandonRequest() = 0;
  // Sends a request of the live status poll and the I/O page.
  virtual bool sendRequest(uint16_t command, const std::vector<uint8_t>& payload = {}) = 0;
  virtual bool isTcp() const = 0;
  // "NAME (host:port)" or "NAME (USB)".
  virtual QString deviceLabel() const = 0;
  // A configuration or module file was loaded into the session's records.
  virtual void configurationLoaded(const QString& file) = 0;
  virtual void modulesLoaded(const QString& file) = 0;
  // The meter list last read from the device over this session (the meter
  // list window edits it before it is written back).
  virtual HeldMeterList& heldMeterList() = 0;
  // A firmware transfer ended by restarting the device into its uploader:
  // what the session does after the uploader's answer (over TCP, close the
  // connection a little later).
  virtual void uploaderStarted() = 0;
  // Takes over the device actions, or lets them go.
  virtual void BindActions(bool bind) = 0;

  // Keeps the device's configuration as read just before a write or flash
  // (BackupStore in the data folder); false with why when it cannot be kept.
  static bool BackUpConfiguration(const TFullDeviceConfig& present, const QString& device, std::string& why);
};

// A session kept across a question or a transfer: null once it is gone.
class SessionGuard {
 public:
  SessionGuard() = default;
  SessionGuard(BoundSession* s) : session_(s), object_(s ? s->sessionObject() : nullptr) {}
  BoundSession* get() const { return object_ ? session_ : nullptr; }
  BoundSession* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  BoundSession* session_ = nullptr;
  QPointer<QObject> object_;
};

}  // namespace tarn::ui
