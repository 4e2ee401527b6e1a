#pragma once
// The script editor (TfmScriptEditor): one small tool window whose page
// control pcScripts1 (tabs hidden) holds a page per kind of entry: M-Bus
// scripts, HEAT pressures and temperatures, module events, temperature
// sensor names, MODBUS Reader scripts, MODBUS scripts, HEAT inputs and Elgama
// devices. The caller picks the page and the caption, fills the controls,
// runs it through RunDialog and, on OK, takes the values it needs with the
// checked readers below: a value that is not a number or is out of range is
// refused with a message naming the field, and the window stays open, so
// nothing is written until every field is good.
#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace tarn::ui {

class TfmScriptEditor : public QDialog {
  Q_OBJECT
 public:
  enum Page {
    kScripts = 0,             // tbScripts1
    kHeatPressure = 1,        // tbHEATSystemPressure1
    kHeatTemperature = 2,     // tbHEATSystemTemperature1
    kEvents = 3,              // TabSheet1
    kSensorAddress = 4,       // TabSheet2
    kModbusReader = 5,        // tbMODBUSReader1
    kModbus = 6,              // tbMODBUS1
    kHeatInputs = 7,          // TabSheet3
    kElgamaDevices = 8,       // tbElgamaDevices
  };

  // hexRegisters: the register setting "FormatInteger" (how edReg2 and
  // edReg3 take keys and are read).
  explicit TfmScriptEditor(bool hexRegisters, QWidget* parent = nullptr);

  void setPage(Page page, const QString& caption);
  Page page() const;
  bool hexRegisters() const { return hex_; }

  // Checks before OK closes the window; set by the caller. Return an empty
  // text when the fields are good, else the message to show.
  std::function<QString()> validate;

  // Checked readers: the number in the edit within min..max, or nothing
  // with why naming the field.
  static std::optional<unsigned> number(const QLineEdit* e, const QString& field, unsigned min, unsigned max,
                                        QString& why);
  // A register edit as typed (hexadecimal while hexRegisters).
  std::optional<uint16_t> registerValue(const QLineEdit* e, const QString& field, QString& why) const;
  // "Compare value": decimal, or hexadecimal for "Change" when it holds
  // hexadecimal letters; 0 ... 65535.
  std::optional<uint16_t> compareValue(QString& why) const;

  // Controls by their names (also found with findChild).
  QTabWidget* pcScripts1;
  QComboBox *cbScriptList1, *cbFunction1;
  QLineEdit *edUnit1, *edTariff1, *edStorage1;
  QLineEdit *edHEATPmin1, *edHEATPmax1, *edHEATImin1, *edHEATImax1, *edHEATMIN1, *edHEATMAX1;
  QComboBox* cbTemperSensorName2;
  QLineEdit *edHEATMIN2, *edHEATMAX2;
  QComboBox *cbParameterType1, *cbEventType1;
  QLineEdit *edUnit2, *edValue1;
  QComboBox* cbTemperSensorName1;
  QComboBox *cbScriptList2, *cbDim2, *cbFormat2, *cb10xy2;
  QLineEdit *edReg2, *edUnit22, *edTariff22;
  QLineEdit *edModBusAddr, *edReg3, *edRegCount3;
  QLabel* lb0x;
  QComboBox* cbMODBUSReadingFunc;
  QComboBox* cbInputsType1;
  QLineEdit* edElgDeviceID;
  QComboBox *cbDeviceType, *cbInterface, *cbBaudrate, *cbProtocol, *edFactor;

 private:
  void accept() override;
  bool hex_;
};

}  // namespace tarn::ui
