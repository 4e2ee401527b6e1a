#pragma once
// The program settings store: one INI file, opened, used and closed again for
// every access, so several windows (and the self-update thread) never hold a
// stale copy. Failures are silent: a read that fails gives the caller's
// default, a write that fails leaves the file as it was.
#include <optional>
#include <string>
#include <vector>

namespace tarn {

constexpr const char* kProgramTitle = "Tarnwell III configurator";
constexpr const char* kProgramSection = "Program settings";

// Where the program keeps its files. Folders end with '/'.
struct ProgramPaths {
  std::string ProgramSettingsDir;
  std::string SettingsFileName;
  std::string UpdatesDir;
  std::string DeviceListFile;
  std::string UpdateListFile;
};

// TARNWELL_DATA_DIR when set, else $XDG_DATA_HOME (or ~/.local/share) +
// "/Tarnwell III configurator/". The settings file is named after the
// executable ("tarnwell3" -> "tarnwell3.ini").
ProgramPaths ComputeProgramPaths(const std::string& executableName);

// First start of this folder layout (no updates folder yet): creates it and
// moves DeviceList.ini and UpdateDeviceList.ini from currentDir and the old
// settings file from beside the executable. Does nothing on later starts.
// Returns true when it was a first start.
bool MigrateFirstStart(const ProgramPaths& paths, const std::string& currentDir,
                       const std::string& executablePath);

// Booleans are stored the way the settings files have always held them
// ("True"/"False"); "1"/"0" and any case are read too.
std::string BoolText(bool b);
std::optional<bool> ParseBool(const std::string& s);
std::optional<long long> ParseInt(const std::string& s);

class Settings {
 public:
  explicit Settings(std::string file) : file_(std::move(file)) {}
  const std::string& fileName() const { return file_; }

  // Write false: the stored text when the key exists, else value is written
  // and returned. Write true: value is written and returned. nullopt when
  // the file could not be read or written.
  std::optional<std::string> ReadWriteSetting(bool write, const std::string& key, const std::string& value,
                                              const std::string& section = kProgramSection) const;
  // Typed forms of the read-or-create rule.
  long long readInt(const std::string& key, long long def, const std::string& section = kProgramSection) const;
  bool readBool(const std::string& key, bool def, const std::string& section = kProgramSection) const;
  std::string readText(const std::string& key, const std::string& def,
                       const std::string& section = kProgramSection) const;
  void writeInt(const std::string& key, long long v, const std::string& section = kProgramSection) const;
  void writeBool(const std::string& key, bool v, const std::string& section = kProgramSection) const;
  void writeText(const std::string& key, const std::string& v, const std::string& section = kProgramSection) const;

  // Reads, never writes.
  std::string ReadSectionValue(const std::string& section, const std::string& key, const std::string& def) const;
  bool WriteSectionValue(const std::string& section, const std::string& key, const std::string& value) const;

  // Key names of the section, in file order (values unused).
  std::vector<std::string> LoadRecentList(const std::string& section) const;
  // Moves (or inserts) newItem to the top of items, keeps at most 10 and
  // rewrites the section with them. An empty newItem leaves items as they
  // are; the section is rewritten all the same.
  void SaveRecentList(const std::string& section, const std::string& newItem, std::vector<std::string>& items) const;

  static constexpr std::size_t kRecentListMax = 10;

 private:
  std::string file_;
};

// Values every part of the program reads, loaded once at start.
struct ProgramValues {
  long long FirmwareVersion = 0;
  std::string FirmwareBREL, FirmwareBREL200, FirmwareBRReader, FirmwareBRReader200, FirmwareBRReader400;
  long long HelpFileVersionLT = 0, HelpFileVersionEN = 0, HelpFileVersionRU = 0;
  std::string HelpFileLT, HelpFileEN, HelpFileRU;
  bool ShowInfoWindow = true;
};

// Reads the values (creating missing keys with their defaults).
ProgramValues LoadProgramValues(const Settings& s);

}  // namespace tarn
