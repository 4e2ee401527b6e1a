/*
 * Shows a discovered device's network settings from its last answer and builds the change request
 * from the edited window. The twenty octet fields run in kRows order, four per row, so both
 * directions index field r*4+k. The DHCP box disables every octet field while it is ticked.
 */
#include "ui/fleet/configure_eth_device.h"

#include "core/common/device_text.h"
#include "core/config/input_rules.h"
#include "ui/config/input_filters.h"
#include "ui_configure_eth_device.h"

namespace tarn::ui {

namespace {
// Field order of the octet rows, as laid out in t_network.
const Sub<Taddr> kRows[] = {t_network::IP, t_network::mask, t_network::gateway, t_network::DNS1, t_network::DNS2};
}  // namespace

TfmConfigureEthDevice::TfmConfigureEthDevice(const t_hello_struct& answer, const QStringList& localAddresses,
                                             int selectedAddress, QWidget* parent)
    : QDialog(parent), ui(new Ui::TfmConfigureEthDevice), answer_(answer) {
  ui->setupUi(this);
  ui->cbLocalAddressList1->addItems(localAddresses);
  ui->cbLocalAddressList1->setCurrentIndex(selectedAddress);
  ui->edHostName1->setText(QString::fromStdString(GetDeviceText(answer, t_hello_struct::new_HostName)));
  ui->cbDHCP_En1->setChecked(answer.get(t_hello_struct::new_DHCP) != 0);
  const t_network net = answer.get(t_hello_struct::new_network);
  const auto fields = octetFields();
  // Field r*4+k is octet k of row r: r=2, k=1 gives index 9, edGateway2, the gateway's second
  // octet.
  for (std::size_t r = 0; r < 5; ++r) {
    const Taddr a = net.get(kRows[r]);
    for (std::size_t k = 0; k < 4; ++k) {
      QLineEdit* f = fields[r * 4 + k];
      UseDigitOctetKeys(f);
      f->setText(QString::number(a.octet(k)));
    }
  }
  auto follow = [this](bool dhcp) {
    for (QLineEdit* f : octetFields()) f->setEnabled(!dhcp);
  };
  connect(ui->cbDHCP_En1, &QCheckBox::toggled, this, follow);
  // toggled fires only on later changes, so the fields are set once here to match the starting
  // state of the box.
  follow(ui->cbDHCP_En1->isChecked());
}

TfmConfigureEthDevice::~TfmConfigureEthDevice() { delete ui; }

std::array<QLineEdit*, 20> TfmConfigureEthDevice::octetFields() const {
  return {ui->edIP1,     ui->edIP2,     ui->edIP3,     ui->edIP4,     ui->edMask1,   ui->edMask2,   ui->edMask3,
          ui->edMask4,   ui->edGateway1, ui->edGateway2, ui->edGateway3, ui->edGateway4, ui->edDNS1_1, ui->edDNS1_2,
          ui->edDNS1_3, ui->edDNS1_4, ui->edDNS2_1,  ui->edDNS2_2,  ui->edDNS2_3,  ui->edDNS2_4};
}

t_hello_struct TfmConfigureEthDevice::request() const {
  // Each row starts from the address in the answer, so a field that is not taken keeps that byte.
  t_network net = answer_.get(t_hello_struct::new_network);
  const auto fields = octetFields();
  for (std::size_t r = 0; r < 5; ++r) {
    Taddr a = net.get(kRows[r]);
    // A text StrictDecimal does not accept within 0 to 255, such as 300, skips that byte.
    for (std::size_t k = 0; k < 4; ++k)
      if (const auto v = StrictDecimal(fields[r * 4 + k]->text().trimmed().toStdString(), 0, 255))
        a.bytes[k] = static_cast<uint8_t>(*v);
    net.set(kRows[r], a);
  }
  return MakeChangeNetworkRequest(answer_, ui->cbDHCP_En1->isChecked(), net, ui->edHostName1->text().toStdString());
}

}  // namespace tarn::ui
