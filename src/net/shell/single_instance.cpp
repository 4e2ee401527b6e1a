/*
 * Keeps one running instance per user and key. The constructor builds a socket name from the user
 * ID and the first 12 hex digits of the key's SHA-1. claim either sends an activate line to an
 * instance already listening, or becomes the listener itself and emits activateRequested when a
 * later start sends that line.
 */
#include "net/shell/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalSocket>

namespace tarn::net {

namespace {
const QByteArray kActivate = QByteArrayLiteral("activate\n");
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
  const QByteArray h = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  name_ = QStringLiteral("tarnwell3-%1-%2").arg(::getuid()).arg(QString::fromLatin1(h));
}

bool SingleInstance::claim() {
  {
    QLocalSocket probe;
    probe.connectToServer(name_);
    // A server that answers within 500 ms means another instance holds the name.
    if (probe.waitForConnected(500)) {
      probe.write(kActivate);
      probe.waitForBytesWritten(1000);
      probe.disconnectFromServer();
      return false;
    }
  }
  // Nobody answers: a socket file left by a crashed instance is stale.
  QLocalServer::removeServer(name_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name_)) return true;  // cannot guard; run anyway
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_.nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        // trimmed drops the newline, so "activate" anywhere in a read counts.
        if (s->readAll().contains(kActivate.trimmed())) emit activateRequested();
      });
    }
  });
  return true;
}

}  // namespace tarn::net
