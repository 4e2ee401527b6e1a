// The meter list and QVU-4 T4 actions of a device link. Each runs as a core
// transfer engine on the link (one chunk in flight, every answer checked);
// the list read is held by the link, tied to its device and slot, and is the
// only list this link ever writes. A write or update first reads what the
// slot holds and keeps it as a backup.
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include "core/config/device_config.h"
#include "core/fleet/backup_store.h"
#include "core/link/frame.h"
#include "core/modules/meter_list_transfer.h"
#include "core/modules/qvu_t4.h"
#include "ui/link/link_session.h"
#include "ui/modules/meter_list_window.h"
#include "ui/modules/module_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/action_binder.h"
#include "ui/base/device_context.h"
#include "ui/base/device_window.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {
// Converts the core layer's std::string texts into the QStrings the window and prompts show.
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Returns 0 both when the record is gone and when it holds no device's configuration (origin
// Unknown), so a list read then is tagged with device 0.
int32_t LinkSession::heldDeviceId() {
  const TFullDeviceConfig* full = deviceRecord();
  if (!full || !configurationHeld()) return 0;
  return full->get(TFullDeviceConfig::Config).get(TDeviceConfig::ID);
}

namespace {

// Whether the selected slot of the shown record keeps a meter list; says why
// not otherwise.
bool SlotKeepsMeterList(DeviceWindow* main, int& slot, QString& why) {
  // This is the module record the main window points at, which may be null: with none there is no
  // slot type to check the list against.
  const TFullModuleConfig* modules = main->context().ppFullModuleConfig();
  if (!modules) {
    why = QStringLiteral("Read the module configuration first.");
    return false;
  }
  slot = main->moduleEditor()->selectedSlot();
  // MeterListUnavailable returns an empty string when the slot's module type and the firmware
  // allow a list, else the reason, which becomes why.
  const std::string no = MeterListUnavailable(modules->type(std::size_t(slot)), main->context().FirmwareVersionUp46());
  why = Q(no);
  return no.empty();
}

// The frame search keeps the wait state across meter list replies so the
// status poll stays out of the exchange; once the exchange has ended nothing
// else would clear it, and the poll would never run again.
void EndMeterListWait(net::DeviceLink* link) {
  if (!link) return;
  WaitState& wait = link->waitState();
  // Only a wait still set by a meter list command is cleared, so a wait belonging to another
  // request sent meanwhile is left alone.
  if (!isMeterListCommand(wait.LastCommand)) return;
  wait.WaitCommand = 0;
  wait.LastCommand = 0;
  // The poll restart is optional; when no restart function is set, the wait is cleared but nothing
  // restarts the poll here.
  if (wait.restartStatusPoll) wait.restartStatusPoll();
}

}  // namespace

void LinkSession::ReadMeterList() {
  if (!main_) return;
  int slot = 0;
  QString why;
  if (!SlotKeepsMeterList(main_, slot, why)) {
    Prompt().message(QStringLiteral("Read meter list: %1").arg(why), MessageKind::Warning);
    return;
  }
  // read points into the engine handed to the runner; the end callback uses it to take the slot,
  // form and list.
  auto engine = std::make_unique<MeterListReadTransfer>(uint16_t(slot));
  MeterListReadTransfer* read = engine.get();
  QPointer<LinkSession> self(this);
  // The device ID is taken when the read is asked for, so the held list names the device it was
  // asked of even if the record changes before the read ends.
  const int32_t id = heldDeviceId();
  const bool started = runEngine(std::move(engine), [this, self, read, id](bool ok, const QString& reason) {
    if (!self || !main_) return;
    // The wait is cleared before the outcome is looked at, on success and failure alike, so the
    // status poll resumes either way.
    EndMeterListWait(deviceLink());
    if (!ok) {
      // A half-read list is never shown as the device's: what was held stays.
      main_->showStatus(QStringLiteral("%1: meter list not read").arg(deviceLabel()));
      showMessage(QStringLiteral("Read meter list failed: %1").arg(reason), MessageKind::Error);
      return;
    }
    // Only a complete read replaces the held list, recording read=true, the device ID, slot and
    // form that the write's refusal check compares with later.
    meterList = HeldMeterList{true, id, read->slot(), read->form(), read->list()};
    // Slots are shown one-based: slot 0 reads as "slot 2" never, but as "slot 1".
    main_->showStatus(QStringLiteral("%1: meter list of slot %2 read (%3 form)")
                          .arg(deviceLabel())
                          .arg(read->slot() + 1)
                          .arg(QString::fromLatin1(MeterListFormName(read->form()))));
    // An open meter list window is refilled in place; only without one is a modal window opened.
    if (TfmMeterDeviceList* w = TfmMeterDeviceList::instance()) {
      w->showList(meterList, deviceLabel());
      return;
    }
    // The window opens once the receive event has returned.
    ShellRef main(main_);
    // main and self are checked again because either may be destroyed within the 10 ms; the list
    // is taken from self then, not copied now.
    QTimer::singleShot(10, main_->shellWidget(), [main, self] {
      if (!main || !self) return;
      TfmMeterDeviceList::openModal(main.get(), self->meterList, self->deviceLabel());
    });
  });
  // runEngine refuses while another transfer runs; nothing was sent then, and the held list is
  // unchanged.
  if (!started) showMessage(QStringLiteral("%1 is busy; the meter list was not read.").arg(deviceLabel()), MessageKind::Warning);
}

void LinkSession::WriteMeterList(bool update) {
  if (!main_) return;
  int slot = 0;
  QString why;
  const QString what = update ? QStringLiteral("Update meter list") : QStringLiteral("Write meter list");
  if (!SlotKeepsMeterList(main_, slot, why)) {
    Prompt().message(QStringLiteral("%1: %2").arg(what, why), MessageKind::Warning);
    return;
  }
  // An empty refusal means the held list may go to this device and slot; otherwise the text says
  // why and nothing is sent.
  const std::string refusal = MeterListWriteRefusal(meterList, heldDeviceId(), uint16_t(slot));
  if (!refusal.empty()) {
    Prompt().message(QStringLiteral("%1: %2").arg(what, Q(refusal)), MessageKind::Warning);
    return;
  }
  // The count in the question is the number of entries decoded from the held bytes in their form,
  // so the user confirms what will be written.
  const std::size_t meters = MeterEntries(meterList.list, meterList.form).size();
  const QString question = QStringLiteral("Really %1 the meter list of slot %2 (%3 meters)?")
                               .arg(update ? QStringLiteral("update") : QStringLiteral("write"))
                               .arg(slot + 1)
                               .arg(meters);
  if (!Prompt().ask(withDevice(question.toUtf8().constData()))) return;
  const auto kind = update ? MeterListWriteTransfer::Kind::Update : MeterListWriteTransfer::Kind::Write;
  // The list and ID are copied now: meterList may be edited or read again while the backup read
  // runs, and the write sends what the user confirmed.
  const HeldMeterList toWrite = meterList;
  const int32_t id = heldDeviceId();
  QPointer<LinkSession> self(this);
  // The write starts with a read of the same slot, whose result becomes the backup.
  auto readFirst = std::make_unique<MeterListReadTransfer>(uint16_t(slot));
  MeterListReadTransfer* present = readFirst.get();
  const bool started = runEngine(std::move(readFirst), [this, self, present, kind, toWrite, id, what](bool ok,
                                                                                                     const QString& reason) {
    if (!self || !main_) return;
    // notStored clears the wait and reports the failure; it serves every failure before the write
    // engine starts.
    auto notStored = [&](const QString& text) {
      EndMeterListWait(deviceLink());
      main_->showStatus(QStringLiteral("%1: meter list not stored").arg(deviceLabel()));
      showMessage(QStringLiteral("%1 failed: %2").arg(what, text), MessageKind::Error);
    };
    if (!ok) {
      notStored(QStringLiteral("the list the slot holds could not be read for the backup (%1); nothing was written.")
                    .arg(reason));
      return;
    }
    const TMBusDeviceList& before = present->list();
    // Only as many bytes as the form's list length are backed up, from the start of the read
    // record.
    const std::vector<uint8_t> bytes(before.data(), before.data() + MeterListLength(present->form()));
    std::string failed;
    // The backup is keyed by device ID and the one-based slot; a failed save leaves its reason in
    // failed and stops before anything is written.
    if (!BackupStore(App().paths.ProgramSettingsDir)
             .saveMeterList(id, int(toWrite.slot) + 1, bytes, BackupStore::Clock::now(), &failed)) {
      notStored(QStringLiteral("%1 Nothing was written.").arg(Q(failed)));
      return;
    }
    // The write is started from inside the read's end callback; if the runner does not take it,
    // notStored reports the link as busy.
    auto engine = std::make_unique<MeterListWriteTransfer>(kind, toWrite.slot, toWrite.list, toWrite.form);
    // The success text is taken before the engine is moved into the runner.
    const QString done = Q(engine->doneMessage());
    const bool writing = runEngine(std::move(engine), [this, self, what, done](bool written, const QString& why) {
      if (!self || !main_) return;
      // The wait left by the write exchange is cleared before either outcome is shown.
      EndMeterListWait(deviceLink());
      if (!written) {
        main_->showStatus(QStringLiteral("%1: meter list not stored").arg(deviceLabel()));
        showMessage(QStringLiteral("%1 failed: %2").arg(what, why), MessageKind::Error);
        return;
      }
      main_->showStatus(QStringLiteral("%1: %2 (backup kept)").arg(deviceLabel(), done));
      showMessage(done, MessageKind::Information);
    });
    if (!writing) notStored(QStringLiteral("%1 is busy; nothing was written.").arg(deviceLabel()));
  });
  if (!started) showMessage(QStringLiteral("%1 is busy; nothing was written.").arg(deviceLabel()), MessageKind::Warning);
}

void LinkSession::ClearMeterList() {
  if (!main_) return;
  int slot = 0;
  QString why;
  if (!SlotKeepsMeterList(main_, slot, why)) {
    Prompt().message(QStringLiteral("Clear meter list: %1").arg(why), MessageKind::Warning);
    return;
  }
  const QString question = QStringLiteral("Really clear the meter list of slot %1?").arg(slot + 1);
  if (!Prompt().ask(withDevice(question.toUtf8().constData()))) return;
  QPointer<LinkSession> self(this);
  // The slot is captured so the held list is emptied only if it belongs to the slot actually
  // cleared, even if the tree selection changes meanwhile.
  const auto clearedSlot = uint16_t(slot);
  const bool started = runEngine(std::make_unique<MeterListClearTransfer>(clearedSlot),
                                 [this, self, clearedSlot](bool ok, const QString& reason) {
                                   if (!self || !main_) return;
                                   EndMeterListWait(deviceLink());
                                   if (!ok) {
                                     showMessage(QStringLiteral("Clear meter list failed: %1").arg(reason),
                                                 MessageKind::Error);
                                     return;
                                   }
                                   if (meterList.read && meterList.slot == clearedSlot) {
                                     std::string unused;
                                     // The held list of the cleared slot becomes an empty list in
                                     // the same form, matching the device; if building it fails
                                     // the old list stays held.
                                     if (auto empty = BuildMeterList({}, meterList.form, unused)) meterList.list = *empty;
                                   }
                                   // An open window's grid is cleared whichever slot it shows.
                                   if (TfmMeterDeviceList* w = TfmMeterDeviceList::instance()) w->clearGrid();
                                   main_->showStatus(QStringLiteral("%1: meter list cleared").arg(deviceLabel()));
                                   showMessage(QStringLiteral("Clear meter list"), MessageKind::Information);
                                 });
  if (!started) showMessage(QStringLiteral("%1 is busy; nothing was cleared.").arg(deviceLabel()), MessageKind::Warning);
}

void LinkSession::QvuT4Update() {
  if (!main_) return;
  // The locale's decimal separator is used both to parse the edit and to format the answer, so
  // "12,5" parses in a comma locale.
  const char sep = QLocale().decimalPoint().at(0).toLatin1();
  // The text is parsed into tenths, e.g. "12.5" gives 125; the stated range 0 to 6553.5 is 0 to
  // 65535 tenths, and anything else gives none.
  const auto tenths = ParseT4Tenths(main_->moduleEditor()->t4Text().toStdString(), sep);
  if (!tenths) {
    Prompt().message(QStringLiteral("The T4 value is a number from 0 to 6553.5."), MessageKind::Warning);
    return;
  }
  auto engine = std::make_unique<QvuT4Transfer>(*tenths);
  QvuT4Transfer* t4 = engine.get();
  QPointer<LinkSession> self(this);
  const bool started = runEngine(std::move(engine), [this, self, t4, sep](bool ok, const QString& reason) {
    if (!self || !main_) return;
    if (!ok) {
      showMessage(QStringLiteral("QVU-4 T4 update failed: %1").arg(reason), MessageKind::Error);
      return;
    }
    // The edit is refilled from the device's answer, not from what was typed.
    main_->moduleEditor()->showT4Text(Q(T4Text(t4->answer(), sep)));
  });
  if (!started) showMessage(QStringLiteral("%1 is busy; T4 was not sent.").arg(deviceLabel()), MessageKind::Warning);
}

}  // namespace tarn::ui
