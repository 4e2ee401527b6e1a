#pragma once
// The "Modem command" dialog: one entry of a modem script.
#include <QDialog>

#include "core/config/modem_scripts.h"

namespace Ui {
class TfmModemCommand;
}

namespace tarn::ui {

class TfmModemCommand : public QDialog {
  Q_OBJECT
 public:
  explicit TfmModemCommand(QWidget* parent = nullptr);
  ~TfmModemCommand() override;

  // prefix: "Add " or "Edit ".
  void prepare(const QString& prefix, const ModemCommandInput& preset);
  ModemCommandInput values() const;
  Ui::TfmModemCommand* controls() const { return ui; }

  // The values for "Add": "AT", "OK", 1 s, 1 try, no connect.
  static ModemCommandInput addPreset();

 private:
  Ui::TfmModemCommand* ui;
};

// Screen text <-> the one byte per character the script fields hold.
std::string ScriptBytes(const QString& text);
QString ScriptText(const std::string& bytes);

}  // namespace tarn::ui
