#pragma once
// tarnctl run inside the test process, as a user on a terminal would run it:
// what it prints is collected in out and err, and a question gets answer.
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "cli/command_table.h"

namespace tarn::test {

inline cli::CliContext TerminalContext(QString& out, QString& err, const std::string& dataFolder,
                                       const QString& answer = QString()) {
  out.clear();
  err.clear();
  cli::CliContext ctx;
  ctx.out = [&out](const QString& s) { out += s; };
  ctx.err = [&err](const QString& s) { err += s; };
  ctx.readLine = [answer]() -> std::optional<QString> { return answer; };
  ctx.inputIsTerminal = true;
  ctx.dataFolder = QString::fromStdString(dataFolder);
  return ctx;
}

inline int RunTarnctlInProcess(QStringList args, cli::CliContext& ctx) {
  args.prepend(QStringLiteral("tarnctl"));
  return cli::RunTarnctl(args, ctx);
}

}  // namespace tarn::test
