#pragma once
// "SMS configuration" (firmware 400 and later): status, password, server
// phone and the message switches are bound to the SMS settings of the
// current configuration and stored at once; the firewall numbers are taken
// back with the rest of the pages.
#include <QWidget>
#include <functional>

#include "core/config/device_config.h"
#include "core/modules/value_binding.h"

namespace Ui {
class TSmsPage;
}

namespace tarn::ui {

class TSmsPage : public QWidget {
  Q_OBJECT
 public:
  TSmsPage(std::function<TFullDeviceConfig*()> current, QWidget* parent = nullptr);
  ~TSmsPage() override;

  // Shows the SMS settings of full (devices of Version 400 or more).
  void load(const TFullDeviceConfig& full);
  // The firewall grid into FWCount and the packed entries.
  void storeFireWall(TDeviceConfig& cfg) const;

  Ui::TSmsPage* controls() const { return ui; }

 private:
  void showStoredPassword();
  void storeNow(const TRagesObj& b, const std::function<void(uint8_t*, std::size_t)>& store);

  Ui::TSmsPage* ui;
  std::function<TFullDeviceConfig*()> current_;
  bool loading_ = false;
};

}  // namespace tarn::ui
