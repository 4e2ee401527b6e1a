#pragma once
// "Test window": a raw traffic tool for commissioning. It sends a fixed
// byte string periodically over a TCP client connection or over UDP,
// listens for UDP packets, hosts the message center (devices calling a
// remote server) with its password, and shows every byte sent and received
// in one coloured pane, as hexadecimal or as text.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "net/link/message_center_server.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTcpSocket;
class QUdpSocket;

namespace tarn::ui {

class TTestWindow1 : public QWidget {
  Q_OBJECT
 public:
  explicit TTestWindow1(QWidget* parent = nullptr);
  ~TTestWindow1() override;

  // The pane: 0 received (red), 1 sent (blue), 2 error or information (black).
  void FillEdit(int direction, const QByteArray& bytes);
  // A bold black line (the message center's trace).
  void FillText(const QString& text);
  QString paneText() const;
  net::TEtherMessageCenter& messageCenter() { return center_; }
  uint32_t Password = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void build();
  void loadSettings();
  void saveSettings();
  void updateControls();
  QByteArray sendBytes() const;
  void sendTcp();
  void sendUdp();
  void startUdp();
  void setServer(bool on);

  net::TEtherMessageCenter center_;
  QTcpSocket* tcp_ = nullptr;
  QUdpSocket* udp_ = nullptr;
  QTimer tcpTimer_, udpTimer_;
  quint16 UDPPort = 0;
  int LastDirection = -1;

  QComboBox* tcpAddress_ = nullptr;
  QLineEdit* tcpPort_ = nullptr;
  QComboBox* tcpPeriod_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  QCheckBox* broadcast_ = nullptr;
  QComboBox* udpAddress_ = nullptr;
  QLineEdit* udpRemotePort_ = nullptr;
  QLineEdit* udpLocalPort_ = nullptr;
  QComboBox* udpPeriod_ = nullptr;
  QPushButton* udpStart_ = nullptr;
  QPushButton* udpStop_ = nullptr;
  QLineEdit* serverPort_ = nullptr;
  QCheckBox* active_ = nullptr;
  QCheckBox* closeSocket_ = nullptr;
  QLineEdit* password_ = nullptr;
  QComboBox* protocol_ = nullptr;
  QCheckBox* hex_ = nullptr;
  QCheckBox* stop_ = nullptr;
  QPlainTextEdit* send_ = nullptr;
  QPlainTextEdit* pane_ = nullptr;
};

}  // namespace tarn::ui
