#pragma once
// One running configurator per user and data folder. The first start listens
// on a local socket; a second start connects, asks the first to come to the
// front, and exits.
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace tarn::net {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // key: what makes two starts "the same program" (the data folder).
  explicit SingleInstance(const QString& key, QObject* parent = nullptr);

  // True when this is the first instance (now listening). False when another
  // instance runs: it has been asked to activate and this one should exit.
  bool claim();
  const QString& serverName() const { return name_; }

 signals:
  void activateRequested();

 private:
  QString name_;
  QLocalServer server_;
};

}  // namespace tarn::net
