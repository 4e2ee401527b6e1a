/*
 * Expands each action list macro once, with a row macro that makes one ActionDef per entry, into a
 * function-local static vector that is built on the first call.
 */
#include "ui/base/action_catalog.h"

namespace tarn::ui {

#define TARN_ACTION_ROW(id, caption, shortcut, kind, checkable) \
  ActionDef{ActionId::id.name(), caption, shortcut, ActionKind::kind, checkable},

const std::vector<ActionDef>& MainWindowActions() {
  static const std::vector<ActionDef> list = {TARN_MAIN_WINDOW_ACTIONS(TARN_ACTION_ROW)};
  return list;
}

const std::vector<ActionDef>& DeviceListActions() {
  static const std::vector<ActionDef> list = {TARN_DEVICE_LIST_ACTIONS(TARN_ACTION_ROW)};
  return list;
}

const std::vector<ActionDef>& UpdateListActions() {
  static const std::vector<ActionDef> list = {TARN_UPDATE_LIST_ACTIONS(TARN_ACTION_ROW)};
  return list;
}

#undef TARN_ACTION_ROW

}  // namespace tarn::ui
