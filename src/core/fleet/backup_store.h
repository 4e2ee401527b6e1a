#pragma once
// Automatic backups taken before a configuration, module or meter list
// write: what the device held just before it was changed, so that a write
// can be undone.
//
//   <data folder>/backups/<device ID>/<UTC time>-config.devconf          1168 bytes
//   <data folder>/backups/<device ID>/<UTC time>-modules.bin             804 bytes
//   <data folder>/backups/<device ID>/<UTC time>-meterlist-slot<N>.bin   1904 or 2354 bytes
//
// N is the module slot, 1 to 6; the meter list is kept in the form the
// device holds it (short or long).
// The UTC time is "YYYYMMDDTHHMMSS.mmmZ", so names sort in time order; two
// backups in one millisecond get "_2", "_3", ... after the time. Each file is
// written atomically. The newest kKeepPerKind backups of each kind are kept
// per device; older ones are removed after every save.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

enum class BackupKind { Config, Modules, MeterList };

// "config" / "modules" / "meterlist", and the file extension of each kind.
const char* BackupKindName(BackupKind k);
const char* BackupExtension(BackupKind k);

struct BackupEntry {
  std::string path;
  std::string fileName;
  int32_t deviceId = 0;
  BackupKind kind = BackupKind::Config;
  int slot = 0;  // meter lists: the module slot, 1 to 6; 0 for the other kinds
  std::string time;  // "2024-05-17 10:44:23.123 UTC"
  uint64_t size = 0;
};

class BackupStore {
 public:
  static constexpr std::size_t kKeepPerKind = 20;
  using Clock = std::chrono::system_clock;

  // dataFolder: the program's data folder (the backups folder is made inside).
  explicit BackupStore(std::string dataFolder);

  std::string root() const { return root_; }
  std::string folder(int32_t deviceId) const;

  // Saves one backup and prunes the device's older ones of that kind. The
  // path of the new file, or nothing (why says what failed).
  std::optional<std::string> save(int32_t deviceId, BackupKind kind, const std::vector<uint8_t>& bytes,
                                  Clock::time_point utcTime, std::string* why = nullptr) const;

  // A meter list backup of a module slot (1 to 6); otherwise as save.
  std::optional<std::string> saveMeterList(int32_t deviceId, int slot, const std::vector<uint8_t>& bytes,
                                           Clock::time_point utcTime, std::string* why = nullptr) const;

  // The device's backups, newest first.
  std::vector<BackupEntry> list(int32_t deviceId) const;
  // Device IDs that have a backup folder, in ascending order.
  std::vector<int32_t> devices() const;

  // Keeps the newest kKeepPerKind of each kind (meter lists of all slots
  // together are one kind).
  void prune(int32_t deviceId) const;

 private:
  std::optional<std::string> saveNamed(int32_t deviceId, const std::string& tail, const std::vector<uint8_t>& bytes,
                                       Clock::time_point utcTime, std::string* why) const;

  std::string root_;
};

// "20240517T104423.123Z"
std::string BackupTimeStamp(BackupStore::Clock::time_point t);

}  // namespace tarn
