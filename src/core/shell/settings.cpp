#include "core/shell/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "core/shell/ini.h"

namespace fs = std::filesystem;

namespace tarn {

ProgramPaths ComputeProgramPaths(const std::string& executableName) {
  std::string dir;
  if (const char* d = std::getenv("TARNWELL_DATA_DIR"); d && *d) {
    dir = d;
  } else {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
      base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
      base = std::string(h) + "/.local/share";
    else
      base = ".";
    dir = base + "/" + kProgramTitle;
  }
  if (dir.back() != '/') dir += '/';
  ProgramPaths p;
  p.ProgramSettingsDir = dir;
  p.SettingsFileName = dir + fs::path(executableName).replace_extension(".ini").filename().string();
  p.UpdatesDir = dir + "updates/";
  p.DeviceListFile = dir + "DeviceList.ini";
  p.UpdateListFile = dir + "UpdateDeviceList.ini";
  return p;
}

namespace {
// Moves a file unless one is already at the target: a hard link is made
// (which fails if the target exists, so a file that appears meanwhile is
// never overwritten either) and the original removed.
void moveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec) || fs::exists(to, ec)) return;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return;
  }
  if (errno != EXDEV && errno != EPERM) return;
  // Another file system (or one without hard links): copy, refusing an
  // existing target, then remove the original.
  ec.clear();
  if (fs::copy_file(from, to, fs::copy_options::none, ec) && !ec) fs::remove(from, ec);
}
}  // namespace

bool MigrateFirstStart(const ProgramPaths& paths, const std::string& currentDir,
                       const std::string& executablePath) {
  std::error_code ec;
  if (fs::is_directory(paths.UpdatesDir, ec)) return false;
  fs::create_directories(paths.UpdatesDir, ec);
  const fs::path cur(currentDir);
  moveFile(cur / "DeviceList.ini", paths.DeviceListFile);
  moveFile(cur / "UpdateDeviceList.ini", paths.UpdateListFile);
  fs::path old(executablePath);
  old.replace_extension(".ini");
  if (fs::weakly_canonical(old, ec) != fs::weakly_canonical(paths.SettingsFileName, ec))
    moveFile(old, paths.SettingsFileName);
  return true;
}

std::string BoolText(bool b) { return b ? "True" : "False"; }

std::optional<bool> ParseBool(const std::string& s) {
  std::string l;
  for (char c : s) l += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  if (l == "true" || l == "1" || l == "-1") return true;
  if (l == "false" || l == "0") return false;
  if (auto n = ParseInt(s)) return *n != 0;
  return std::nullopt;
}

std::optional<long long> ParseInt(const std::string& s) {
  if (s.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != '\0') return std::nullopt;
  return v;
}

namespace {
// Loads the file for an access. A missing file is an empty store (it is
// created by the first write); an unreadable one is an error.
bool open(const std::string& file, IniFile& ini) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    ini = IniFile();
    return !ec;
  }
  return IniFile::load(file, ini);
}
// The settings file is rewritten (atomically, by rename) at every single
// write, and most writes come from the user-interface thread: a window's
// remembered port, a check box, a recent address. A disk sync there can
// stall the window for seconds on a busy or slow disk, so settings are not
// synced; a crash right after a write can at worst lose that write (or, on
// a file system that does not order the rename after the data, leave an
// empty file, which reads as all defaults). The device list and the user's
// own files are synced (WriteFileAtomic's default), because losing them is
// not harmless.
bool saveIni(const std::string& file, const IniFile& ini) {
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  return WriteFileAtomic(file, ini.serialize(), FileSync::None);
}
}  // namespace

std::optional<std::string> Settings::ReadWriteSetting(bool write, const std::string& key, const std::string& value,
                                                      const std::string& section) const {
  IniFile ini;
  if (!open(file_, ini)) return std::nullopt;
  if (!write)
    if (auto v = ini.value(section, key)) return v;
  ini.setValue(section, key, value);
  if (!saveIni(file_, ini)) return std::nullopt;
  return value;
}

long long Settings::readInt(const std::string& key, long long def, const std::string& section) const {
  auto v = ReadWriteSetting(false, key, std::to_string(def), section);
  if (!v) return def;
  auto n = ParseInt(*v);
  return n ? *n : def;
}

bool Settings::readBool(const std::string& key, bool def, const std::string& section) const {
  auto v = ReadWriteSetting(false, key, BoolText(def), section);
  if (!v) return def;
  auto b = ParseBool(*v);
  return b ? *b : def;
}

std::string Settings::readText(const std::string& key, const std::string& def, const std::string& section) const {
  auto v = ReadWriteSetting(false, key, def, section);
  return v ? *v : def;
}

void Settings::writeInt(const std::string& key, long long v, const std::string& section) const {
  ReadWriteSetting(true, key, std::to_string(v), section);
}
void Settings::writeBool(const std::string& key, bool v, const std::string& section) const {
  ReadWriteSetting(true, key, BoolText(v), section);
}
void Settings::writeText(const std::string& key, const std::string& v, const std::string& section) const {
  ReadWriteSetting(true, key, v, section);
}

std::string Settings::ReadSectionValue(const std::string& section, const std::string& key,
                                       const std::string& def) const {
  IniFile ini;
  if (!open(file_, ini)) return def;
  return ini.value(section, key, def);
}

bool Settings::WriteSectionValue(const std::string& section, const std::string& key, const std::string& value) const {
  IniFile ini;
  if (!open(file_, ini)) return false;
  ini.setValue(section, key, value);
  return saveIni(file_, ini);
}

std::vector<std::string> Settings::LoadRecentList(const std::string& section) const {
  IniFile ini;
  if (!open(file_, ini)) return {};
  return ini.keys(section);
}

void Settings::SaveRecentList(const std::string& section, const std::string& newItem,
                              std::vector<std::string>& items) const {
  if (!newItem.empty()) {
    // The stored keys are matched without case, so an entry that differs
    // from the new one only in case is the same entry: it moves to the top
    // in its new spelling instead of staying behind as a second line.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const std::string& it) { return IniKeyEquals(it, newItem); }),
                items.end());
    items.insert(items.begin(), newItem);
  }
  IniFile ini;
  if (!open(file_, ini)) return;
  ini.removeSection(section);
  std::vector<std::string> written;
  for (const std::string& it : items) {
    if (written.size() >= kRecentListMax) break;
    // Keys are matched without case, so two items differing only in case
    // would collapse into one key; write the first only.
    if (std::any_of(written.begin(), written.end(), [&](const std::string& w) { return IniKeyEquals(w, it); }))
      continue;
    ini.setValue(section, it, "");
    written.push_back(it);
  }
  if (written.empty()) {
    ini.ensureSection(section);  // an empty list still leaves its section
  }
  saveIni(file_, ini);
}

ProgramValues LoadProgramValues(const Settings& s) {
  ProgramValues v;
  v.FirmwareVersion = s.readInt("FirmwareVersion", 0);
  v.FirmwareBREL = s.readText("FirmwareBREL", "");
  v.FirmwareBREL200 = s.readText("FirmwareBREL200", "");
  v.FirmwareBRReader = s.readText("FirmwareBRReader", "");
  v.FirmwareBRReader200 = s.readText("FirmwareBRReader200", "");
  v.FirmwareBRReader400 = s.readText("FirmwareBRReader400", "");
  v.HelpFileVersionLT = s.readInt("HelpFileVersionLT", 0);
  v.HelpFileLT = s.readText("HelpFileLT", "");
  v.HelpFileVersionEN = s.readInt("HelpFileVersionEN", 0);
  v.HelpFileEN = s.readText("HelpFileEN", "");
  v.HelpFileVersionRU = s.readInt("HelpFileVersionRU", 0);
  v.HelpFileRU = s.readText("HelpFileRU", "");
  v.ShowInfoWindow = s.readBool("ShowInfoWindow", true);
  return v;
}

}  // namespace tarn
