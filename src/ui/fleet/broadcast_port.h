#pragma once
// "Broadcast port": the UDP port discovery and re-addressing use.
#include <QDialog>

namespace Ui {
class TfmBroadcastPort;
}

namespace tarn::ui {

class TfmBroadcastPort : public QDialog {
  Q_OBJECT
 public:
  explicit TfmBroadcastPort(int port, QWidget* parent = nullptr);
  ~TfmBroadcastPort() override;
  QString portText() const;

 private:
  Ui::TfmBroadcastPort* ui;
};

}  // namespace tarn::ui
