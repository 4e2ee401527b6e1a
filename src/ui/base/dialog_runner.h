#pragma once
// Modal windows of the program (the directory's device, re-addressing and
// broadcast port windows) run through RunDialog. The program runs them with
// exec(); tests install a script that fills the real widgets and answers.
#include <functional>

class QDialog;

namespace tarn::ui {

// Gets the dialog ready to show (filled, not yet shown); returns the result
// code (QDialog::Accepted or QDialog::Rejected).
using DialogScript = std::function<int(QDialog&)>;

int RunDialog(QDialog& dialog);
// Installs a script (an empty one puts exec() back).
void SetDialogScript(DialogScript script);

}  // namespace tarn::ui
