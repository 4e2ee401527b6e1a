/*
 * Binds the SMS controls to the SMS section of whichever full configuration the current callback
 * returns, and writes each edit into that record at once through value bindings. load fills the
 * controls with loading_ set, so the signals it causes write nothing back. The ten firewall rows
 * in the grid are written only when storeFireWall is called with a configuration. Password text is
 * limited to digits, and leaving the box puts back what the record holds.
 */
#include "ui/config/sms_page.h"

#include <QHeaderView>
#include <QRegularExpressionValidator>

#include "core/config/modem_scripts.h"
#include "ui/config/modem_command_dialog.h"
#include "ui_sms_page.h"

namespace tarn::ui {

namespace {
// Offsets inside the configuration (the full record starts with it).
constexpr std::size_t smsAt(std::size_t fieldOffset) { return TDeviceConfig::ver400::SMS.off + fieldOffset; }

// Bindings carry absolute offsets into the full record: the SMS section's offset plus the field's
// own.
const TRagesObj kStatus = ComboBinding(smsAt(TSMS_Configuration::OnOff.off), 0, 1, vltByte);
const TRagesObj kPassword = EditBinding(smsAt(TSMS_Configuration::Password.off), 0, 99999999, 1, vltLongWord);
const TRagesObj kServerPhone = EditBinding(smsAt(TSMS_Configuration::ServerPhone.off), 0, 15, 1, vltText);

struct Switch {
  QCheckBox* Ui::TSmsPage::*box;
  t_ValueType kind;
};
// All seven switches bind the same Functions byte; each kind names the mask its checkbox sets or
// clears, from 0x01 up to 0x40.
const Switch kSwitches[] = {
    {&Ui::TSmsPage::cbSendPowerOff, vltByteXOR_0x01}, {&Ui::TSmsPage::cbSendPowerOn, vltByteXOR_0x02},
    {&Ui::TSmsPage::cbSendInput0, vltByteXOR_0x04},   {&Ui::TSmsPage::cbSendInput1, vltByteXOR_0x08},
    {&Ui::TSmsPage::cbSendOutput0, vltByteXOR_0x10},  {&Ui::TSmsPage::cbSendOutput1, vltByteXOR_0x20},
    {&Ui::TSmsPage::cbSendRestarted, vltByteXOR_0x40},
};
TRagesObj switchBinding(t_ValueType kind) { return CheckBinding(smsAt(TSMS_Configuration::Functions.off), kind); }
}  // namespace

TSmsPage::TSmsPage(std::function<TFullDeviceConfig*()> current, QWidget* parent)
    : QWidget(parent), ui(new Ui::TSmsPage), current_(std::move(current)) {
  ui->setupUi(this);
  ui->vleUserKeys->horizontalHeader()->setStretchLastSection(true);
  connect(ui->cbShowPassw, &QCheckBox::toggled, this,
          [this](bool on) { ui->edSMS_Password->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
  // A new status index is written at once, not when the pages are taken back.
  connect(ui->cbSMS_Status, &QComboBox::currentIndexChanged, this, [this](int i) {
    storeNow(kStatus, [i](uint8_t* p, std::size_t n) { StoreComboIndex(p, n, kStatus, i); });
  });
  // The password is a number up to 99999999 (eight digits); leaving the
  // box shows what the record holds, so it never shows a value it did not
  // store.
  ui->edSMS_Password->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,8}")), ui->edSMS_Password));
  // Each keystroke is stored; setText during load does not emit textEdited, so loading never
  // writes here.
  connect(ui->edSMS_Password, &QLineEdit::textEdited, this, [this](const QString& t) {
    storeNow(kPassword, [t](uint8_t* p, std::size_t n) { StoreEditText(p, n, kPassword, t.toStdString(), '.'); });
  });
  connect(ui->edSMS_Password, &QLineEdit::editingFinished, this, [this] { showStoredPassword(); });
  connect(ui->edSMS_ServerPhone, &QLineEdit::textEdited, this, [this](const QString& t) {
    // The typed text becomes script bytes before capture, so the stored lambda writes the
    // converted form.
    const std::string bytes = ScriptBytes(t);
    storeNow(kServerPhone, [bytes](uint8_t* p, std::size_t n) { StoreEditText(p, n, kServerPhone, bytes, '.'); });
  });
  // Each checkbox captures its own copy of its binding.
  for (const Switch& s : kSwitches) {
    const TRagesObj b = switchBinding(s.kind);
    connect(ui->*s.box, &QCheckBox::toggled, this,
            [this, b](bool on) { storeNow(b, [b, on](uint8_t* p, std::size_t n) { StoreCheck(p, n, b, on); }); });
  }
}

TSmsPage::~TSmsPage() { delete ui; }

// The binding argument is not used; nothing is written while loading or when the callback gives no
// record, and otherwise store gets the whole record and its Size.
void TSmsPage::storeNow(const TRagesObj&, const std::function<void(uint8_t*, std::size_t)>& store) {
  if (loading_) return;
  TFullDeviceConfig* full = current_ ? current_() : nullptr;
  if (!full) return;
  store(full->data(), TFullDeviceConfig::Size);
}

void TSmsPage::showStoredPassword() {
  const TFullDeviceConfig* full = current_ ? current_() : nullptr;
  if (!full) return;
  if (auto t = ShowEditText(full->data(), TFullDeviceConfig::Size, kPassword, '.')) {
    const QString stored = QString::fromStdString(*t);
    // Only text that differs is replaced, so an unchanged box keeps its cursor and undo history.
    if (ui->edSMS_Password->text() != stored) ui->edSMS_Password->setText(stored);
  }
}

void TSmsPage::load(const TFullDeviceConfig& full) {
  // setCurrentIndex and setChecked below emit their signals; with loading_ set, storeNow drops
  // those writes.
  loading_ = true;
  const uint8_t* p = full.data();
  const std::size_t n = TFullDeviceConfig::Size;
  if (auto i = ShowComboIndex(p, n, kStatus)) ui->cbSMS_Status->setCurrentIndex(*i);
  if (auto t = ShowEditText(p, n, kPassword, '.')) ui->edSMS_Password->setText(QString::fromStdString(*t));
  if (auto t = ShowEditText(p, n, kServerPhone, '.')) ui->edSMS_ServerPhone->setText(ScriptText(*t));
  for (const Switch& s : kSwitches)
    if (auto on = ShowCheck(p, n, switchBinding(s.kind))) (ui->*s.box)->setChecked(*on);
  // Unticking the box switches the password back to hidden echo if it was shown.
  ui->cbShowPassw->setChecked(false);
  ui->vleUserKeys->setColumnWidth(0, 20);
  ui->vleUserKeys->setColumnWidth(1, 200);
  const TSMS_Configuration sms = full.get(TFullDeviceConfig::Config).get(TDeviceConfig::ver400::SMS);
  const auto rows = FireWallRows(sms);
  // The grid always shows ten rows; the key column is enabled but not editable or selectable.
  for (int r = 0; r < 10; ++r) {
    auto* key = new QTableWidgetItem(QString::number(r + 1));
    key->setFlags(Qt::ItemIsEnabled);
    ui->vleUserKeys->setItem(r, 0, key);
    ui->vleUserKeys->setItem(r, 1, new QTableWidgetItem(ScriptText(rows[static_cast<std::size_t>(r)])));
  }
  loading_ = false;
}

// A row whose cell is missing is taken back as an empty string.
void TSmsPage::storeFireWall(TDeviceConfig& cfg) const {
  std::array<std::string, 10> rows;
  for (int r = 0; r < 10; ++r)
    if (QTableWidgetItem* it = ui->vleUserKeys->item(r, 1)) rows[static_cast<std::size_t>(r)] = ScriptBytes(it->text());
  // The SMS section is copied out, changed and set back, so the rest of cfg stays as it was.
  TSMS_Configuration sms = cfg.get(TDeviceConfig::ver400::SMS);
  StoreFireWallRows(sms, rows);
  cfg.set(TDeviceConfig::ver400::SMS, sms);
}

}  // namespace tarn::ui
