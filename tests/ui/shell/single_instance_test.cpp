/*
 * Runs the real program (TARNWELL3_EXE) in child processes to check that one data folder allows
 * only one running instance at a time. The first test starts an instance and waits until its local
 * server accepts connections. It then starts a second instance on the same folder and expects it
 * to exit normally with code 0, while the first logs the activation to stderr and keeps running. A
 * third instance on another folder stays up. The second test leaves a bound socket file with no
 * listener, the way a killed instance would, and checks that claim() takes it over.
 */
#include "net/shell/single_instance.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <cstring>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "support/temp_dir.h"

namespace {

// The caller owns the returned process and must wait for it to start. The data folder reaches the
// program through the environment, and the offscreen platform lets it run without a display.
QProcess* startConfigurator(const std::string& dataDir) {
  auto* p = new QProcess;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TARNWELL_DATA_DIR"), QString::fromStdString(dataDir));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p->setProcessEnvironment(env);
  p->start(QStringLiteral(TARNWELL3_EXE), QStringList{});
  return p;
}

// A successful connect proves a server is listening, not just that a socket file exists. Each try
// costs up to 100 ms plus a 50 ms pause, so 20000 ms allows roughly 130 tries.
bool waitListening(const QString& name, int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QLocalSocket s;
    s.connectToServer(name);
    if (s.waitForConnected(100)) return true;
    QTest::qWait(50);
  }
  return false;
}

}  // namespace

TEST(SingleInstance, SecondStartActivatesTheFirstAndExitsWithZero) {
  tarn::test::TempDir data;
  std::unique_ptr<QProcess> first(startConfigurator(data.path()));
  ASSERT_TRUE(first->waitForStarted(10000));
  // The probe is never claimed and only supplies serverName(). Its key is the folder path with a
  // trailing slash.
  tarn::net::SingleInstance probe(QString::fromStdString(data.path() + "/"));
  ASSERT_TRUE(waitListening(probe.serverName(), 20000)) << first->readAllStandardError().toStdString();

  std::unique_ptr<QProcess> second(startConfigurator(data.path()));
  ASSERT_TRUE(second->waitForFinished(20000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);

  QDeadlineTimer deadline(10000);
  QByteArray err;
  // Stderr arrives in chunks, so it is accumulated until the message appears or 10 s pass.
  while (!err.contains("activated by a second start") && !deadline.hasExpired()) {
    first->waitForReadyRead(100);
    err += first->readAllStandardError();
  }
  EXPECT_TRUE(err.contains("activated by a second start")) << err.toStdString();
  EXPECT_EQ(first->state(), QProcess::Running);

  // A different data folder is a different program instance.
  tarn::test::TempDir other;
  std::unique_ptr<QProcess> third(startConfigurator(other.path()));
  // Not finishing within 1.5 s shows the third instance found no owner for its folder and kept
  // running.
  EXPECT_FALSE(third->waitForFinished(1500));
  third->terminate();
  third->waitForFinished(5000);
  first->terminate();
  first->waitForFinished(5000);
}

TEST(SingleInstance, StaleSocketFromACrashedInstanceIsTakenOver) {
  tarn::test::TempDir data;
  const QString key = QString::fromStdString(data.path());
  tarn::net::SingleInstance c(key);
  // What a killed instance leaves behind: a bound socket file nobody listens on.
  const QByteArray path = (QDir::tempPath() + QLatin1Char('/') + c.serverName()).toLocal8Bit();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The last byte of sun_path stays zero from the value-initialisation, so the path is always
  // terminated; a longer path is cut short.
  std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

  EXPECT_TRUE(c.claim());
  tarn::net::SingleInstance d(key);
  // d fails because c now owns a live listener on the same name.
  EXPECT_FALSE(d.claim());  // c now answers
}
