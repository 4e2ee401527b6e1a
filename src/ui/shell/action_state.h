#pragma once
// The main window's update pass: every enabled/visible/checked state that
// follows from the window's present state, recomputed in one place whenever
// the application goes idle. It keeps no state of its own.
namespace tarn::ui {

class TfmMainForm;

void ActionListUpdate(TfmMainForm& w);

// A transfer (configuration or module write, archive read, firmware, list)
// runs on the bound link.
bool TransferRunning(const TfmMainForm& w);

}  // namespace tarn::ui
