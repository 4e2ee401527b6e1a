/*
 * Ties the shared settings of the M-Bus, MODBUS Reader, MODBUS and wave pages to the selected
 * slot's TModuleHead. Construction fills each page's lists and connects its controls. Every
 * handler takes the slot's head from host_.record(), changes one field, writes the head back with
 * setBlock and calls host_.changed(). Handlers do nothing while host_.showing() is true or no
 * record exists, so show() can fill the controls without writing back. Text boxes are parsed on
 * each edit, and text a field cannot take marks the box and leaves the head as it was.
 */
#include "ui/modules/module_common_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "core/config/input_rules.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_panel.h"
#include "core/modules/module_types.h"
#include "ui/config/input_filters.h"
#include "ui/modules/page_widgets.h"

namespace tarn::ui {

namespace {
using M = TFullModuleConfig;
using H = TModuleHead;

// Returns a copy of the slot's head; callers change the copy and store it with setBlock.
TModuleHead HeadOf(const M& cfg, int slot) { return cfg.block<TModuleHead>(static_cast<std::size_t>(slot)); }
}  // namespace

ModuleCommonSettings::ModuleCommonSettings(const std::array<ModuleCommonControls, 4>& pages, Host host, QObject* parent)
    : QObject(parent), pages_(pages), host_(std::move(host)) {
  // ofPage expects pages_ in the order M-Bus, MODBUS Reader, MODBUS, wave, so the array passed in
  // must follow that order.
  for (const ModuleCommonControls& c : pages_) setUp(c);
}

void ModuleCommonSettings::setUp(const ModuleCommonControls& c) {
  // The M-Bus, MODBUS Reader and ABB pages name interface 5 after the Kest
  // wavecard, the MODBUS and wave pages "Waveport"; only the M-Bus page
  // offers both outputs at once.
  FillQuietly(c.status, StatusNames);
  FillQuietly(c.extSwitch, c.page == 1 ? ExtSwitchNamesMBus : ExtSwitchNames);
  FillQuietly(c.interfaceType, c.page <= 2 ? InterfaceNames : InterfaceNamesWaveport);
  FillQuietly(c.baudrate, BaudRateNames);
  FillQuietly(c.parity, ParityNames);
  FillQuietly(c.arrayIndex, ArrayNames);

  // Each list writes its field of the selected slot at once.
  auto onList = [this](QComboBox* box, std::function<void(TModuleHead&, int)> put) {
    // activated fires only for user choices, so filling a list from code stores nothing. The head
    // is read again on each choice, so every change builds on the latest stored values.
    connect(box, &QComboBox::activated, this, [this, put](int index) {
      M* cfg = host_.record();
      if (!cfg || host_.showing() || index < 0) return;
      const int slot = host_.slot();
      TModuleHead h = HeadOf(*cfg, slot);
      put(h, index);
      cfg->setBlock(static_cast<std::size_t>(slot), h);
      host_.changed();
    });
  };
  onList(c.status, [](TModuleHead& h, int i) { setBits(h, H::Status, i); });           // cbModStatus1Change
  onList(c.extSwitch, [](TModuleHead& h, int i) { setBits(h, H::ExtSwitch, i); });     // cbExtSwitchClick
  onList(c.baudrate, [](TModuleHead& h, int i) { h.set(H::Baudrate, i); });            // cbModBaudrate1Change
  onList(c.parity, [](TModuleHead& h, int i) { h.set(H::Parity, i); });                // cbModParity1Change
  onList(c.arrayIndex, [](TModuleHead& h, int i) { h.set(H::ArrayIndex, i); });        // cbArrayIndex1Change
  onList(c.interfaceType, [](TModuleHead& h, int i) { h.set(H::InterfaceType, i); });  // cbModInterfaceType1Change
  if (c.page == 1) {
    // A radio line carries the radio MAC over the offset time.
    connect(c.interfaceType, &QComboBox::currentIndexChanged, this, [c](int i) {
      const bool radio = i == static_cast<int>(TMBusBlock::kRadioInterface);
      c.timeOffset->setVisible(!radio);
      c.timeOffsetLabel->setVisible(!radio);
    });
  }

  // The address may hold hexadecimal digits (types 14 and 19); whether the
  // text fits its field is judged on every edit.
  if (c.address) UseHexKeys(c.address);
  for (QLineEdit* e : {c.readingPeriod, c.timeOffset, c.timeout})
    if (e) UseDigitKeys(e);
  // Some pages have no address, offset or timeout box; each box that exists reports every user
  // edit to textEdited.
  for (QLineEdit* e : {c.address, c.readingPeriod, c.timeOffset, c.timeout})
    if (e) connect(e, &QLineEdit::textEdited, this, [this, e] { textEdited(e); });

  if (c.sendEvent)
    connect(c.sendEvent, &QCheckBox::clicked, this, [this](bool on) {  // caSendEventWhenRead1Execute
      M* cfg = host_.record();
      if (!cfg || host_.showing()) return;
      const int slot = host_.slot();
      TModuleHead h = HeadOf(*cfg, slot);
      setBits(h, H::SendEventWhenRead, on ? 1 : 0);
      cfg->setBlock(static_cast<std::size_t>(slot), h);
      host_.changed();
    });
}

// Maps a ModulePage value to its controls; pages without shared settings get null.
const ModuleCommonControls* ModuleCommonSettings::ofPage(int page) const {
  switch (static_cast<ModulePage>(page)) {
    case ModulePage::MBus: return &pages_[0];
    case ModulePage::MODBUSReader: return &pages_[1];
    case ModulePage::MODBUS: return &pages_[2];
    case ModulePage::Wave: return &pages_[3];
    default: return nullptr;
  }
}

void ModuleCommonSettings::textEdited(QLineEdit* box) {
  M* cfg = host_.record();
  if (!cfg || host_.showing()) return;
  const int slot = host_.slot();
  // The controls are chosen by the slot's type, not by the box that sent the edit, so only a box
  // among that page's controls matches a branch below.
  const ModuleCommonControls* c = ofPage(static_cast<int>(ModulePageOf(cfg->type(static_cast<std::size_t>(slot)))));
  if (!c) return;
  TModuleHead h = HeadOf(*cfg, slot);
  const std::string text = box->text().toStdString();
  bool ok = false;
  QString caption;
  if (box == c->address) {
    caption = c->page == 1 ? QStringLiteral("M-Bus address or ID") : QStringLiteral("MODBUS address");
    // Whether hex digits are read depends on the slot's type.
    if (const auto v = ParseModuleAddress(text, ModuleAddressIsHex(cfg->type(static_cast<std::size_t>(slot))))) {
      h.set(H::Address, *v);
      ok = true;
    }
  } else if (box == c->readingPeriod) {
    caption = QStringLiteral("Reading period (sec.)");
    // Reading period takes 0 to 0xFFFFFFFF, offset time and timeout 0 to 0xFFFF; e.g. "70000"
    // typed as timeout fails, the box is marked and the head keeps its old timeout.
    if (const auto v = StrictDecimal(text, 0, 0xFFFFFFFFll)) {
      h.set(H::ReadingPeriod, *v);
      ok = true;
    }
  } else if (box == c->timeOffset) {
    caption = QStringLiteral("Offset time (sec.)");
    if (const auto v = StrictDecimal(text, 0, 0xFFFF)) {
      h.set(H::TimeOffset, *v);
      ok = true;
    }
  } else if (box == c->timeout) {
    caption = QStringLiteral("Timeout (msec.)");
    if (const auto v = StrictDecimal(text, 0, 0xFFFF)) {
      h.set(H::Timeout, *v);
      ok = true;
    }
  }
  // Marking comes before the early return so that valid text also clears an earlier mark.
  host_.mark(box, !ok, caption);
  if (!ok) return;
  cfg->setBlock(static_cast<std::size_t>(slot), h);
  host_.changed();
}

void ModuleCommonSettings::show(const ModuleCommonControls& c, const TFullModuleConfig& cfg, int slot) {
  const TModuleHead h = HeadOf(cfg, slot);
  // Marks left from the previously shown slot are cleared before any value is shown.
  for (QLineEdit* e : {c.address, c.readingPeriod, c.timeOffset, c.timeout})
    if (e) host_.mark(e, false, QString());
  ShowIndexQuietly(c.extSwitch, getBits(h, H::ExtSwitch));
  ShowIndexQuietly(c.status, getBits(h, H::Status));
  ShowIndexQuietly(c.interfaceType, h.get(H::InterfaceType));
  ShowIndexQuietly(c.baudrate, h.get(H::Baudrate));
  ShowIndexQuietly(c.parity, h.get(H::Parity));
  ShowIndexQuietly(c.arrayIndex, h.get(H::ArrayIndex));
  if (c.address)
    ShowQuietly(c.address, QString::fromStdString(ModuleAddressText(h.get(H::Address), ModuleAddressIsHex(cfg.type(static_cast<std::size_t>(slot))))));
  ShowQuietly(c.readingPeriod, QString::number(h.get(H::ReadingPeriod)));
  ShowQuietly(c.timeOffset, QString::number(h.get(H::TimeOffset)));
  if (c.timeout) ShowQuietly(c.timeout, QString::number(h.get(H::Timeout)));
  if (c.sendEvent) {
    // The blocker keeps the check box's signals quiet while its state is set.
    const QSignalBlocker quiet(c.sendEvent);
    c.sendEvent->setChecked(getBits(h, H::SendEventWhenRead) != 0);
  }
  if (c.page == 1) {
    // The radio rule from setUp is applied to the stored interface, so the offset time is hidden
    // for a radio line as soon as a slot is shown.
    const bool radio = h.get(H::InterfaceType) == TMBusBlock::kRadioInterface;
    c.timeOffset->setVisible(!radio);
    c.timeOffsetLabel->setVisible(!radio);
  }
}

}  // namespace tarn::ui
