#pragma once
// The message center's server (TEtherMessageCenter): devices configured to
// call a remote server connect here (port 37775 unless given) and deliver
// archive records, registration data and events; each connection runs its
// own MessageCenterSession, so several devices can call at once. Records
// go to the record sink, the trace and the raw traffic to whoever shows
// them (the test window).
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <functional>
#include <memory>

#include "core/archives/message_center.h"

class QTcpSocket;

namespace tarn::net {

class TEtherMessageCenter : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kDefaultPort = 37775;
  explicit TEtherMessageCenter(QObject* parent = nullptr);
  ~TEtherMessageCenter() override;

  // Starts listening; false (with why) when the port cannot be had.
  bool Activate(quint16 port, const QHostAddress& address = QHostAddress::Any, QString* why = nullptr);
  void Deactivate();
  bool active() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  int connections() const;

  // The password the center asks the devices for data with (at most 7 digits).
  void setPassword(uint32_t p) { password_ = p; }
  // "Close socket when end read".
  void setCloseWhenEnd(bool on) { closeWhenEnd_ = on; }
  // Where records go (the archive window's intake); answers as
  // ShowArchiveRecord does.
  MessageCenterSession::RecordSink recordSink;

 signals:
  void traceLine(const QString& line);
  // Raw bytes: received 0, sent 1.
  void traffic(int direction, const QByteArray& bytes);

 private:
  void accept();

  QTcpServer server_;
  uint32_t password_ = 0;
  bool closeWhenEnd_ = true;
  std::vector<QPointer<QTcpSocket>> clients_;
};

}  // namespace tarn::net
