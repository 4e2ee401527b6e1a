#pragma once
// The plain connection to a device's log port: the device writes readable
// text there; nothing on it is masked or framed.
#include <QTcpSocket>

namespace tarn::net {

class TTCPSocket : public QTcpSocket {
  Q_OBJECT
 public:
  explicit TTCPSocket(QObject* parent = nullptr);
  // Closes any earlier connection and connects to host:port.
  void Connect(const QString& AHost, quint16 APort);
  qint64 SendData(const char* Buff, qint64 Size);

  bool SocAccept = true;  // true after creation and after an accept, false after each send

 signals:
  void textReceived(const QByteArray& text);
};

}  // namespace tarn::net
