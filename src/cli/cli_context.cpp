#include "cli/cli_context.h"

#include <QJsonDocument>

namespace tarn::cli {

int CliContext::fail(const QString& text, int code) const {
  if (err) err(QStringLiteral("tarnctl: ") + text + QLatin1Char('\n'));
  if (json && out) {
    QJsonObject doc;
    doc[QStringLiteral("error")] = text;
    printJson(doc);
  }
  return code;
}

void CliContext::printJson(const QJsonObject& doc) const {
  if (out) out(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
}

bool CliContext::confirm(const QString& question) const {
  if (!inputIsTerminal || !readLine) return false;
  if (err) err(question + QStringLiteral(" [y/N] "));
  const std::optional<QString> answer = readLine();
  if (!answer) return false;
  const QString a = answer->trimmed().toLower();
  return a == QLatin1String("y") || a == QLatin1String("yes");
}

}  // namespace tarn::cli
