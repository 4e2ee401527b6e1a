#pragma once
// "Read array": the Tarn System reader. Talks to a device's remote-server
// port over its own TTarnEther link: reads archive arrays into the archive
// window, reads and writes back the module configuration, starts a module
// scan or a reboot, sets the QVU-4 T4 value and the device clock, deletes
// the arrays, shows the module states the link polls, and switches the two
// outputs. Reply texts are shown one at a time once the receive handler has
// returned (DeferredMessages); erasing, writing and rebooting ask first.
#include <QTimer>
#include <QWidget>
#include <array>

#include "net/link/tarn_ether.h"
#include "ui/base/deferred_messages.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarn::ui {

class TfmReadArray1 : public QWidget {
  Q_OBJECT
 public:
  explicit TfmReadArray1(QWidget* parent = nullptr);
  ~TfmReadArray1() override;

  uint32_t Password = 0;
  net::TTarnEther& TarnEther() { return *TarnEther_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void build();
  void updateControls();
  QString deviceName() const;
  void connectClicked();
  void readArrayClicked();
  void executeClicked();
  void t4Clicked();
  void setClockClicked();
  void deleteClicked();
  void writeConfigClicked();
  void outputsClicked();
  void packetArrived(const TarnPacket& p);
  void showModulesOff();
  void send(uint16_t function, const std::vector<uint8_t>& body);

  net::TTarnEther* TarnEther_;
  QTimer messageTimer_;
  DeferredMessages* messages_;
  QComboBox* cbAddress_;
  QLineEdit* edPort_;
  QLineEdit* edPassword_;
  QPushButton* btConnect_;
  QPushButton* btDisconnect_;
  QComboBox* cbArray_;
  QCheckBox* chTarnSystem_;
  QPushButton* btRead_;
  QLabel* lbCount_;
  QPushButton* btReadConfig_;
  QPushButton* btWriteConfig_;
  QComboBox* cbModule_;
  QPushButton* btExecute_;
  QLineEdit* edT4_;
  QPushButton* btT4_;
  QPushButton* btClock_;
  QPushButton* btDelete_;
  std::array<QCheckBox*, 4> io_{};  // OUT1, OUT2, IN1, IN2
  std::array<QLabel*, 6> modules_{};
  std::vector<std::string> recent_;
};

}  // namespace tarn::ui
