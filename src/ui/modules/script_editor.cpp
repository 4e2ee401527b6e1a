/*
 * Builds the script editor window in code: nine pages are added to one tab control in the order of
 * the Page values, and its hidden tab bar leaves setPage as the only way to switch pages. Each
 * edit gets a key rule when it is made: digits only, hexadecimal per the register setting or the
 * event type, or a signed decimal. These rules limit what can be typed. On OK, accept runs the
 * caller's validate hook, which reads the fields through number, registerValue and compareValue. A
 * refusal shows its message and keeps the window open.
 */
#include "ui/modules/script_editor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/archives/names.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_scripts.h"
#include "ui/config/input_filters.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {

// Digits, or (hex) digits and A-F with lower case turned to upper case.
class KeyRule : public QValidator {
 public:
  // hex is asked on every keystroke rather than fixed at construction, so a rule tied to a combo
  // box follows its current choice; an empty function means decimal only.
  KeyRule(QObject* parent, std::function<bool()> hex) : QValidator(parent), hex_(std::move(hex)) {}
  // In hex mode the text is upper-cased in place, so "1a" becomes "1A" and is accepted; in decimal
  // mode "1a" is Invalid. An empty text is Acceptable, so the checked readers must still refuse
  // it.
  State validate(QString& text, int&) const override {
    const bool hex = hex_ && hex_();
    if (hex) text = text.toUpper();
    for (QChar c : text)
      if (!(c.isDigit() || (hex && c >= QLatin1Char('A') && c <= QLatin1Char('F')))) return Invalid;
    return Acceptable;
  }

 private:
  std::function<bool()> hex_;
};

// An optional leading minus, digits and one decimal separator; '.' and ','
// become the locale's separator as typed.
class SignedDecimalRule : public QValidator {
 public:
  SignedDecimalRule(QObject* parent, char32_t separator) : QValidator(parent), separator_(QChar(separator)) {}
  // The first of '.', ',' or the locale separator is rewritten to the separator, and a second one
  // is Invalid. With ',' as the separator, "-1.5" becomes "-1,5", while "1.5.2" and "1-5" are
  // refused. A lone "-" or an empty text is Acceptable here and is left for later checks.
  State validate(QString& text, int&) const override {
    bool separator = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
      QChar& c = text[i];
      if (c == QLatin1Char('-') && i == 0) continue;
      if (c.isDigit()) continue;
      if ((c == QLatin1Char('.') || c == QLatin1Char(',') || c == separator_) && !separator) {
        c = separator_;
        separator = true;
        continue;
      }
      return Invalid;
    }
    return Acceptable;
  }

 private:
  QChar separator_;
};

// Every edit starts as "0", so a field the caller does not fill still holds a number.
QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(QStringLiteral("0"), parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// A selected index of -1 shows no entry until the caller picks one.
QComboBox* List(QWidget* parent, const char* name, const QStringList& items, int selected) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->addItems(items);
  c->setCurrentIndex(selected);
  return c;
}

QStringList Items(const ModuleValueList& l) {
  QStringList s;
  for (const char* t : l) s << QString::fromUtf8(t);
  return s;
}

// Walks the list by its count and asks for each entry's text by index.
QStringList Items(const ValueList& l) {
  QStringList s;
  for (std::size_t i = 0; i < l.count; ++i) s << QString::fromUtf8(l.text(static_cast<long long>(i)));
  return s;
}

// addTab reparents the page to the tab control, so a page's index is the order of the AddPage
// calls.
QWidget* AddPage(QTabWidget* pc, const char* name, const QString& title) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(name));
  pc->addTab(w, title);
  return w;
}

}  // namespace

// The AddPage calls below must stay in the order of the Page values, because setPage and page
// treat the tab index as the enum.
TfmScriptEditor::TfmScriptEditor(bool hexRegisters, QWidget* parent) : QDialog(parent), hex_(hexRegisters) {
  setObjectName(QStringLiteral("fmScriptEditor"));
  setWindowFlag(Qt::Tool);
  pcScripts1 = new QTabWidget(this);
  pcScripts1->setObjectName(QStringLiteral("pcScripts1"));
  // With the bar hidden, the user cannot switch pages; only setPage does.
  pcScripts1->tabBar()->hide();
  // A KeyRule given no hex function accepts digits only.
  auto digits = [this](QLineEdit* e) { e->setValidator(new KeyRule(e, {})); };

  // 0: M-Bus scripts.
  {
    QWidget* p = AddPage(pcScripts1, "tbScripts1", QStringLiteral("Scripts"));
    auto* f = new QFormLayout(p);
    cbScriptList1 = List(p, "cbScriptList1", Items(kQuantityNames), 0);
    edUnit1 = Edit(p, "edUnit1");
    edTariff1 = Edit(p, "edTariff1");
    edStorage1 = Edit(p, "edStorage1");
    cbFunction1 = List(p, "cbFunction1", Items(MBusFunctionNames), 0);
    f->addRow(QStringLiteral("Parameter name"), cbScriptList1);
    f->addRow(QStringLiteral("Unit"), edUnit1);
    f->addRow(QStringLiteral("Tariff"), edTariff1);
    f->addRow(QStringLiteral("Storage"), edStorage1);
    f->addRow(QStringLiteral("Value type"), cbFunction1);
    for (QLineEdit* e : {edUnit1, edTariff1, edStorage1}) digits(e);
  }
  // 1: HEAT pressures.
  {
    QWidget* p = AddPage(pcScripts1, "tbHEATSystemPressure1", QStringLiteral("Pressure"));
    auto* f = new QFormLayout(p);
    edHEATPmin1 = Edit(p, "edHEATPmin1");
    edHEATPmax1 = Edit(p, "edHEATPmax1");
    edHEATImin1 = Edit(p, "edHEATImin1");
    edHEATImax1 = Edit(p, "edHEATImax1");
    edHEATMIN1 = Edit(p, "edHEATMIN1");
    edHEATMAX1 = Edit(p, "edHEATMAX1");
    const std::pair<const char*, QLineEdit*> rows[] = {{"Pmin", edHEATPmin1}, {"Pmax", edHEATPmax1},
                                                       {"Imin", edHEATImin1}, {"Imax", edHEATImax1},
                                                       {"MIN", edHEATMIN1},   {"MAX", edHEATMAX1}};
    for (const auto& [label, e] : rows) f->addRow(QString::fromLatin1(label), e);
    // MIN and MAX are left out here; they take decimal keys below instead.
    for (QLineEdit* e : {edHEATPmin1, edHEATPmax1, edHEATImin1, edHEATImax1}) digits(e);
  }
  // 2: HEAT temperatures.
  {
    QWidget* p = AddPage(pcScripts1, "tbHEATSystemTemperature1", QStringLiteral("Temperature"));
    auto* f = new QFormLayout(p);
    cbTemperSensorName2 = List(p, "cbTemperSensorName2", Items(HeatSensorNames), -1);
    edHEATMIN2 = Edit(p, "edHEATMIN2");
    edHEATMAX2 = Edit(p, "edHEATMAX2");
    f->addRow(QStringLiteral("Sensor name"), cbTemperSensorName2);
    f->addRow(QStringLiteral("MIN"), edHEATMIN2);
    f->addRow(QStringLiteral("MAX"), edHEATMAX2);
  }
  // Decimal values with the locale's separator; the temperature limits are
  // signed (tenths of a degree below zero), so they take a leading minus.
  for (QLineEdit* e : {edHEATMIN1, edHEATMAX1}) UseFloatKeys(e, LocaleDecimalSeparator());
  for (QLineEdit* e : {edHEATMIN2, edHEATMAX2}) e->setValidator(new SignedDecimalRule(e, LocaleDecimalSeparator()));
  // 3: events.
  {
    QWidget* p = AddPage(pcScripts1, "TabSheet1", QStringLiteral("Events"));
    auto* f = new QFormLayout(p);
    // Made empty; the caller fills its entries.
    cbParameterType1 = List(p, "cbParameterType1", {}, -1);
    edUnit2 = Edit(p, "edUnit2");
    cbEventType1 = List(p, "cbEventType1", Items(EventKindNames), 0);
    edValue1 = Edit(p, "edValue1");
    f->addRow(QStringLiteral("Parameter name"), cbParameterType1);
    f->addRow(QStringLiteral("Unit"), edUnit2);
    f->addRow(QStringLiteral("Event type"), cbEventType1);
    f->addRow(QStringLiteral("Compare value"), edValue1);
    digits(edUnit2);
    // "Change" compares bit patterns: its value may be typed in hexadecimal.
    edValue1->setValidator(new KeyRule(edValue1, [this] { return cbEventType1->currentIndex() == 3; }));
  }
  // 4: temperature sensor names.
  {
    QWidget* p = AddPage(pcScripts1, "TabSheet2", QStringLiteral("Temperature sensor address"));
    auto* f = new QFormLayout(p);
    cbTemperSensorName1 = List(p, "cbTemperSensorName1", Items(HeatSensorNames), -1);
    f->addRow(QStringLiteral("Parameter name"), cbTemperSensorName1);
  }
  // 5: MODBUS Reader scripts. The exponent field holds x + 8 in four bits:
  // -8 ... +7.
  {
    QWidget* p = AddPage(pcScripts1, "tbMODBUSReader1", QStringLiteral("MODBUS Reader"));
    auto* f = new QFormLayout(p);
    cbScriptList2 = List(p, "cbScriptList2", Items(kQuantityNames), 1);
    cbDim2 = List(p, "cbDim2", Items(kUnitNames), 1);
    edReg2 = Edit(p, "edReg2");
    edUnit22 = Edit(p, "edUnit22");
    edTariff22 = Edit(p, "edTariff22");
    cbFormat2 = List(p, "cbFormat2", Items(MODBUSValueFormatNames), 0);
    QStringList exponents;
    // Index i holds x = i - 8, so the default index 8 shows 0, that is 10**0.
    for (int x = -8; x <= 7; ++x) exponents << QString::number(x);
    cb10xy2 = List(p, "cb10xy2", exponents, 8);
    f->addRow(QStringLiteral("Parameter name"), cbScriptList2);
    f->addRow(QStringLiteral("Dim"), cbDim2);
    f->addRow(QStringLiteral("Regs"), edReg2);
    f->addRow(QStringLiteral("Unit"), edUnit22);
    f->addRow(QStringLiteral("Tariff"), edTariff22);
    f->addRow(QStringLiteral("Format"), cbFormat2);
    f->addRow(QStringLiteral("10**x"), cb10xy2);
    for (QLineEdit* e : {edUnit22, edTariff22}) digits(e);
  }
  // 6: MODBUS scripts.
  {
    QWidget* p = AddPage(pcScripts1, "tbMODBUS1", QStringLiteral("MODBUS"));
    auto* f = new QFormLayout(p);
    edModBusAddr = Edit(p, "edModBusAddr");
    edReg3 = Edit(p, "edReg3");
    lb0x = new QLabel(QStringLiteral("0x"), p);
    lb0x->setObjectName(QStringLiteral("lb0x"));
    edRegCount3 = Edit(p, "edRegCount3");
    cbMODBUSReadingFunc = List(p, "cbMODBUSReadingFunc", Items(MODBUSFunctionNames), 0);
    auto* reg = new QHBoxLayout;
    reg->addWidget(lb0x);
    reg->addWidget(edReg3, 1);
    f->addRow(QStringLiteral("ModBus Address"), edModBusAddr);
    f->addRow(QStringLiteral("Register"), reg);
    f->addRow(QStringLiteral("Registers count"), edRegCount3);
    f->addRow(QString(), cbMODBUSReadingFunc);
    for (QLineEdit* e : {edModBusAddr, edRegCount3}) digits(e);
  }
  // Both rules read hex_ as it was set at construction, and lb0x shows the "0x" prefix only in hex
  // mode.
  for (QLineEdit* e : {edReg2, edReg3}) e->setValidator(new KeyRule(e, [this] { return hex_; }));
  lb0x->setVisible(hex_);
  // 7: HEAT inputs.
  {
    QWidget* p = AddPage(pcScripts1, "TabSheet3", QStringLiteral("Inputs"));
    auto* f = new QFormLayout(p);
    cbInputsType1 = List(p, "cbInputsType1", Items(HeatInputNames), 0);
    f->addRow(QStringLiteral("Input type"), cbInputsType1);
  }
  // 8: Elgama devices.
  {
    QWidget* p = AddPage(pcScripts1, "tbElgamaDevices", QStringLiteral("Elgama"));
    auto* f = new QFormLayout(p);
    edElgDeviceID = Edit(p, "edElgDeviceID");
    digits(edElgDeviceID);
    cbDeviceType = List(p, "cbDeviceType", Items(ElgMeterTypeNames), 0);
    cbInterface = List(p, "cbInterface", Items(ElgInterfaceNames), 0);
    cbBaudrate = List(p, "cbBaudrate", Items(BaudRateNames), 0);
    cbProtocol = List(p, "cbProtocol", Items(ElgProtocolNames), 0);
    // A combo box despite its name, starting with no entry.
    edFactor = List(p, "edFactor", Items(ElgFactorNames), -1);
    f->addRow(QStringLiteral("Device ID"), edElgDeviceID);
    f->addRow(QStringLiteral("Device type"), cbDeviceType);
    f->addRow(QStringLiteral("Interface"), cbInterface);
    f->addRow(QStringLiteral("Baudrate"), cbBaudrate);
    f->addRow(QStringLiteral("Protocol"), cbProtocol);
    f->addRow(QStringLiteral("Factor"), edFactor);
    // The GAMA meters speak IEC62056-21 only.
    connect(cbDeviceType, qOverload<int>(&QComboBox::activated), this, [this](int i) {
      // Device types 7 and 8 force protocol 2. activated is emitted only on a user's choice, so
      // this setCurrentIndex does not run the protocol handler below, and the two handlers cannot
      // loop.
      if (i == 7 || i == 8) cbProtocol->setCurrentIndex(2);
    });
    connect(cbProtocol, qOverload<int>(&QComboBox::activated), this, [this](int i) {
      // Choosing protocol 2 picks device type 7; choosing any other protocol leaves the device
      // type as it is.
      if (i == 2) cbDeviceType->setCurrentIndex(7);
    });
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btOK1"));
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btCancel1"));
  // accept is virtual, so accepted reaches the override below, which checks the fields before the
  // window closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* top = new QVBoxLayout(this);
  top->addWidget(pcScripts1);
  top->addWidget(buttons);
}

// The page is used as the tab index, and the caption becomes the window title.
void TfmScriptEditor::setPage(Page page, const QString& caption) {
  pcScripts1->setCurrentIndex(page);
  setWindowTitle(caption);
}

// The cast holds only while the pages are added in the order of the enum.
TfmScriptEditor::Page TfmScriptEditor::page() const { return static_cast<Page>(pcScripts1->currentIndex()); }

void TfmScriptEditor::accept() {
  // With no validate function set, OK closes the window at once.
  if (validate) {
    const QString why = validate();
    // A non-empty message refuses OK: it is shown as an error, the window stays open and the
    // dialog reports no acceptance.
    if (!why.isEmpty()) {
      Prompt().message(why, MessageKind::Error);
      return;
    }
  }
  QDialog::accept();
}

std::optional<unsigned> TfmScriptEditor::number(const QLineEdit* e, const QString& field, unsigned min, unsigned max,
                                                QString& why) {
  bool ok = false;
  const QString t = e->text().trimmed();
  // Only 1 to 10 plain digits are parsed, so signs, inner spaces and hex letters are refused, and
  // ten digits fit in qulonglong without overflow; values over max are caught by the range test. "
  // 42 " with min 1 and max 247 gives 42, while "" or "-1" leave ok false and give the message.
  bool digits = !t.isEmpty() && t.size() <= 10;
  for (QChar c : t) digits = digits && c.isDigit();
  const qulonglong v = digits ? t.toULongLong(&ok) : 0;
  if (!ok || v < min || v > max) {
    why = QStringLiteral("%1 must be a number from %2 to %3 (\"%4\" is not).").arg(field).arg(min).arg(max).arg(t);
    return std::nullopt;
  }
  // v is at most max, an unsigned, so the cast keeps the value.
  return static_cast<unsigned>(v);
}

std::optional<uint16_t> TfmScriptEditor::registerValue(const QLineEdit* e, const QString& field, QString& why) const {
  // The parse uses the same hex setting as the key rule on the edit, so text is read in the base
  // it was typed in.
  const auto v = ParseRegister(e->text().trimmed().toStdString(), hex_);
  // The message quotes the text as typed, before trimming.
  if (!v)
    why = QStringLiteral("%1 must be a %2 number from 0 to %3 (\"%4\" is not).")
              .arg(field, hex_ ? QStringLiteral("hexadecimal") : QStringLiteral("decimal"),
                   hex_ ? QStringLiteral("FFFF") : QStringLiteral("65535"), e->text());
  return v;
}

std::optional<uint16_t> TfmScriptEditor::compareValue(QString& why) const {
  // Upper-cased so that lower-case letters also count as hexadecimal letters.
  const QString t = edValue1->text().trimmed().toUpper();
  bool letters = false;
  for (QChar c : t) letters = letters || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
  // Hex is used only for event type 3 and only when a letter A-F is present: there "10" reads as
  // decimal 10 and "1A" as hexadecimal 26.
  const bool hex = cbEventType1->currentIndex() == 3 && letters;
  const auto v = ParseRegister(t.toStdString(), hex);
  if (!v) why = QStringLiteral("Compare value must be a number from 0 to 65535 (\"%1\" is not).").arg(edValue1->text());
  return v;
}

}  // namespace tarn::ui
