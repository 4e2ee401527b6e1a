#pragma once
// Plain Windows-style INI text: "[Section]" lines and "Key=Value" lines.
// No escaping of any kind; bytes (UTF-8 section names included) are kept as
// they are; sections and keys keep their file order; CRLF and LF both read;
// lookups ignore ASCII case as Windows does. Lines that are neither (blank
// lines, ";" comments) are kept where they stand. Sections are found through
// an index, so reading a file with many sections stays linear.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarn {

class IniFile {
 public:
  struct Line {
    std::string key;    // empty for a kept non-entry line
    std::string value;  // the entry's value, or the kept line's raw text
    bool entry = true;
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
    // The first entry with that key (ignoring ASCII case).
    std::optional<std::string> value(const std::string& key) const;
  };

  // What a second header of a name already seen (ignoring case) does.
  enum class RepeatedSections {
    Merge,     // its lines join the first section of that name, as Windows reads it
    KeepApart  // it starts a section of its own (lookups by name find the first)
  };

  // Parses text. Never fails: anything unrecognised is kept as a raw line.
  static IniFile parse(const std::string& text, RepeatedSections repeated = RepeatedSections::Merge);
  std::string serialize() const;  // CRLF line ends

  // Reads a file; a missing or unreadable file gives an empty IniFile and
  // false. Files over maxBytes are refused (false) rather than loaded.
  static bool load(const std::string& path, IniFile& out, std::size_t maxBytes = 64u << 20);
  // Writes a temporary file beside path and renames it over path, so a crash
  // leaves either the old or the new file. Returns false on any failure.
  bool save(const std::string& path) const;

  std::vector<std::string> sectionNames() const;
  bool hasSection(const std::string& section) const;
  std::vector<std::string> keys(const std::string& section) const;
  std::optional<std::string> value(const std::string& section, const std::string& key) const;
  std::string value(const std::string& section, const std::string& key, const std::string& def) const;
  void setValue(const std::string& section, const std::string& key, const std::string& value);
  bool removeKey(const std::string& section, const std::string& key);
  bool removeSection(const std::string& section);
  void ensureSection(const std::string& section);
  void clear() {
    sections_.clear();
    index_.clear();
    hasHead_ = false;
  }

  const std::vector<Section>& sections() const { return sections_; }

 private:
  Section* find(const std::string& name);
  const Section* find(const std::string& name) const;
  void addSection(const std::string& name);
  void reindex();
  std::vector<Section> sections_;  // sections_[0] may be the nameless head (lines before any section)
  // Lower-cased name -> position in sections_ of the first section of that name.
  std::unordered_map<std::string, std::size_t> index_;
  bool hasHead_ = false;
  bool bom_ = false;  // the file began with a UTF-8 byte order mark
};

bool IniKeyEquals(const std::string& a, const std::string& b);

// Whether a file write waits until the data is on the disk.
enum class FileSync { Disk, None };

// Writes bytes to path atomically (temporary file in the same folder,
// rename over path). With FileSync::Disk the data is synced before the
// rename, so after a crash the file holds the old or the new bytes; with
// None the sync is skipped (the caller accepts losing the last write).
// Returns false on any failure and leaves path untouched.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, FileSync sync = FileSync::Disk);
// Files synced to disk by WriteFileAtomic since the program started (what a
// write from the user-interface thread must not add to).
std::size_t FileSyncCount();
// Reads a whole regular file; false when missing, unreadable, not a regular
// file (a FIFO or device node is refused at once, never waited on) or larger
// than maxBytes. The name is taken as bytes, UTF-8 or not.
bool ReadFileBytes(const std::string& path, std::string& out, std::size_t maxBytes = 64u << 20);

}  // namespace tarn
