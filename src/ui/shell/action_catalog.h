#pragma once
// Every action of the main window, as data: object name, caption, shortcut
// and what decides whether it is enabled.
#include <QString>
#include <vector>

namespace tarn::ui {

enum class ActionKind {
  // Sends something to the device: enabled only while a link has bound a
  // handler to it.
  Device,
  // Opens or toggles a window, or a program setting: always available.
  Program,
  // Edits a list or record held in the pages (scripts, events, lists, module
  // files): enabled by the page rules.
  Page,
};

struct ActionDef {
  const char* name;      // objectName
  const char* caption;   // exact caption ("&" marks the accelerator)
  const char* shortcut;  // QKeySequence text, empty when none
  ActionKind kind;
  bool checkable = false;
};

const std::vector<ActionDef>& MainWindowActions();

}  // namespace tarn::ui
