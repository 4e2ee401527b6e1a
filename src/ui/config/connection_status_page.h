#pragma once
// The Connection status page: what the device reported with its
// configuration (clock, status words, received records, addresses in use).
// It only shows; nothing on it goes back to the device.
#include <QWidget>

#include "core/config/device_config.h"

namespace Ui {
class TConnectionStatusPage;
}
class QLabel;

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
  // When the device time was read: the clock time over TCP (read every six
  // seconds), its age over USB (read with the configuration only).
  QLabel* lastReading() const { return lastReading_; }

 signals:
  // "Device time:" was filled from the device (a configuration or a clock reply).
  void deviceTimeShown();

 private:
  Ui::TConnectionStatusPage* ui;
  QLabel* lastReading_;
};

}  // namespace tarn::ui
