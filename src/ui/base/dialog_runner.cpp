/*
 * With a script installed, RunDialog lets it answer without showing the dialog, then accepts or
 * rejects the dialog to match; otherwise it runs exec.
 */
#include "ui/base/dialog_runner.h"

#include <QDialog>

namespace tarn::ui {

namespace {
DialogScript& Script() {
  static DialogScript s;
  return s;
}
}  // namespace

int RunDialog(QDialog& dialog) {
  if (Script()) {
    const int r = Script()(dialog);
    if (r == QDialog::Accepted) dialog.accept(); else dialog.reject();
    return r;
  }
  return dialog.exec();
}

void SetDialogScript(DialogScript script) { Script() = std::move(script); }

}  // namespace tarn::ui
