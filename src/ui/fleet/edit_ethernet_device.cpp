/*
 * A dialog for adding or editing one Ethernet device that only gathers texts: place, name, host
 * and port. The constructor fills the place list and preset; setDevice preloads the fields for an
 * edit; after the dialog is accepted the caller reads the fields back through the getters and does
 * all checking except the host test.
 */
#include "ui/fleet/edit_ethernet_device.h"

#include "core/fleet/host_address.h"
#include "ui/config/input_filters.h"
#include "ui_edit_ethernet_device.h"

namespace tarn::ui {

TfmEditEhternetDevices::TfmEditEhternetDevices(Mode mode, const QStringList& places, const QString& place,
                                               QWidget* parent)
    : QDialog(parent), ui(new Ui::TfmEditEhternetDevices) {
  ui->setupUi(this);
  setWindowTitle(mode == Mode::Add ? QStringLiteral("Add ehternet devices") : QStringLiteral("Edit ehternet devices"));
  // The "no location" box is shown only when editing, where it lets a device leave every place.
  // While checked, it disables the place field.
  ui->cbNoLocation1->setVisible(mode == Mode::Edit);
  connect(ui->cbNoLocation1, &QCheckBox::toggled, ui->cbLocation1, [this](bool on) { ui->cbLocation1->setEnabled(!on); });
  ui->cbLocation1->addItems(places);
  // Index -1 leaves no list entry chosen, so the edit text set next is what shows, even a place
  // that is not in the list.
  ui->cbLocation1->setCurrentIndex(-1);
  ui->cbLocation1->setEditText(place);
  // Ports: digits only; above 65535 becomes the remainder after 65535.
  UseDigitWordKeys(ui->edPort1);
  // With a place already chosen the user starts with the name.
  (place.isEmpty() ? static_cast<QWidget*>(ui->cbLocation1) : ui->edDeviceName1)->setFocus();
}

TfmEditEhternetDevices::~TfmEditEhternetDevices() { delete ui; }

void TfmEditEhternetDevices::setDevice(const QString& name, const QString& host, const QString& port) {
  ui->edDeviceName1->setText(name);
  ui->edIPAddress1->setText(host);
  ui->edPort1->setText(port);
}

// The place and host are trimmed so surrounding spaces never make a different place or host. The
// name is returned exactly as typed.
QString TfmEditEhternetDevices::location() const { return ui->cbLocation1->currentText().trimmed(); }
bool TfmEditEhternetDevices::noLocation() const { return ui->cbNoLocation1->isChecked(); }
QString TfmEditEhternetDevices::name() const { return ui->edDeviceName1->text(); }
QString TfmEditEhternetDevices::host() const { return ui->edIPAddress1->text().trimmed(); }
bool TfmEditEhternetDevices::hostValid() const { return IsValidHost(host().toStdString()); }
QString TfmEditEhternetDevices::port() const { return ui->edPort1->text().trimmed(); }

}  // namespace tarn::ui
