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

  // "Connection type" as chosen on the page: 0 Ethernet, 1 GPRS, 2 Ethernet
  // and GPRS.
  int connectionType() const;
  // "Device location", filled by the location reply.
  QWidget* locationGroup() const;

  // What the page enables and shows for the configuration on it. The
  // identity and addresses are edited over USB or in service mode, the MAC
  // prefix in service mode only; the location group shows while the I/O
  // block holds a fix.
  void updateStates(bool identityEditable, bool service, bool locationShown);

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
