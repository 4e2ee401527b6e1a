/*
 * Copies the device configuration block out of the full record and hands it to a BackupStore
 * rooted in the program settings folder, keyed by the configuration's ID and stamped with the
 * current time.
 */
#include "ui/base/bound_session.h"

#include "core/fleet/backup_store.h"
#include "ui/base/app_context.h"

namespace tarn::ui {

bool BoundSession::BackUpConfiguration(const TFullDeviceConfig& present, const QString& device, std::string& why) {
  const TDeviceConfig cfg = present.get(TFullDeviceConfig::Config);
  const std::vector<uint8_t> bytes(cfg.data(), cfg.data() + TDeviceConfig::Size);
  std::string failed;
  if (BackupStore(App().paths.ProgramSettingsDir)
          .save(cfg.get(TDeviceConfig::ID), BackupKind::Config, bytes, BackupStore::Clock::now(), &failed))
    return true;
  why = "The configuration of " + device.toStdString() + " could not be backed up (" + failed + ")";
  return false;
}

}  // namespace tarn::ui
