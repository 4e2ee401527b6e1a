#pragma once
// The Modem page, settings part: GPRS account, GPRS ping, SIM card checks,
// the registration labels, and the sub-pages of the modem scripts and SMS
// settings (filled by their own editors).
#include <QWidget>

#include "core/config/device_config.h"
#include "core/config/live_records.h"

namespace Ui {
class TModemPage;
}
class QTabWidget;
class QTreeWidget;

namespace tarn::ui {

class TModemPage : public QWidget {
  Q_OBJECT
 public:
  explicit TModemPage(QWidget* parent = nullptr);
  ~TModemPage() override;
  void load(const TFullDeviceConfig& full);
  void store(TDeviceConfig& cfg) const;
  // The modem's registration ("IMEI:", "SIM card ID:", "Phone number:",
  // "Operator:"), each text up to its first NUL; null clears the labels.
  void ShowRegistrationData(const tHelloPacket* registration);
  Ui::TModemPage* controls() const { return ui; }

  // The dialling, hang-up and listening script lists (the scripts editor
  // fills them) and the group the SMS settings page goes into.
  QTreeWidget* scriptList(int index) const;
  QWidget* smsGroup() const;

  // The modem settings are edited over USB or in service mode.
  void updateStates(bool editable);

  // pcModemSettings1: "Dialing", "Hangup", "Listening", "SMS configuration".
  QTabWidget* subPages() const;
  void setSubPage(int index);

 private:
  Ui::TModemPage* ui;
};

}  // namespace tarn::ui
