/*
 * Runs the built executable once with --version and once with --help, after removing
 * QT_QPA_PLATFORM and DISPLAY from its environment, so both must answer without opening a display.
 * Each run must exit with code 0 within 10 s, --version must print exactly the product line and
 * --help must mention --demo.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

TEST(CommandLine, VersionAndHelpAnswerWithoutADisplay) {
  for (const char* arg : {"--version", "--help"}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNWELL3_EXE), QStringList{QString::fromLatin1(arg)});
    ASSERT_TRUE(p.waitForFinished(10000)) << arg;
    EXPECT_EQ(p.exitCode(), 0) << arg;
    const QByteArray out = p.readAllStandardOutput();
    if (std::string(arg) == "--version")
      EXPECT_EQ(out.trimmed(), QByteArrayLiteral("Tarnwell III configurator " TARN_VERSION));
    else
      EXPECT_TRUE(out.contains("--demo")) << out.toStdString();
  }
}
