#pragma once
// A main window holding a module record whose slot holds one module type
// (the other slots empty), shown on the module pages with that slot
// selected, as after a module configuration was read.
#include <functional>

#include "core/modules/module_types.h"
#include "ui/modules/module_editor.h"
#include "ui/shell/main_form.h"

namespace tarn::test {

inline void HoldModuleRecord(ui::TfmMainForm& main, std::size_t slot, unsigned type,
                             const std::function<void(TModuleBlock&)>& edit = {}) {
  TFullModuleConfig cfg;
  for (std::size_t k = 0; k < TFullModuleConfig::kSlots; ++k) ApplyModuleTemplate(cfg, k, mtEmpty);
  ApplyModuleTemplate(cfg, slot, type);
  if (edit) {
    TModuleBlock b = cfg.block(slot);
    edit(b);
    cfg.setBlock(slot, b);
  }
  main.context().ModuleConfig() = cfg;
  main.context().setModuleRecord(&main.context().ModuleConfig());
  main.GetModuleConfig(main.context().ModuleConfig());
  main.moduleEditor()->selectSlot(int(slot));
}

}  // namespace tarn::test
