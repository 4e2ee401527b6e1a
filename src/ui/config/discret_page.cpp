/*
 * Fills and reads back the I/O settings page and shows live I/O values on it. load rebuilds the
 * fixed AIN, DIN and OUT rows from the record, and store writes the page back, skipping the I/O
 * server fields when the block holds a location. ShowInOut and showOutputsInputs later overwrite
 * check marks and value columns from device replies. showing_ is raised while the page itself sets
 * output check marks, so listeners can tell those from user clicks, and shownSensors_ keeps the
 * last sensor list for sensorAt.
 */
#include "ui/config/discret_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/config/live_status.h"
#include "ui/config/input_filters.h"
#include "ui/config/page_fields.h"
#include "ui/config/page_rules.h"
#include "ui_discret_page.h"

namespace tarn::ui {

namespace {
using C = TDeviceConfig;
using IO = TDeviceConfig::IO;

// Column of the analog rows holding the alarm range as decimal text; column 2 holds the live
// values.
constexpr int kAlarmColumn = 1;

// Rebuilds a list with one row per caption.
void Rows(QTreeWidget* list, const char* format, bool userCheckable) {
  // Always builds exactly two rows, numbering the format from 0, so "AIN%1" gives AIN0 and AIN1;
  // clearing first also drops a Power row added by ShowInOut.
  list->clear();
  for (int i = 0; i < 2; ++i) {
    auto* row = new QTreeWidgetItem(list, QStringList{QString::fromLatin1(format).arg(i)});
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (userCheckable) f |= Qt::ItemIsUserCheckable;
    row->setFlags(f);
    // Setting a check state is what gives a row its check box; DIN rows get one too, but without
    // ItemIsUserCheckable the user cannot toggle it.
    row->setCheckState(0, Qt::Unchecked);
  }
}

constexpr int kValuesColumn = 2;
QString Qs8(const std::string& s) { return QString::fromStdString(s); }

bool Checked(const QTreeWidgetItem* row) { return row && row->checkState(0) == Qt::Checked; }

template <std::size_t N>
void TakeCheck(const QTreeWidgetItem* row, Record<N>& r, U8 f) {
  // Writes only when the flag's truth and the check disagree, so a stored non-zero value other
  // than 1 survives while checked: stored 5 and checked stays 5, stored 5 and unchecked becomes 0,
  // stored 0 and checked becomes 1.
  if (row && (r.get(f) != 0) != Checked(row)) r.set(f, Checked(row) ? 1 : 0);
}
}  // namespace

TDiscretPage::TDiscretPage(QWidget* parent) : QWidget(parent), ui(new Ui::TDiscretPage) {
  ui->setupUi(this);
  ui->cbIOInterface1->addItem(QStringLiteral("Ethernet"));
  // The float filter starts with sep_'s default '.', which setDecimalSeparator later replaces.
  UseFloatKeys(ui->edPowerVoltage1, sep_);
  for (QLineEdit* b : {ui->edIORemAddr1, ui->edIORemAddr2, ui->edIORemAddr3, ui->edIORemAddr4}) UseOctetKeys(b);
  for (QLineEdit* b : {ui->edIOTCPPort1, ui->edIORemPort1, ui->edIODeftime1}) UseWordKeys(b);
  UseIntKeys(ui->edIOMeasuringTime1);
  Rows(ui->lsAnalogInputList1, "AIN%1", true);
  Rows(ui->lsInputs1, "DIN%1", false);
  Rows(ui->LsOutputs1, "OUT%1", true);

  // The live part: sensor list, its buttons, the output control button and
  // a line saying when the values are not current.
  sensors_ = new QTreeWidget(ui->gbTemperatureSensors1);
  sensors_->setObjectName(QStringLiteral("lvTemperatureSensors1"));
  sensors_->setRootIsDecorated(false);
  sensors_->setHeaderLabels({QStringLiteral("Nr"), QStringLiteral("Temperature"), QStringLiteral("Sensor ID"),
                             QStringLiteral("Name")});
  // The live widgets are built in code and inserted at fixed positions: the sensor list at the top
  // of lay5 with its buttons below, the I/O buttons and state label at positions 3 and 4 of lay2.
  ui->lay5->insertWidget(0, sensors_);
  auto* buttons = new QHBoxLayout;
  reinit_ = new QPushButton(QStringLiteral("Reinit temperature sensors"), ui->gbTemperatureSensors1);
  reinit_->setObjectName(QStringLiteral("btReinitTemperatureSensors1"));
  editName_ = new QPushButton(QStringLiteral("Edit sensor name"), ui->gbTemperatureSensors1);
  editName_->setObjectName(QStringLiteral("btEditTemperSensorName1"));
  buttons->addWidget(reinit_);
  buttons->addWidget(editName_);
  ui->lay5->insertLayout(1, buttons);
  auto* ioButtons = new QHBoxLayout;
  ioControl_ = new QPushButton(QStringLiteral("Set/Get Inputs/Outputs"), ui->pnDiscretLeft1);
  ioControl_->setObjectName(QStringLiteral("btSetGetInputsOutputs1"));
  extBoards_ = new QPushButton(QStringLiteral("Extended boards..."), ui->pnDiscretLeft1);
  extBoards_->setObjectName(QStringLiteral("btExtBoards1"));
  ioButtons->addWidget(ioControl_);
  ioButtons->addWidget(extBoards_);
  ioButtons->addStretch();
  ui->lay2->insertLayout(3, ioButtons);
  liveState_ = new QLabel(ui->pnDiscretLeft1);
  liveState_->setObjectName(QStringLiteral("lbLiveState1"));
  ui->lay2->insertWidget(4, liveState_);
}

TDiscretPage::~TDiscretPage() { delete ui; }

void TDiscretPage::setDecimalSeparator(char32_t sep) {
  sep_ = sep;
  // sep_ is also read by load, store and ShowInOut for their decimal texts.
  SetFloatKeysSeparator(ui->edPowerVoltage1, sep);
}

QTreeWidget* TDiscretPage::analogInputs() const { return ui->lsAnalogInputList1; }
QTreeWidget* TDiscretPage::logicInputs() const { return ui->lsInputs1; }
QTreeWidget* TDiscretPage::outputs() const { return ui->LsOutputs1; }

void TDiscretPage::updateStates(int T, bool blockHoldsLocation) {
  using namespace rules;
  Ui::TDiscretPage* io = ui;
  // The server group is hidden outright, not disabled, while the block holds the location.
  io->gbIOServer1->setVisible(!blockHoldsLocation);
  Enable(T != kGprs, {io->lbIOTCPPort1, io->edIOTCPPort1, io->cbIORemCon1});
  // The remote settings need both the remote-connection box ticked and a connection type other
  // than kGprs; the line above already disables the tick box itself for kGprs.
  Enable(Ticked(io->cbIORemCon1) && T != kGprs,
         {io->lbIORemAddr1, io->edIORemAddr1, io->edIORemAddr2, io->edIORemAddr3, io->edIORemAddr4, io->lbIORemPort1,
          io->edIORemPort1, io->lbIODeftime1, io->edIODeftime1, io->lbIODeftimeMin1, io->cbIOAlmCon1});
}

void TDiscretPage::load(const TFullDeviceConfig& full) {
  const TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  ui->edPowerVoltage1->setText(DecimalText(cfg.get(C::Voltage), sep_));

  // Rebuilding resets each check and drops any Power row, and it is why the loops can take
  // topLevelItem(i) for 0 and 1 without a null check.
  Rows(ui->lsAnalogInputList1, "AIN%1", true);
  for (int i = 0; i < 2; ++i) {
    QTreeWidgetItem* row = ui->lsAnalogInputList1->topLevelItem(i);
    row->setCheckState(0, cfg.get(Nested(C::AIN_array[i], t_AIN::Alarm)) ? Qt::Checked : Qt::Unchecked);
    row->setText(kAlarmColumn, DecimalText(cfg.get(Nested(C::AIN_array[i], t_AIN::Range)), sep_));
  }
  Rows(ui->lsInputs1, "DIN%1", false);
  // Raised only around the output rows; the analog checks above are set without it.
  showing_ = true;
  Rows(ui->LsOutputs1, "OUT%1", true);
  for (int i = 0; i < 2; ++i)
    ui->LsOutputs1->topLevelItem(i)->setCheckState(0, cfg.get(C::OUT_array[i]) ? Qt::Checked : Qt::Unchecked);
  showing_ = false;
  // Live content from an earlier device is dropped; the next reply refills it.
  sensors_->clear();
  liveState_->clear();

  // The first six bytes of the IO block fill these two boxes in either reading.
  ShowNumber(ui->edIOTCPPort1, cfg, IO::IOTCPPort);
  ShowNumber(ui->edIOMeasuringTime1, cfg, IO::IOMeasuringTime);
  // In the location reading these fields keep what they showed before; they are not cleared.
  if (!IoBlockHoldsLocation(cfg)) {
    ShowFlag(ui->cbIORemCon1, cfg, IO::IORemCon);
    ShowOctets({ui->edIORemAddr1, ui->edIORemAddr2, ui->edIORemAddr3, ui->edIORemAddr4}, cfg, IO::IORemAddr);
    ShowNumber(ui->edIORemPort1, cfg, IO::IORemPort);
    ShowNumber(ui->edIODeftime1, cfg, IO::IODeftime);
    ShowFlag(ui->cbIOAlmCon1, cfg, IO::IOAlmCon);
    ui->cbIOInterface1->setCurrentIndex(0);
  }
}

void TDiscretPage::ShowInOut(t_inout_struct& io, uint16_t version, bool outputsPending, bool sensorsPending) {
  showing_ = true;
  QTreeWidget* analog = ui->lsAnalogInputList1;
  for (int i = 0; i < 2; ++i)
    if (QTreeWidgetItem* row = analog->topLevelItem(i))
      row->setText(kValuesColumn, Qs8(AnalogValueText(io.get(t_inout_struct::ADC_Values[std::size_t(i)]), sep_)));
  // For versions that show it, a Power row is appended once as a third, non-checkable row with
  // placeholder texts, and later replies update only its value column; other versions lose any
  // rows past the first two.
  if (ShowsPowerRow(version)) {
    if (analog->topLevelItemCount() < 3) {
      auto* row = new QTreeWidgetItem(analog, QStringList{QStringLiteral("Power"), Qs8(kNoValueText), Qs8(kNoValueText)});
      row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    analog->topLevelItem(2)->setText(kValuesColumn, Qs8(PowerValueText(io.get(t_inout_struct::Power_Values), sep_)));
  } else {
    while (analog->topLevelItemCount() > 2) delete analog->takeTopLevelItem(analog->topLevelItemCount() - 1);
  }
  if (!outputsPending) {
    // Bit i drives row i: out = 2 (binary 10) leaves OUT0 unchecked and OUT1 checked; higher bits
    // are ignored.
    const uint32_t out = io.get(t_inout_struct::OUT_Values);
    for (int i = 0; i < 2; ++i)
      ui->LsOutputs1->topLevelItem(i)->setCheckState(0, (out >> i) & 1 ? Qt::Checked : Qt::Unchecked);
  }
  const uint32_t in = io.get(t_inout_struct::IN_Values);
  for (int i = 0; i < 2; ++i) ui->lsInputs1->topLevelItem(i)->setCheckState(0, (in >> i) & 1 ? Qt::Checked : Qt::Unchecked);

  if (!sensorsPending) {
    TOneWireSensorList list = io.get(t_inout_struct::OWSL);
    const int count = UsedSensors(list);
    // The selected position is remembered before rows are rewritten or removed, so it can be
    // reselected afterwards.
    const int selected = sensors_->currentItem() ? sensors_->indexOfTopLevelItem(sensors_->currentItem()) : -1;
    for (int i = 0; i < count; ++i) {
      const auto slot = Nested(TOneWireSensorList::OWList[std::size_t(i)], TOneWireSensor::v114);
      TOneWireSensor114 s = list.get(slot);
      const uint8_t name = SensorNameIndex(s.get(TOneWireSensor114::Addr));
      // A sensor whose Addr byte differs from what SensorNameIndex returns gets Addr 0 in the list
      // written back; the name shown uses the returned index.
      if (name != s.get(TOneWireSensor114::Addr)) {
        s.set(TOneWireSensor114::Addr, 0);
        list.set(slot, s);
      }
      QTreeWidgetItem* row = sensors_->topLevelItem(i);
      if (!row) row = new QTreeWidgetItem(sensors_);
      // Updated in place: the selection and the scroll position stay.
      const QStringList texts{QString::number(i + 1), Qs8(SensorTemperatureText(s.get(TOneWireSensor114::Temperature))),
                              Qs8(SensorIdText(s)), Qs8(SensorNames()[name])};
      for (int c = 0; c < texts.size(); ++c)
        if (row->text(c) != texts[c]) row->setText(c, texts[c]);
    }
    while (sensors_->topLevelItemCount() > count) delete sensors_->takeTopLevelItem(sensors_->topLevelItemCount() - 1);
    // Rows past the used count were just deleted from the end; the remembered row is reselected
    // only if it still exists and is not already current.
    if (selected >= 0 && selected < count && sensors_->currentItem() != sensors_->topLevelItem(selected))
      sensors_->setCurrentItem(sensors_->topLevelItem(selected));
    // The corrected list goes back into io for the caller and into shownSensors_ for sensorAt.
    io.set(t_inout_struct::OWSL, list);
    shownSensors_ = list;
  }
  showing_ = false;
}

void TDiscretPage::showOutputsInputs(uint32_t outputs, uint32_t inputs) {
  showing_ = true;
  for (int i = 0; i < 2; ++i) {
    ui->LsOutputs1->topLevelItem(i)->setCheckState(0, (outputs >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    ui->lsInputs1->topLevelItem(i)->setCheckState(0, (inputs >> i) & 1 ? Qt::Checked : Qt::Unchecked);
  }
  showing_ = false;
}

// Checked is null-safe, so an index with no row answers false.
bool TDiscretPage::outputChecked(int i) const { return Checked(ui->LsOutputs1->topLevelItem(i)); }

TOneWireSensor114 TDiscretPage::sensorAt(int row) const {
  // A row past the used count of the last shown list yields a default-constructed record.
  if (row < 0 || row >= UsedSensors(shownSensors_)) return {};
  return shownSensors_.get(Nested(TOneWireSensorList::OWList[std::size_t(row)], TOneWireSensor::v114));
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
