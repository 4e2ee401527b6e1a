/*
 * Moves the Modem page's settings between a device configuration and its widgets, and hands the
 * script lists, SMS group and sub-page tabs to the editors that fill them. The constructor
 * restricts key entry in the ping address, ping period and PIN fields. load reads the
 * configuration record and the live values, shows one of the Listening and SMS tabs, and clears
 * the registration labels. store writes back every settings field except signal quality.
 */
#include "ui/config/modem_page.h"

#include "core/config/editor_rules.h"
#include "ui/config/input_filters.h"
#include "ui/config/page_fields.h"
#include "ui/config/page_rules.h"
#include "ui_modem_page.h"

namespace tarn::ui {

namespace {
using C = TDeviceConfig;
}

TModemPage::TModemPage(QWidget* parent) : QWidget(parent), ui(new Ui::TModemPage) {
  ui->setupUi(this);
  for (QLineEdit* b : {ui->edGprsPingAddr1, ui->edGprsPingAddr2, ui->edGprsPingAddr3, ui->edGprsPingAddr4})
    UseOctetKeys(b);
  UseWordKeys(ui->edGprsPingPeriod1);
  UseIntKeys(ui->edCardPin1);
}

TModemPage::~TModemPage() { delete ui; }

// The index must be 0, 1 or 2, meaning the dial, hang-up and listening list in that order. Other
// values are not checked.
QTreeWidget* TModemPage::scriptList(int index) const {
  QTreeWidget* const lists[] = {ui->lvDialList1, ui->lvHangup1, ui->lvListening1};
  return lists[index];
}
QWidget* TModemPage::smsGroup() const { return ui->gbSMSConfiguration1; }

void TModemPage::updateStates(bool editable) {
  Ui::TModemPage* m = ui;
  rules::Enable(editable,
                {m->lvDialList1, m->lvHangup1, m->lvListening1, m->lbUserName1, m->edUserName1, m->lbPassword1,
                 m->edPassword1, m->cbGprsPing1, m->lbGprsPingPeriod1, m->edGprsPingPeriod1, m->lbGprsPingPeriodMin1,
                 m->lbGprsPingAddr1, m->edGprsPingAddr1, m->edGprsPingAddr2, m->edGprsPingAddr3, m->edGprsPingAddr4,
                 m->cbCheckCardPin1, m->lbCardPin1, m->edCardPin1, m->cbCheckSignalQuality1, m->lbSignalQuality1,
                 m->edSignalQuality1});
}

QTabWidget* TModemPage::subPages() const { return ui->pcModemSettings1; }

// Indexes outside the tab range, such as -1 or the tab count, are ignored, and the current tab
// stays.
void TModemPage::setSubPage(int index) {
  if (index >= 0 && index < ui->pcModemSettings1->count()) ui->pcModemSettings1->setCurrentIndex(index);
}

void TModemPage::load(const TFullDeviceConfig& full) {
  const TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  const TDinamicValues live = full.get(TFullDeviceConfig::_DinVal);

  ShowText(ui->edUserName1, cfg, C::UserName);
  ShowText(ui->edPassword1, cfg, C::Pasword);
  ShowFlag(ui->cbGprsPing1, cfg, C::_GprsPing);
  ShowOctets({ui->edGprsPingAddr1, ui->edGprsPingAddr2, ui->edGprsPingAddr3, ui->edGprsPingAddr4}, cfg,
             C::_GprsPingAddr);
  ShowNumber(ui->edGprsPingPeriod1, cfg, C::_GprsPingPeiod);
  ShowFlag(ui->cbCheckCardPin1, cfg, C::_CheckCardPin);
  ShowText(ui->edCardPin1, cfg, C::_CardPin);
  ShowFlag(ui->cbCheckSignalQuality1, cfg, C::_CheckSignalQuality);
  // Signal quality comes from the live values rather than the configuration, and store never
  // writes it back.
  ShowNumber(ui->edSignalQuality1, live, TDinamicValues::_GSMSignalQuality);

  // Of "Listening" and "SMS configuration" only the one the firmware keeps
  // has a tab.
  const bool sms = HasSmsSettings(cfg.get(C::Version));
  ui->pcModemSettings1->setTabVisible(kModemSms, sms);
  ui->pcModemSettings1->setTabVisible(kModemListening, !sms);

  // Registration data is asked for anew for each configuration.
  ShowRegistrationData(nullptr);
}

void TModemPage::ShowRegistrationData(const tHelloPacket* r) {
  // With null, all four labels are emptied, so they stay blank until a registration reply is
  // shown.
  if (!r) {
    for (QLabel* l : {ui->lbIMEI1, ui->lbSIMCardID1, ui->lbPhoneNumber1, ui->lbOperator1}) l->clear();
    return;
  }
  ui->lbIMEI1->setText(Qu(GetDeviceText(*r, tHelloPacket::IMEI)));
  ui->lbSIMCardID1->setText(Qu(GetDeviceText(*r, tHelloPacket::SIMCardNo)));
  ui->lbPhoneNumber1->setText(Qu(GetDeviceText(*r, tHelloPacket::PhoneNo)));
  ui->lbOperator1->setText(Qu(GetDeviceText(*r, tHelloPacket::OperatorName)));
}

void TModemPage::store(TDeviceConfig& cfg) const {
  // User name and password each take at most kString16EditChars characters of the edit.
  TakeText(ui->edUserName1, cfg, C::UserName, kString16EditChars);
  TakeText(ui->edPassword1, cfg, C::Pasword, kString16EditChars);
  TakeFlag(ui->cbGprsPing1, cfg, C::_GprsPing);
  TakeOctets({ui->edGprsPingAddr1, ui->edGprsPingAddr2, ui->edGprsPingAddr3, ui->edGprsPingAddr4}, cfg,
             C::_GprsPingAddr);
  TakeNumber(ui->edGprsPingPeriod1, cfg, C::_GprsPingPeiod);
  TakeFlag(ui->cbCheckCardPin1, cfg, C::_CheckCardPin);
  // The PIN fills the first four bytes (NUL after the last digit); the
  // fifth byte of the field is the device's and stays.
  TakeText(ui->edCardPin1, cfg, C::_CardPin, C::_CardPin.len);
  TakeFlag(ui->cbCheckSignalQuality1, cfg, C::_CheckSignalQuality);
}

}  // namespace tarn::ui
