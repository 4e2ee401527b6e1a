#pragma once
// The Connection status page: what the device reported with its
// configuration (clock, status words, received records, addresses in use).
// It only shows; nothing on it goes back to the device.
#include <QWidget>

#include "core/config/device_config.h"

namespace Ui {
class TConnectionStatusPage;
}

namespace tarn::ui {

class TConnectionStatusPage : public QWidget {
  Q_OBJECT
 public:
  explicit TConnectionStatusPage(QWidget* parent = nullptr);
  ~TConnectionStatusPage() override;
  void load(const TFullDeviceConfig& full);
  // "Device time:"; a record that is no valid date leaves it empty.
  void showDeviceTime(const TDevDateTime& t);
  Ui::TConnectionStatusPage* controls() const { return ui; }

 private:
  Ui::TConnectionStatusPage* ui;
};

}  // namespace tarn::ui
