#include "ui/config/discret_page.h"

#include "ui/config/input_filters.h"
#include "ui/config/page_fields.h"
#include "ui_discret_page.h"

namespace tarn::ui {

namespace {
using C = TDeviceConfig;
using IO = TDeviceConfig::IO;

constexpr int kAlarmColumn = 1;

// Rebuilds a list with one row per caption.
void Rows(QTreeWidget* list, const char* format, bool userCheckable) {
  list->clear();
  for (int i = 0; i < 2; ++i) {
    auto* row = new QTreeWidgetItem(list, QStringList{QString::fromLatin1(format).arg(i)});
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (userCheckable) f |= Qt::ItemIsUserCheckable;
    row->setFlags(f);
    row->setCheckState(0, Qt::Unchecked);
  }
}

bool Checked(const QTreeWidgetItem* row) { return row && row->checkState(0) == Qt::Checked; }

template <std::size_t N>
void TakeCheck(const QTreeWidgetItem* row, Record<N>& r, U8 f) {
  if (row && (r.get(f) != 0) != Checked(row)) r.set(f, Checked(row) ? 1 : 0);
}
}  // namespace

TDiscretPage::TDiscretPage(QWidget* parent) : QWidget(parent), ui(new Ui::TDiscretPage) {
  ui->setupUi(this);
  ui->cbIOInterface1->addItem(QStringLiteral("Ethernet"));
  UseFloatKeys(ui->edPowerVoltage1, sep_);
  for (QLineEdit* b : {ui->edIORemAddr1, ui->edIORemAddr2, ui->edIORemAddr3, ui->edIORemAddr4}) UseOctetKeys(b);
  for (QLineEdit* b : {ui->edIOTCPPort1, ui->edIORemPort1, ui->edIODeftime1}) UseWordKeys(b);
  UseIntKeys(ui->edIOMeasuringTime1);
  Rows(ui->lsAnalogInputList1, "AIN%1", true);
  Rows(ui->lsInputs1, "DIN%1", false);
  Rows(ui->LsOutputs1, "OUT%1", true);
}

TDiscretPage::~TDiscretPage() { delete ui; }

void TDiscretPage::setDecimalSeparator(char32_t sep) {
  sep_ = sep;
  SetFloatKeysSeparator(ui->edPowerVoltage1, sep);
}

QTreeWidget* TDiscretPage::analogInputs() const { return ui->lsAnalogInputList1; }
QTreeWidget* TDiscretPage::logicInputs() const { return ui->lsInputs1; }
QTreeWidget* TDiscretPage::outputs() const { return ui->LsOutputs1; }

void TDiscretPage::load(const TFullDeviceConfig& full) {
  const TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  ui->edPowerVoltage1->setText(DecimalText(cfg.get(C::Voltage), sep_));

  Rows(ui->lsAnalogInputList1, "AIN%1", true);
  for (int i = 0; i < 2; ++i) {
    QTreeWidgetItem* row = ui->lsAnalogInputList1->topLevelItem(i);
    row->setCheckState(0, cfg.get(Nested(C::AIN_array[i], t_AIN::Alarm)) ? Qt::Checked : Qt::Unchecked);
    row->setText(kAlarmColumn, DecimalText(cfg.get(Nested(C::AIN_array[i], t_AIN::Range)), sep_));
  }
  Rows(ui->lsInputs1, "DIN%1", false);
  Rows(ui->LsOutputs1, "OUT%1", true);
  for (int i = 0; i < 2; ++i)
    ui->LsOutputs1->topLevelItem(i)->setCheckState(0, cfg.get(C::OUT_array[i]) ? Qt::Checked : Qt::Unchecked);

  // The first six bytes of the IO block fill these two boxes in either reading.
  ShowNumber(ui->edIOTCPPort1, cfg, IO::IOTCPPort);
  ShowNumber(ui->edIOMeasuringTime1, cfg, IO::IOMeasuringTime);
  if (!IoBlockHoldsLocation(cfg)) {
    ShowFlag(ui->cbIORemCon1, cfg, IO::IORemCon);
    ShowOctets({ui->edIORemAddr1, ui->edIORemAddr2, ui->edIORemAddr3, ui->edIORemAddr4}, cfg, IO::IORemAddr);
    ShowNumber(ui->edIORemPort1, cfg, IO::IORemPort);
    ShowNumber(ui->edIODeftime1, cfg, IO::IODeftime);
    ShowFlag(ui->cbIOAlmCon1, cfg, IO::IOAlmCon);
    ui->cbIOInterface1->setCurrentIndex(0);
  }
}

void TDiscretPage::store(TDeviceConfig& cfg) const {
  TakeDecimal(ui->edPowerVoltage1->text(), cfg, C::Voltage, sep_);
  for (int i = 0; i < 2; ++i) {
    const QTreeWidgetItem* row = ui->lsAnalogInputList1->topLevelItem(i);
    if (!row) continue;
    TakeCheck(row, cfg, Nested(C::AIN_array[i], t_AIN::Alarm));
    TakeDecimal(row->text(kAlarmColumn), cfg, Nested(C::AIN_array[i], t_AIN::Range), sep_);
  }
  for (int i = 0; i < 2; ++i) TakeCheck(ui->LsOutputs1->topLevelItem(i), cfg, C::OUT_array[i]);

  // A block holding the device's location is the device's: the server boxes
  // do not show it, so they are not written over it.
  if (IoBlockHoldsLocation(cfg)) return;
  TakeNumber(ui->edIOTCPPort1, cfg, IO::IOTCPPort);
  TakeNumber(ui->edIOMeasuringTime1, cfg, IO::IOMeasuringTime);
  TakeFlag(ui->cbIORemCon1, cfg, IO::IORemCon);
  TakeOctets({ui->edIORemAddr1, ui->edIORemAddr2, ui->edIORemAddr3, ui->edIORemAddr4}, cfg, IO::IORemAddr);
  TakeNumber(ui->edIORemPort1, cfg, IO::IORemPort);
  TakeNumber(ui->edIODeftime1, cfg, IO::IODeftime);
  TakeFlag(ui->cbIOAlmCon1, cfg, IO::IOAlmCon);
}

}  // namespace tarn::ui
