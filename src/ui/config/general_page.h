#pragma once
// The General page: identity, addresses, ping, network time, log channel.
#include <QWidget>
#include <array>

#include "core/config/device_config.h"

namespace Ui {
class TGeneralPage;
}
class QLineEdit;

namespace tarn::ui {

class TGeneralPage : public QWidget {
  Q_OBJECT
 public:
  explicit TGeneralPage(QWidget* parent = nullptr);
  ~TGeneralPage() override;

  void load(const TFullDeviceConfig& full);
  void store(TDeviceConfig& cfg);

  void setDecimalSeparator(char32_t sep) { sep_ = sep; }
  Ui::TGeneralPage* controls() const { return ui; }

  QString deviceIdText() const;
  // The service switch under the label "Connection type".
  bool serviceMode() const;
  void setServiceMode(bool on);

  // NTP "Interface" list entry.
  void setNtpInterface(int index);

  // edDeviceID1KeyUp: MAC boxes 3-6 follow the "Device ID" box.
  void edDeviceID1KeyUp();

 signals:
  // The user chose an entry of "Connection type" (cbConnectionType1Change).
  void connectionTypeChosen(int index);
  void serviceModeChanged(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  Ui::TGeneralPage* ui;
  std::array<QLineEdit*, 6> mac_{};
  int32_t currentId_ = 0;  // ID of the configuration shown
  char32_t sep_ = U'.';
};

}  // namespace tarn::ui
