#pragma once
// The I/O page ("Discret inputs/outputs"), settings part: supply voltage,
// analog alarms, output states and the I/O server. The live values on it
// (input states, measured values, sensors) are shown by the status poll.
#include <QWidget>

#include "core/config/device_config.h"

namespace Ui {
class TDiscretPage;
}
class QTreeWidget;

namespace tarn::ui {

class TDiscretPage : public QWidget {
  Q_OBJECT
 public:
  explicit TDiscretPage(QWidget* parent = nullptr);
  ~TDiscretPage() override;
  void load(const TFullDeviceConfig& full);
  void store(TDeviceConfig& cfg) const;
  Ui::TDiscretPage* controls() const { return ui; }

  void setDecimalSeparator(char32_t sep);

  QTreeWidget* analogInputs() const;  // rows "AIN0", "AIN1": check = alarm on, column 1 = alarm range
  QTreeWidget* logicInputs() const;   // rows "DIN0", "DIN1"
  QTreeWidget* outputs() const;       // rows "OUT0", "OUT1"

 private:
  Ui::TDiscretPage* ui;
  char32_t sep_ = U'.';
};

}  // namespace tarn::ui
