#pragma once
// The device window of the directory: "Add ehternet devices" and "Edit
// ehternet devices". Shows and returns texts; the directory decides.
#include <QDialog>

namespace Ui {
class TfmEditEhternetDevices;
}

namespace tarn::ui {

class TfmEditEhternetDevices : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Add, Edit };
  TfmEditEhternetDevices(Mode mode, const QStringList& places, const QString& place, QWidget* parent = nullptr);
  ~TfmEditEhternetDevices() override;

  void setDevice(const QString& name, const QString& host, const QString& port);

  QString location() const;
  bool noLocation() const;
  QString name() const;
  QString host() const;
  // The host field holds an IPv4 address or a host name.
  bool hostValid() const;
  QString port() const;

 private:
  Ui::TfmEditEhternetDevices* ui;
};

}  // namespace tarn::ui
