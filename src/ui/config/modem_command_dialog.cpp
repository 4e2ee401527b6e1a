/*
 * Converts between screen text and the one-byte-per-character script fields, and runs the dialog
 * that edits one modem script entry. prepare fills the fields from a preset (the Add defaults or a
 * stored entry), OK accepts and No rejects the dialog, and values reads the fields back as bytes.
 */
#include "ui/config/modem_command_dialog.h"

#include <QRegularExpressionValidator>
#include <algorithm>

#include "ui_modem_command_dialog.h"

namespace tarn::ui {

namespace {
constexpr int kCommandChars = 49;
constexpr int kAnswerChars = 9;
}  // namespace

std::string ScriptBytes(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  // Keeps only the low byte of each UTF-16 code unit: characters up to U+00FF round-trip with
  // ScriptText's Latin-1 reading, while U+0141, for example, is stored as 0x41.
  for (QChar c : text) out.push_back(static_cast<char>(c.unicode() & 0xFF));
  return out;
}

QString ScriptText(const std::string& bytes) { return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())); }

TfmModemCommand::TfmModemCommand(QWidget* parent) : QDialog(parent), ui(new Ui::TfmModemCommand) {
  ui->setupUi(this);
  // Digits only.
  ui->edWait1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->edWait1));
  connect(ui->btOk1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui->btNo1, &QPushButton::clicked, this, &QDialog::reject);
}

TfmModemCommand::~TfmModemCommand() { delete ui; }

ModemCommandInput TfmModemCommand::addPreset() {
  ModemCommandInput in;
  in.command = "AT";
  in.answer = "OK";
  in.wait = "1";
  in.repeat = 1;
  in.connect = false;
  return in;
}

void TfmModemCommand::prepare(const QString& prefix, const ModemCommandInput& preset) {
  setWindowTitle(prefix + QStringLiteral("Modem command"));
  // New text is limited to 49 and 9 characters; a stored command or answer
  // that fills its whole field (50 or 10 bytes) is shown whole, so
  // confirming an edit never cuts it.
  ui->edCommand1->setMaxLength(std::max<int>(kCommandChars, static_cast<int>(preset.command.size())));
  ui->edAnswer1->setMaxLength(std::max<int>(kAnswerChars, static_cast<int>(preset.answer.size())));
  ui->edCommand1->setText(ScriptText(preset.command));
  ui->edAnswer1->setText(ScriptText(preset.answer));
  // The wait is shown through UTF-8 but read back through ScriptBytes; for the digits the
  // validator allows, both give the same bytes.
  ui->edWait1->setText(QString::fromStdString(preset.wait));
  ui->spRepeat1->setValue(preset.repeat);
  ui->cbConnect1->setChecked(preset.connect);
}

ModemCommandInput TfmModemCommand::values() const {
  ModemCommandInput in;
  in.command = ScriptBytes(ui->edCommand1->text());
  in.answer = ScriptBytes(ui->edAnswer1->text());
  in.wait = ScriptBytes(ui->edWait1->text());
  in.repeat = ui->spRepeat1->value();
  in.connect = ui->cbConnect1->isChecked();
  return in;
}

}  // namespace tarn::ui
