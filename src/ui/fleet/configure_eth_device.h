#pragma once
// "Configure ethernet device": new address, DHCP and host name for a device
// found by discovery outside the computer's networks. The settings go to the
// device as a broadcast change request carrying its whole last answer.
#include <QDialog>
#include <QLineEdit>
#include <array>

#include "core/link/hello.h"

namespace Ui {
class TfmConfigureEthDevice;
}

namespace tarn::ui {

class TfmConfigureEthDevice : public QDialog {
  Q_OBJECT
 public:
  // Filled from the device's last answer; the local address list is the
  // directory's, with the same entry selected.
  TfmConfigureEthDevice(const t_hello_struct& answer, const QStringList& localAddresses, int selectedAddress,
                        QWidget* parent = nullptr);
  ~TfmConfigureEthDevice() override;

  // The change request: the answer with the window's host name (at most 15
  // characters), DHCP box and octets put in. A field that does not hold a
  // number keeps its byte. The octets are sent with DHCP ticked too.
  t_hello_struct request() const;

  // The twenty octet fields: IP, mask, gateway, DNS1, DNS2, four each.
  std::array<QLineEdit*, 20> octetFields() const;

 private:
  Ui::TfmConfigureEthDevice* ui;
  t_hello_struct answer_;
};

}  // namespace tarn::ui
