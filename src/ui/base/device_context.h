#pragma once
// The device the window works on: the bound session (typed, through
// BoundSession), the records on the pages and where they come from, the
// transport flags and firmware revision the actions depend on, the window
// settings the links read, and the deferred messages. Owned by the main
// window; the subsystems (ui/config, ui/modules, ui/firmware, ui/fleet,
// ui/link) act on it instead of on the window.
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/config/device_config.h"
#include "core/config/live_records.h"
#include "core/modules/module_config.h"
#include "ui/base/bound_session.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

class DeferredMessages;

class DeviceContext : public QObject {
  Q_OBJECT
 public:
  explicit DeviceContext(QObject* parent = nullptr) : QObject(parent) {}

  // --- The bound session -----------------------------------------------------
  // The session holding the device actions (null: nothing bound, or it went).
  BoundSession* session() const { return sessionObject_ ? session_ : nullptr; }
  QObject* sessionObject() const { return sessionObject_.data(); }
  // Another session (or none) holds the device actions now.
  void bind(BoundSession* session);

  // --- The bound records -----------------------------------------------------
  // Configuration on the pages: the USB copy, the bound TCP link's, or the
  // file's; null until a configuration has been read or opened.
  TFullDeviceConfig* ppDeviceConfiguration() const { return ppDeviceConfiguration_; }
  void setDeviceRecord(TFullDeviceConfig* record);
  // Module configuration of the bound link or the file (null when none).
  TFullModuleConfig* ppFullModuleConfig() const { return ppFullModuleConfig_; }
  void setModuleRecord(TFullModuleConfig* record);
  // The records read over USB (the TCP links keep their own).
  TFullDeviceConfig& DeviceConfiguration() { return usbDeviceRecord_; }
  TFullModuleConfig& ModuleConfig() { return usbModuleRecord_; }
  // The records of a configuration file opened without a device.
  TFullDeviceConfig& FileDeviceConfiguration() { return fileDevice_; }
  TFullModuleConfig& FileModuleConfig() { return fileModules_; }
  // The sensor rename waiting to be sent.
  TOneWireSeletedSensor& SensorData() { return sensorData_; }

  // --- Transport and device ----------------------------------------------------
  bool USBdevice() const { return usbDevice_; }
  void setUSBdevice(bool on) { usbDevice_ = on; }
  bool EthrDevice() const { return ethrDevice_; }
  void setEthrDevice(bool on) { ethrDevice_ = on; }
  bool UploadingFile() const { return uploadingFile_; }
  void setUploadingFile(bool on) { uploadingFile_ = on; }
  int FirmwareVersionUp46() const { return firmwareVersionUp46_; }
  void setFirmwareVersionUp46(int revision) { firmwareVersionUp46_ = revision; }
  // New-firmware notice: 0 disarmed, 1 armed by the USB link, 2 by a TCP link.
  int NewFirmwareNotice() const { return newFirmwareNotice_; }
  void setNewFirmwareNotice(int notice) { newFirmwareNotice_ = notice; }
  int NoticeDeviceType() const { return noticeDeviceType_; }
  void setNoticeDeviceType(int type) { noticeDeviceType_ = type; }

  // --- Window settings the links and pages read ------------------------------
  int BroadcastPort() const { return broadcastPort_; }
  void setBroadcastPort(int port) { broadcastPort_ = port; }
  bool FormatInteger() const { return formatInteger_; }
  void setFormatInteger(bool on) { formatInteger_ = on; }
  // The text of the last deferred message.
  QString MessageText() const { return messageText_; }
  void setMessageText(const QString& text) { messageText_ = text; }

  // --- Messages ------------------------------------------------------------------
  // Shows text in an OK dialog once the current event has returned (one box
  // at a time, repeats counted).
  void setDeferredMessages(DeferredMessages* messages) { deferred_ = messages; }
  void ShowDeferredMessage(const QString& text, MessageKind kind = MessageKind::Information);
  // An ordinary outcome for the status bar.
  void showStatus(const QString& text) { emit statusText(text); }

  // The main window is going away: the sessions it owns stop touching it
  // (its children are destroyed after its own members).
  void closing() { emit windowClosing(); }

  // Transfers announce themselves (the shell's update pass listens).
  void transferStarting() { emit transferStarted(); }
  void transferFinished() { emit transferEnded(); }

 signals:
  void bound();
  void recordsChanged();
  void transferStarted();
  void transferEnded();
  void statusText(const QString& text);
  void windowClosing();

 private:
  BoundSession* session_ = nullptr;
  QPointer<QObject> sessionObject_;
  TFullDeviceConfig* ppDeviceConfiguration_ = nullptr;
  TFullModuleConfig* ppFullModuleConfig_ = nullptr;
  TFullDeviceConfig usbDeviceRecord_;
  TFullModuleConfig usbModuleRecord_;
  TFullDeviceConfig fileDevice_;
  TFullModuleConfig fileModules_;
  TOneWireSeletedSensor sensorData_;
  bool usbDevice_ = false;
  bool ethrDevice_ = false;
  bool uploadingFile_ = false;
  int firmwareVersionUp46_ = 0;
  int newFirmwareNotice_ = 0;
  int noticeDeviceType_ = 0;
  int broadcastPort_ = 37770;
  bool formatInteger_ = false;
  QString messageText_;
  DeferredMessages* deferred_ = nullptr;
};

}  // namespace tarn::ui
