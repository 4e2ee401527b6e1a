#pragma once
// The I/O page ("Discret inputs/outputs"), settings part: supply voltage,
// analog alarms, output states and the I/O server. The live values on it
// (input states, measured values, sensors) are shown by the status poll.
#include <QWidget>

#include "core/config/device_config.h"
#include "core/config/live_records.h"

namespace Ui {
class TDiscretPage;
}
class QTreeWidget;
class QLabel;
class QPushButton;

namespace tarn::ui {

class TDiscretPage : public QWidget {
  Q_OBJECT
 public:
  explicit TDiscretPage(QWidget* parent = nullptr);
  ~TDiscretPage() override;
  void load(const TFullDeviceConfig& full);
  void store(TDeviceConfig& cfg) const;
  Ui::TDiscretPage* controls() const { return ui; }

  // What the page's I/O server settings enable for connection type T; the
  // group hides while the I/O block holds the device location instead.
  void updateStates(int T, bool blockHoldsLocation);

  void setDecimalSeparator(char32_t sep);

  QTreeWidget* analogInputs() const;  // rows "AIN0", "AIN1": check = alarm on, column 1 = alarm range
  QTreeWidget* logicInputs() const;   // rows "DIN0", "DIN1"
  QTreeWidget* outputs() const;       // rows "OUT0", "OUT1"
  QTreeWidget* sensors() const { return sensors_; }  // "Nr", "Temperature", "Sensor ID", "Name"
  QLabel* liveState() const { return liveState_; }   // "no answer" / values not current
  QPushButton* reinitButton() const { return reinit_; }
  QPushButton* ioControlButton() const { return ioControl_; }
  QPushButton* editNameButton() const { return editName_; }
  QPushButton* extBoardsButton() const { return extBoards_; }

  // The live values of a 0x0815 reply. Outputs are left as the user set
  // them while "Set IO" is pending, the sensor list while a rename or
  // re-initialisation is. Sensor names outside 1-16 are set to 0 in io.
  void ShowInOut(t_inout_struct& io, uint16_t version, bool outputsPending, bool sensorsPending);
  // Outputs and inputs from an input/output control answer.
  void showOutputsInputs(uint32_t outputs, uint32_t inputs);
  bool outputChecked(int i) const;
  // True while the page itself changes check marks (not the user).
  bool showing() const { return showing_; }
  // The sensor record shown on a row (the last reply's).
  TOneWireSensor114 sensorAt(int row) const;

 private:
  Ui::TDiscretPage* ui;
  char32_t sep_ = U'.';
  QTreeWidget* sensors_;
  QLabel* liveState_;
  QPushButton* reinit_;
  QPushButton* ioControl_;
  QPushButton* editName_;
  QPushButton* extBoards_;
  TOneWireSensorList shownSensors_;
  bool showing_ = false;
};

}  // namespace tarn::ui
