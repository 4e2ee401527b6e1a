/*
 * Edits one port number, shown at start in a field that accepts digits only.
 */
#include "ui/fleet/broadcast_port.h"

#include "ui/config/input_filters.h"
#include "ui_broadcast_port.h"

namespace tarn::ui {

TfmBroadcastPort::TfmBroadcastPort(int port, QWidget* parent) : QDialog(parent), ui(new Ui::TfmBroadcastPort) {
  ui->setupUi(this);
  UseDigitKeys(ui->edBroadcastPort1);
  ui->edBroadcastPort1->setText(QString::number(port));
}

TfmBroadcastPort::~TfmBroadcastPort() { delete ui; }

// Text only, trimmed; the caller parses and checks it.
QString TfmBroadcastPort::portText() const { return ui->edBroadcastPort1->text().trimmed(); }

}  // namespace tarn::ui
