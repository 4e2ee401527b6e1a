#pragma once
// The settings every module page with a line has (status, external
// outputs, line, archive, address, periods, timeout, "Send event" on the
// M-Bus, MODBUS Reader, MODBUS and wave pages): their lists filled, the
// selected slot's values shown, and each edit taken into the slot's block
// at once; a box whose text its field cannot take is marked instead.
#include <QObject>
#include <QString>
#include <array>
#include <functional>

#include "core/modules/module_config.h"
#include "ui/modules/module_pages.h"

class QLineEdit;

namespace tarn::ui {

class ModuleCommonSettings : public QObject {
  Q_OBJECT
 public:
  struct Host {
    std::function<TFullModuleConfig*()> record;
    std::function<int()> slot;
    // The editor is filling controls: change handlers stay quiet.
    std::function<bool()> showing;
    // The record was edited.
    std::function<void()> changed;
    // Marks a box whose text its field cannot take (caption names the
    // field), or clears the mark.
    std::function<void(QLineEdit*, bool bad, const QString& caption)> mark;
  };

  // The controls of the M-Bus, MODBUS Reader, MODBUS and wave pages.
  ModuleCommonSettings(const std::array<ModuleCommonControls, 4>& pages, Host host, QObject* parent);

  // The controls of a module page (a ModulePage); null for pages without.
  const ModuleCommonControls* ofPage(int page) const;
  // Shows a slot's settings on a page's controls.
  void show(const ModuleCommonControls& c, const TFullModuleConfig& cfg, int slot);

 private:
  void setUp(const ModuleCommonControls& c);
  void textEdited(QLineEdit* box);

  std::array<ModuleCommonControls, 4> pages_;
  Host host_;
};

}  // namespace tarn::ui
