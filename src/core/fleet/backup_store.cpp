/*
 * Keeps backup files per device under root_/<id>, one file per save, each named by a millisecond
 * UTC stamp plus a kind tail, so the name alone gives kind, module slot and time. save and
 * saveMeterList choose the tail; saveNamed writes the file and then calls prune, which walks
 * list()'s newest-first order. list recognises files only through ParseName, so files with other
 * names are neither listed nor pruned. devices finds device folders by their numeric names.
 */
#include "core/fleet/backup_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/shell/ini.h"

namespace fs = std::filesystem;

namespace tarn {

const char* BackupKindName(BackupKind k) {
  switch (k) {
    case BackupKind::Config:
      return "config";
    case BackupKind::Modules:
      return "modules";
    case BackupKind::MeterList:
      return "meterlist";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}
const char* BackupExtension(BackupKind k) { return k == BackupKind::Config ? ".devconf" : ".bin"; }

std::string BackupTimeStamp(BackupStore::Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Whole seconds go to gmtime_r and the remainder becomes the last three digits; 61500 ms since
  // the epoch gives seconds 61 and the suffix .500.
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&secs, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms % 1000));
  return text;
}

namespace {

constexpr int kMeterListSlots = 6;

// "-config.devconf", "-modules.bin", "-meterlist-slot3.bin".
std::string Tail(BackupKind kind, int slot) {
  std::string tail = std::string("-") + BackupKindName(kind);
  if (kind == BackupKind::MeterList) tail += "-slot" + std::to_string(slot);
  return tail + BackupExtension(kind);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "20240517T104423.123Z[_n]-config.devconf" -> kind, slot and readable time.
bool ParseName(const std::string& name, BackupKind& kind, int& slot, std::string& time) {
  bool found = false;
  // The Config and Modules tails are tried first with slot 0; the meter-list loop below runs only
  // if neither matched.
  for (BackupKind k : {BackupKind::Config, BackupKind::Modules}) {
    if (!found && EndsWith(name, Tail(k, 0))) {
      kind = k;
      slot = 0;
      found = true;
    }
  }
  for (int n = 1; n <= kMeterListSlots && !found; ++n) {
    if (EndsWith(name, Tail(BackupKind::MeterList, n))) {
      kind = BackupKind::MeterList;
      slot = n;
      found = true;
    }
  }
  // Requires room for the 20-character stamp ahead of the tail; anything between stamp and tail,
  // such as "_2", passes this length test.
  if (!found || name.size() < 20 + Tail(kind, slot).size()) return false;
  const std::string s = name.substr(0, 20);
  // Only the separators at positions 8, 15 and 19 are checked; the digits are copied into the
  // readable time as they stand.
  if (s[8] != 'T' || s[15] != '.' || s[19] != 'Z') return false;
  time = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + " " + s.substr(9, 2) + ":" +
         s.substr(11, 2) + ":" + s.substr(13, 2) + "." + s.substr(16, 3) + " UTC";
  return true;
}

// Name order is time order, "_n" after the plain name of the same time.
std::string SortKey(const std::string& name) {
  // Searching from position 20 skips the stamp, so the first dash found starts the tail:
  // "...123Z_2-config.devconf" gives "...123Z_2", and a plain "...123Z-config.devconf" gives
  // "...123Z_0".
  const std::size_t dash = name.find('-', 20);
  std::string stamp = name.substr(0, dash);
  if (stamp.size() == 20) stamp += "_0";
  return stamp;
}

}  // namespace

BackupStore::BackupStore(std::string dataFolder) {
  root_ = std::move(dataFolder);
  // Adds a separator only when one is missing, so "data" and "data/" both give "data/backups"; an
  // empty folder gives the relative "backups".
  if (!root_.empty() && root_.back() != '/') root_ += '/';
  root_ += "backups";
}

std::string BackupStore::folder(int32_t deviceId) const { return root_ + "/" + std::to_string(deviceId); }

std::optional<std::string> BackupStore::save(int32_t deviceId, BackupKind kind, const std::vector<uint8_t>& bytes,
                                             Clock::time_point utcTime, std::string* why) const {
  if (kind == BackupKind::MeterList) {
    if (why) *why = "A meter list backup names its module slot.";
    return std::nullopt;
  }
  return saveNamed(deviceId, Tail(kind, 0), bytes, utcTime, why);
}

std::optional<std::string> BackupStore::saveMeterList(int32_t deviceId, int slot, const std::vector<uint8_t>& bytes,
                                                      Clock::time_point utcTime, std::string* why) const {
  if (slot < 1 || slot > kMeterListSlots) {
    if (why) *why = "There is no module slot " + std::to_string(slot) + ".";
    return std::nullopt;
  }
  return saveNamed(deviceId, Tail(BackupKind::MeterList, slot), bytes, utcTime, why);
}

std::optional<std::string> BackupStore::saveNamed(int32_t deviceId, const std::string& tail,
                                                  const std::vector<uint8_t>& bytes, Clock::time_point utcTime,
                                                  std::string* why) const {
  const std::string dir = folder(deviceId);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    if (why) *why = "Could not make the backup folder " + dir + ": " + ec.message() + ".";
    return std::nullopt;
  }
  const std::string stamp = BackupTimeStamp(utcTime);
  std::string path = dir + "/" + stamp + tail;
  // Numbering starts at 2, so the second file with one stamp gets "_2"; if exists reports an error
  // through ec, it returns false and the current path is used.
  for (int n = 2; fs::exists(path, ec); ++n) path = dir + "/" + stamp + "_" + std::to_string(n) + tail;
  if (!WriteFileAtomic(path, std::string(bytes.begin(), bytes.end()))) {
    if (why) *why = "Could not write the backup " + path + ".";
    return std::nullopt;
  }
  // Pruning runs after the write, so the new file is counted among the kept ones of its kind.
  prune(deviceId);
  return path;
}

std::vector<BackupEntry> BackupStore::list(int32_t deviceId) const {
  std::vector<BackupEntry> out;
  std::error_code ec;
  // A missing or unreadable folder sets ec and yields an empty list; an error during iteration
  // ends it early.
  for (fs::directory_iterator it(folder(deviceId), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    BackupEntry e;
    e.fileName = it->path().filename().string();
    if (!ParseName(e.fileName, e.kind, e.slot, e.time)) continue;
    e.path = it->path().string();
    e.deviceId = deviceId;
    e.size = it->file_size(ec);
    out.push_back(std::move(e));
  }
  // Descending key order puts the newest first, and for one stamp it puts "_2" before the plain
  // name, because "_2" sorts above "_0".
  std::sort(out.begin(), out.end(),
            [](const BackupEntry& a, const BackupEntry& b) { return SortKey(a.fileName) > SortKey(b.fileName); });
  return out;
}

std::vector<int32_t> BackupStore::devices() const {
  std::vector<int32_t> ids;
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string name = it->path().filename().string();
    char* stop = nullptr;
    const long long v = std::strtoll(name.c_str(), &stop, 10);
    // Skips empty names, names with trailing non-digits such as "17a", and values outside int32
    // rather than truncating them.
    if (name.empty() || *stop != 0 || v < INT32_MIN || v > INT32_MAX) continue;
    ids.push_back(static_cast<int32_t>(v));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void BackupStore::prune(int32_t deviceId) const {
  std::size_t kept[3] = {0, 0, 0};
  std::error_code ec;
  for (const BackupEntry& e : list(deviceId)) {
    // The enum value indexes the counter, so all meter-list slots share one count; because list is
    // newest first, the first kKeepPerKind of each kind survive and the rest are removed, with
    // removal errors ignored.
    std::size_t& n = kept[static_cast<std::size_t>(e.kind)];
    if (++n > kKeepPerKind) fs::remove(e.path, ec);
  }
}

}  // namespace tarn
