#pragma once
// The main window's firmware actions: choosing a firmware file, the
// question before a flash, the transfer on the bound link (through its
// runEngine) with the progress window, and the outcome.
//
// One instance lives with the main window. The links bind its actions in
// their handler tables (caUploadFirmware1 ... caDownloadFirmwareFromFlash1);
// "Convert file" is the program's own. While a transfer runs the
// configuration pages are hidden; the update pass switches off the device
// actions that would disturb it, and "Convert file".
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/firmware/firmware_image.h"
#include "core/firmware/firmware_transfer.h"
#include "ui/firmware/bar_window.h"
#include "ui/base/bound_session.h"
#include "ui/base/shell_window.h"

namespace tarn::ui {



class FirmwareActions : public QObject {
  Q_OBJECT
 public:
  enum class Action {
    UploadFirmware,             // caUploadFirmware1: .upd, direct (USB)
    UploadHex,                  // caUploadHEX1: HEX or binary, direct (USB)
    DownloadFirmware,           // caDownloadFirmware1: compare the program memory (USB)
    UploadFirmwareToFlash,      // caUploadFirmwareToFlash1: .upd, then caUploadFirmwareFile1
    UploadHexToFlash,           // caUploadHEXToFlash1: HEX or binary, then caUploadFirmwareFile1
    UploadFirmwareFile,         // caUploadFirmwareFile1: the loaded image to the flash
    DownloadFirmwareFromFlash,  // caDownloadFirmwareFromFlash1: compare the data flash
  };

  // Creates the main window's instance (once, at start).
  static FirmwareActions* install(ShellWindow* main);
  static FirmwareActions* of(ShellWindow* main);

  // Runs an action on the link that has it bound.
  void run(Action action, BoundSession* link, bool usb);
  // "Start uploader" over TCP: asks, true for Yes.
  static bool confirmStartUploader(const QString& device);
  // "Convert file": a firmware file to an update file.
  void convertFile();

  // An image for caUploadFirmwareFile1 loaded by another part of the
  // program (the new-firmware notice), with its display name.
  void setLoadedImage(std::vector<uint8_t> image, const QString& name);
  bool hasLoadedImage() const { return loaded_.has_value(); }

  bool running() const { return current_ != nullptr; }
  TfmBarWindow1* progressWindow() const { return bar_; }

 private:
  explicit FirmwareActions(ShellWindow* main);

  struct Loaded {
    std::vector<uint8_t> bytes;
    QString name;
  };
  // The file dialogs; nullopt when cancelled or unreadable (said to the user).
  std::optional<Loaded> chooseUpdateFile(const QString& title);
  std::optional<Loaded> chooseImageFile(const QString& title, const QString& folderKey = QStringLiteral("SourceFilePath"));
  std::optional<Loaded> readImage(const QString& path, bool asText);
  // The question before a direct upload, naming the file and the device.
  bool confirmDirectUpload(const Loaded& image, BoundSession* link);

  void start(BoundSession* link, Loaded image, FirmwarePlan plan, bool compareAlone, bool usb);
  void finished(bool ok, const QString& reason);
  void progress();
  void endWindow();

  ShellRef main_;
  QPointer<TfmBarWindow1> bar_;
  std::optional<Loaded> loaded_;

  // The transfer running now.
  SessionGuard link_;
  QMetaObject::Connection linkGone_;  // the link's destroyed() of the transfer running now
  FirmwareTransfer* current_ = nullptr;  // owned by the link while it runs
  QString fileName_;
  QString device_;
  bool usb_ = false;
  bool compareAlone_ = false;
  std::vector<uint8_t> image_;  // the compared image, for the install after a compare alone
  QElapsedTimer clock_;
  RemainingTime left_;
};

}  // namespace tarn::ui
