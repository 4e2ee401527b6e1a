#pragma once
// The three modem script lists of the Modem page ("Dialing", "Hangup",
// "Listening"): rows over the entries of the current configuration, the
// command dialog, and the six buttons under each list. Edits go into the
// record at once.
#include <QObject>
#include <QPushButton>
#include <array>
#include <functional>
#include <optional>

#include "core/config/modem_scripts.h"

class QTreeWidget;

namespace tarn::ui {

class TModemPage;
class TfmModemCommand;

class TModemScriptsEditor : public QObject {
  Q_OBJECT
 public:
  // current: the configuration being edited (null when none).
  TModemScriptsEditor(TModemPage* page, std::function<TFullDeviceConfig*()> current, QObject* parent = nullptr);

  // Fills the three lists from the current configuration.
  void showAll();
  void showScript(ModemScript s);

  // The six buttons of every list work only on the USB link.
  void setButtonsEnabled(bool on);

  // Handlers (each serves all three lists).
  void addCommand(ModemScript s);
  void editCommand(ModemScript s);
  void deleteCommand(ModemScript s);
  void moveCommand(ModemScript s, bool up);
  void defaultCommands(ModemScript s);

  QTreeWidget* list(ModemScript s) const { return lists_[static_cast<int>(s)]; }
  QPushButton* button(ModemScript s, const char* role) const;

  // Runs the dialog; true on OK. Tests replace it.
  std::function<bool(TfmModemCommand&)> runDialog;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void runCommandDialog(ModemScript s, int index, const QString& prefix, const ModemCommandInput& preset);
  int selectedRow(ModemScript s) const;
  bool rowEmpty(ModemScript s, int row) const;
  std::optional<TDeviceConfig> config() const;
  void commit(const TDeviceConfig& cfg);

  TModemPage* page_;
  std::function<TFullDeviceConfig*()> current_;
  std::array<QTreeWidget*, 3> lists_{};
  std::array<std::vector<QPushButton*>, 3> buttons_;
  // Counts the configurations shown; an edit started under one applies to it only.
  int generation_ = 0;
};

}  // namespace tarn::ui
