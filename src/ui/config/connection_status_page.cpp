/*
 * Shows, read-only, the live values carried with a full configuration: load pulls the
 * dynamic-values block and writes clock, status words, received-record count and the local and PPP
 * addresses into labels.
 */
#include "ui/config/connection_status_page.h"

#include "core/config/editor_rules.h"
#include "ui/config/page_fields.h"
#include "ui_connection_status_page.h"

#include <QLabel>

namespace tarn::ui {

namespace {
using D = TDinamicValues;

// net picks the address set, local network or PPP, inside the _local block, and which picks the
// address within it; TaddrToString formats the result.
QString AddressText(const TDinamicValues& live, Sub<t_network> net, Sub<Taddr> which) {
  return Qu(TaddrToString(live.get(Nested(Nested(D::_local, net), which))));
}
}  // namespace

TConnectionStatusPage::TConnectionStatusPage(QWidget* parent) : QWidget(parent), ui(new Ui::TConnectionStatusPage) {
  ui->setupUi(this);
  lastReading_ = new QLabel(this);
  lastReading_->setObjectName(QStringLiteral("lbLastReading1"));
  // The label goes into row 0, column 2 of lay2, beside the controls the form defines.
  ui->lay2->addWidget(lastReading_, 0, 2);
}

TConnectionStatusPage::~TConnectionStatusPage() { delete ui; }

void TConnectionStatusPage::showDeviceTime(const TDevDateTime& t) {
  ui->lbDeviceTime1->setText(Qu(DevDateTimeText(t)));
  // Only a non-empty text emits deviceTimeShown; an empty one stays silent.
  if (!ui->lbDeviceTime1->text().isEmpty()) emit deviceTimeShown();
}

void TConnectionStatusPage::load(const TFullDeviceConfig& full) {
  const TDinamicValues live = full.get(TFullDeviceConfig::_DinVal);
  showDeviceTime(live.get(D::_DevDateTime));
  ui->lbEthernetStatus1->setText(Qu(StatusWordText(live.get(D::_netStatus))));
  ui->lbGPRSStatus1->setText(Qu(StatusWordText(live.get(D::_GprsStatus))));
  ui->lbReceivedRecords1->setText(QString::number(live.get(D::_ReceivedCounter)));

  ui->lbLocalIP1->setText(AddressText(live, t_local::_network, t_network::IP));
  ui->lbLocalMask1->setText(AddressText(live, t_local::_network, t_network::mask));
  ui->lbLocalGateway1->setText(AddressText(live, t_local::_network, t_network::gateway));
  ui->lbLocalDNS1_1->setText(AddressText(live, t_local::_network, t_network::DNS1));
  ui->lbLocalDNS2_1->setText(AddressText(live, t_local::_network, t_network::DNS2));
  // For the PPP set, the IP, mask and both DNS labels are filled; no gateway is shown for it.
  ui->lbPPPIP1->setText(AddressText(live, t_local::_ppp, t_network::IP));
  ui->lbPPPMask1->setText(AddressText(live, t_local::_ppp, t_network::mask));
  ui->lbPPPDNS1_1->setText(AddressText(live, t_local::_ppp, t_network::DNS1));
  ui->lbPPPDNS2_1->setText(AddressText(live, t_local::_ppp, t_network::DNS2));
}

}  // namespace tarn::ui
