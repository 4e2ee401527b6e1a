/*
 * Runs firmware work from the shell window. It chooses and reads an update or image file and asks
 * the user to confirm. It then hands a FirmwareTransfer with a step plan to the bound session and
 * follows it in the progress window. current_ points to the running engine and is cleared by
 * finished, by a failed start or when the link's session object is destroyed. A compare-only run
 * that finds the images identical offers a follow-up transfer from a zero-delay timer. The object
 * is a named direct child of the shell widget, so install and of find one instance per window.
 */
#include "ui/firmware/firmware_actions.h"

#include <QAction>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>

#include "core/firmware/update_file.h"
#include "core/link/commands.h"
#include "core/fleet/backup_store.h"
#include "core/shell/ini.h"
#include "ui/firmware/bar_window.h"
#include "ui/base/bound_session.h"
#include "ui/base/device_context.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

namespace {

const char kUpdFilter[] = "Firmware update files (*.upd)";
const char kImageFilter[] = "HEX files (*.hex);;Binary files (*.bin *.tsk *.dat);;Other files (*.*)";

// Reads a remembered folder from the settings; def is used when the key has none.
QString Folder(const char* key, const QString& def) {
  return Qs(App().settings.readText(key, Us(def)));
}

}  // namespace

// Parented to the shell widget so of can find it and it goes with that widget.
FirmwareActions::FirmwareActions(ShellWindow* main) : QObject(main->shellWidget()), main_(main) {
  setObjectName(QStringLiteral("FirmwareActions"));
  if (QAction* convert = main->action(ActionId::caConvertFile1))
    connect(convert, &QAction::triggered, this, [this] { convertFile(); });
}

FirmwareActions* FirmwareActions::install(ShellWindow* main) {
  // A second install returns the instance that is already there.
  if (FirmwareActions* f = of(main)) return f;
  return new FirmwareActions(main);
}

FirmwareActions* FirmwareActions::of(ShellWindow* main) {
  return main ? main->shellWidget()->findChild<FirmwareActions*>(QStringLiteral("FirmwareActions"), Qt::FindDirectChildrenOnly) : nullptr;
}

// The image is kept for UploadFirmwareFile, which then skips its file dialog.
void FirmwareActions::setLoadedImage(std::vector<uint8_t> image, const QString& name) {
  loaded_ = Loaded{std::move(image), name};
}

bool FirmwareActions::confirmStartUploader(const QString& device) {
  return Prompt().ask(QStringLiteral("Start the uploader of %1?\nThe device restarts into it and waits for new firmware.")
                          .arg(device),
                      MessageKind::Warning);
}

// --- files ---------------------------------------------------------------------------

std::optional<FirmwareActions::Loaded> FirmwareActions::chooseUpdateFile(const QString& title) {
  FileDialogRequest req;
  req.title = title;
  req.folder = Folder("DestinationFilePath", Qs(App().paths.UpdatesDir));
  req.filter = QString::fromLatin1(kUpdFilter);
  const QString path = Prompt().openFile(req);
  if (path.isEmpty()) return std::nullopt;
  // The folder is remembered before the file is read, so a bad file still updates it.
  App().settings.writeText("DestinationFilePath", Us(QFileInfo(path).absolutePath()));
  UpdateRead r = ReadUpdateFile(Us(path));
  if (!r.ok()) {
    Prompt().message(QString::fromLatin1(kBadUpdateFile), MessageKind::Error);
    return std::nullopt;
  }
  return Loaded{std::move(*r.image), QFileInfo(path).fileName()};
}

std::optional<FirmwareActions::Loaded> FirmwareActions::chooseImageFile(const QString& title, const QString& folderKey) {
  FileDialogRequest req;
  req.title = title;
  // Image folders have no default; each folderKey remembers its own.
  req.folder = Folder(Us(folderKey).c_str(), QString());
  req.filter = QString::fromLatin1(kImageFilter);
  const QString path = Prompt().openFile(req);
  if (path.isEmpty()) return std::nullopt;
  App().settings.writeText(Us(folderKey), Us(QFileInfo(path).absolutePath()));
  // Filter 0 is the HEX filter, so the file is read as text.
  return readImage(path, req.filterIndex == 0);
}

std::optional<FirmwareActions::Loaded> FirmwareActions::readImage(const QString& path, bool asText) {
  if (!QFileInfo(path).isFile()) {
    Prompt().message(QStringLiteral("File name %1 not found.").arg(path), MessageKind::Information);
    return std::nullopt;
  }
  // The file's name says what it is; the chosen filter counts only for a
  // name that says nothing.
  const std::string file = Us(path);
  ImageRead r = ReadImageFile(file, asText ? ImageFileMode::Text : ImageFileMode::Binary);
  // Only a failed read whose content looks like a known text kind is offered again, and only on
  // the user's Yes.
  if (!r.ok() && r.looksLike) {
    // Text chosen as a binary image would be flashed as its characters.
    const QString kind = QString::fromLatin1(ImageKindName(*r.looksLike));
    if (!Prompt().ask(QStringLiteral("%1 looks like %2 text, not a binary image.\nRead it as %2?").arg(QFileInfo(path).fileName(), kind)))
      return std::nullopt;
    r = ReadImageFileAs(file, *r.looksLike);
  }
  if (!r.ok()) {
    // A name that marks an update file gets the update-file message rather than the format error.
    if (ImageKindByName(file) == ImageKind::UpdateFile)
      Prompt().message(QString::fromLatin1(kBadUpdateFile), MessageKind::Error);
    else
      Prompt().message(QStringLiteral("Unknown file format.\n%1").arg(Qs(r.error)), MessageKind::Information);
    return std::nullopt;
  }
  return Loaded{std::move(r.image->bytes), QFileInfo(path).fileName()};
}

// --- actions ---------------------------------------------------------------------------

bool FirmwareActions::confirmDirectUpload(const Loaded& image, BoundSession* link) {
  // The device restarts into its uploader and its program is replaced.
  return Prompt().ask(QStringLiteral("Upload %1 into the program memory of %2?\nThe device restarts into its uploader "
                                     "and runs the new firmware afterwards.")
                          .arg(image.name, link->deviceLabel()),
                      MessageKind::Warning);
}

void FirmwareActions::run(Action action, BoundSession* link, bool usb) {
  // Nothing runs without a shell window and a link, and only one transfer runs at a time.
  if (!main_ || !link) return;
  if (running()) {
    Prompt().message(QStringLiteral("A firmware transfer is running; wait for it to end."), MessageKind::Warning);
    return;
  }
  // The compare option is read once here and goes into the plan.
  const bool compare = main_->action(ActionId::caUploadAndCompare1)->isChecked();
  switch (action) {
    case Action::UploadFirmware:
      if (auto img = chooseUpdateFile(QStringLiteral("Upload firmware")); img && confirmDirectUpload(*img, link))
        start(link, std::move(*img), DirectUploadPlan(compare), false, usb);
      return;
    case Action::UploadHex:
      if (auto img = chooseImageFile(QStringLiteral("Upload firmware")); img && confirmDirectUpload(*img, link))
        start(link, std::move(*img), DirectUploadPlan(compare), false, usb);
      return;
    case Action::DownloadFirmware:
      // Compare runs keep their image, so an identical result can send it again.
      if (auto img = chooseImageFile(QStringLiteral("Download and compare firmware")))
        start(link, std::move(*img), CompareProgramPlan(), true, usb);
      return;
    case Action::DownloadFirmwareFromFlash:
      if (auto img = chooseImageFile(QStringLiteral("Download and compare firmware")))
        start(link, std::move(*img), CompareFlashPlan(), true, usb);
      return;
    case Action::UploadFirmwareToFlash:
      if (auto img = chooseUpdateFile(QStringLiteral("Upload firmware to flash ..."))) {
        loaded_ = std::move(*img);
        // loaded_ is set first, so this call skips its file dialog and goes straight to the erase
        // question.
        run(Action::UploadFirmwareFile, link, usb);
      }
      return;
    case Action::UploadHexToFlash:
      if (auto img = chooseImageFile(QStringLiteral("Upload firmware to flash ..."))) {
        loaded_ = std::move(*img);
        run(Action::UploadFirmwareFile, link, usb);
      }
      return;
    case Action::UploadFirmwareFile: {
      // An image set earlier, here or through setLoadedImage, is used without asking for a file.
      if (!loaded_) {
        if (auto img = chooseUpdateFile(QStringLiteral("Upload firmware to flash ...")))
          loaded_ = std::move(*img);
        else
          return;
      }
      // The data flash also holds the archive arrays.
      if (!Prompt().ask(QStringLiteral("Upload %1 to the flash of %2?\nThe device's archives will be erased.")
                            .arg(loaded_->name, link->deviceLabel()),
                        MessageKind::Warning))
        return;  // the image stays loaded for a later try
      // Once confirmed, the image leaves loaded_, so the next flash upload asks for a file again.
      Loaded img = std::move(*loaded_);
      loaded_.reset();
      // Over USB the flash is erased first; over TCP the chunks are written over it.
      start(link, std::move(img), FlashUploadPlan(usb, compare), false, usb);
      return;
    }
  }
}

void FirmwareActions::start(BoundSession* link, Loaded image, FirmwarePlan plan, bool compareAlone, bool usb) {
  // An empty image starts nothing: no engine, no window, no state change.
  if (image.bytes.empty()) return;  // no image, nothing sent
  const QString device = link->deviceLabel();
  // The engine calls this to back up the present configuration; on failure a full stop ends the
  // reason it passes back.
  auto backup = [device](const TFullDeviceConfig& present, std::string& why) {
    if (BoundSession::BackUpConfiguration(present, device, why)) return true;
    why += ".";
    return false;
  };
  // Only compare-only runs keep a copy, for the follow-up offered in finished.
  image_ = compareAlone ? image.bytes : std::vector<uint8_t>{};
  auto engine = std::make_unique<FirmwareTransfer>(std::move(image.bytes), std::move(plan), backup);
  FirmwareTransfer* raw = engine.get();
  link_ = link;
  current_ = raw;
  fileName_ = image.name;
  device_ = device;
  usb_ = usb;
  compareAlone_ = compareAlone;
  // The time-left estimate and its clock restart with each transfer.
  left_.reset();
  clock_.start();
  // The window and its cancel connection are made once and reused.
  if (!bar_) {
    bar_ = new TfmBarWindow1(main_->shellWidget());
    connect(bar_, &TfmBarWindow1::cancelled, this, [this] {
      // Cancel after the transfer has ended asks nothing of the link.
      if (link_ && current_) link_->cancelEngine(QStringLiteral("Cancelled by the user."));
    });
  }
  // The pages show a configuration the transfer may make stale.
  main_->settingsPages()->hide();
  // Total 0 shows the caption and file name only, until the first progress report.
  bar_->showProgress(QString::fromStdString(raw->stepCaption()), fileName_, 0, 0);
  // A link that goes away without ending its transfer still ends the window.
  disconnect(linkGone_);
  linkGone_ = connect(link->sessionObject(), &QObject::destroyed, this, [this, device] {
    if (!current_) return;
    // current_ is cleared first so a later finished call returns at once.
    current_ = nullptr;  // went with its link
    endWindow();
    if (main_)
      main_->ShowDeferredMessage(QStringLiteral("The connection to %1 was lost during the firmware transfer.").arg(device),
                                 MessageKind::Error);
  });
  const bool started = link->runEngine(
      std::move(engine), [this](bool ok, const QString& reason) { finished(ok, reason); }, [this](const TransferProgress&) { progress(); });
  // A session that refuses the engine leaves no transfer: the window goes and the pages come back.
  if (!started) {
    current_ = nullptr;
    endWindow();
    Prompt().message(QStringLiteral("%1 is busy; nothing was sent.").arg(device), MessageKind::Warning);
  }
  main_->requestUpdate();
}

void FirmwareActions::progress() {
  if (!current_ || !bar_) return;
  const TransferProgress p = current_->progress();
  // Time left counts over the whole transfer, while the bar shows only the current step.
  left_.update(p.bytesDone, p.bytesTotal, clock_.elapsed());
  const std::size_t total = current_->stepBytesTotal();
  // A step with no byte total shows its caption alone, without a file name.
  bar_->showProgress(QString::fromStdString(current_->stepCaption()), total ? fileName_ : QString(),
                     qint64(current_->stepBytesDone()), qint64(total), Qs(left_.text()));
}

void FirmwareActions::endWindow() {
  if (bar_) bar_->hide();
  if (main_) {
    main_->settingsPages()->show();
    main_->requestUpdate();
  }
}

void FirmwareActions::finished(bool ok, const QString& reason) {
  // current_ is cleared before anything else, so a destroyed link or a cancel afterwards finds no
  // transfer.
  FirmwareTransfer* t = current_;
  current_ = nullptr;
  if (!t || !main_) return;
  endWindow();
  // Said after the receive event that ended the transfer has returned.
  const QString what = Qs(t->title());
  if (!ok) {
    main_->showStatus(QStringLiteral("%1: %2 failed").arg(device_, what));
    main_->ShowDeferredMessage(QStringLiteral("The %1 of %2 to %3 did not complete.\n%4\n%5")
                                   .arg(what, fileName_, device_, reason, Qs(t->cancelNote())),
                               MessageKind::Error);
    return;
  }
  if (!compareAlone_) {
    main_->showStatus(QStringLiteral("%1: %2 of %3 done").arg(device_, what, fileName_));
    main_->ShowDeferredMessage(Qs(t->outcome()), MessageKind::Information);
    // The device restarts into its uploader: what the link does after the
    // uploader's answer (over TCP, close the connection a little later).
    if (!usb_ && link_ && t->plan().steps.back() == FirmwareStep::StartInstaller)
      link_->uploaderStarted();
    return;
  }
  const std::optional<uint32_t> diff = t->difference();
  // The plan's first step tells which memory was compared.
  const bool flash = t->plan().steps.front() == FirmwareStep::CompareFlash;
  const QString memory = flash ? QStringLiteral("data flash") : QStringLiteral("program memory");
  main_->showStatus(QStringLiteral("%1: %2 %3 %4").arg(device_, memory, Qs(t->outcome()), fileName_));
  // Any difference ends here with a warning; no follow-up is offered.
  if (diff) {
    main_->ShowDeferredMessage(QStringLiteral("The %1 of %2 %3 from %4.").arg(memory, device_, Qs(t->outcome()), fileName_),
                               MessageKind::Warning);
    return;
  }
  // Identical: installing (or finishing and restarting) is a step of its
  // own, taken only on the user's explicit Yes, asked once this event is over.
  SessionGuard link = link_;
  const QString question =
      flash ? QStringLiteral("The data flash of %1 is identical with %2.\nInstall this image from the flash now?")
            : QStringLiteral("The program memory of %1 is identical with %2.\nFinish the upload and restart the device now?");
  Loaded again{image_, fileName_};
  const bool usb = usb_;
  // Deferred by a zero-delay timer so the question and the new start come after the current event
  // returns.
  QTimer::singleShot(0, this, [this, link, question, again, flash, usb] {
    if (!link || running()) return;
    if (!Prompt().ask(question.arg(link->deviceLabel(), again.name), MessageKind::Warning)) return;
    // The same image is sent again as a normal transfer, compareAlone false, so its result offers
    // nothing further.
    start(link.get(), again, flash ? InstallFromFlashPlan() : FinishProgramPlan(), false, usb);
  });
}

// --- Convert file -------------------------------------------------------------------------

void FirmwareActions::convertFile() {
  // Converting is refused while a transfer runs.
  if (running()) return;
  FileDialogRequest open;
  open.title = QStringLiteral("Open firmware original file");
  open.folder = Folder("SourceFilePath", QString());
  open.filter = QString::fromLatin1(kImageFilter);
  const QString source = Prompt().openFile(open);
  if (source.isEmpty()) return;
  App().settings.writeText("SourceFilePath", Us(QFileInfo(source).absolutePath()));
  // Its own image: a transfer's or the loaded one are not touched.
  const std::optional<Loaded> img = readImage(source, open.filterIndex == 0);
  if (!img) return;  // said already; no update file of an empty image

  FileDialogRequest save;
  save.title = QStringLiteral("Save cripto file");
  save.folder = Folder("SourceDestinationFilePath", Qs(App().paths.UpdatesDir));
  // The suggested name keeps all but the last suffix: "app.v2.hex" becomes "app.v2.upd".
  save.fileName = QFileInfo(source).completeBaseName() + QStringLiteral(".upd");
  save.filter = QString::fromLatin1(kUpdFilter);
  const QString target = Prompt().saveFile(save);
  if (target.isEmpty()) return;
  std::string why;
  if (!WriteUpdateFile(Us(target), img->bytes, &why)) {
    Prompt().message(QStringLiteral("The update file was not written: %1").arg(Qs(why)), MessageKind::Error);
    return;
  }
  // The save folder is remembered only after the file was written.
  App().settings.writeText("SourceDestinationFilePath", Us(QFileInfo(target).absolutePath()));
  main_->showStatus(QStringLiteral("%1 written (%2 bytes of firmware)").arg(target).arg(img->bytes.size()));
}

}  // namespace tarn::ui
