#include "core/shell/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

namespace tarn {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(const std::string& s) {
  std::string l(s);
  for (char& c : l) c = lower(c);
  return l;
}

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool IniKeyEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

IniFile IniFile::parse(const std::string& text, RepeatedSections repeated) {
  IniFile ini;
  Section* cur = nullptr;
  std::size_t pos = 0;
  // A UTF-8 byte order mark at the very start is not part of the first line;
  // it is written back as it was found.
  if (text.compare(0, 3, kBom) == 0) {
    pos = 3;
    ini.bom_ = true;
  }
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      const std::string name = t.substr(1, t.size() - 2);
      cur = repeated == RepeatedSections::Merge ? ini.find(name) : nullptr;
      if (!cur) {
        ini.addSection(name);
        cur = &ini.sections_.back();
      }
      continue;
    }
    if (!cur) {
      if (!ini.hasHead_) {
        ini.sections_.insert(ini.sections_.begin(), Section{});
        ini.hasHead_ = true;
        ini.reindex();
      }
      cur = &ini.sections_.front();
    }
    const std::size_t eq = line.find('=');
    if (t.empty() || t[0] == ';' || eq == std::string::npos || trim(line.substr(0, eq)).empty()) {
      cur->lines.push_back(Line{{}, line, false});
      continue;
    }
    cur->lines.push_back(Line{trim(line.substr(0, eq)), trim(line.substr(eq + 1)), true});
  }
  // The head pseudo-section may have been created after other sections were
  // pushed only when the file starts with stray lines, so pointers stay valid:
  // it is always inserted before any named section exists.
  return ini;
}

std::string IniFile::serialize() const {
  std::string out = bom_ ? kBom : "";
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (!(s == 0 && hasHead_)) out += "[" + sec.name + "]\r\n";
    for (const Line& l : sec.lines) {
      if (l.entry)
        out += l.key + "=" + l.value + "\r\n";
      else
        out += l.value + "\r\n";
    }
  }
  // Content that itself begins with the mark's bytes keeps them behind a mark
  // of its own, so reading the file back gives the same lines.
  if (!bom_ && out.compare(0, 3, kBom) == 0) out = kBom + out;
  return out;
}

bool ReadFileBytes(const std::string& path, std::string& out, std::size_t maxBytes) {
  // Opened without waiting (a FIFO nobody writes to would block the open),
  // then taken only when it is a regular file: a FIFO or a device node has
  // no end to read up to.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<std::size_t>(st.st_size) <= maxBytes;
  std::string bytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;  // the file shrank or could not be read
      else done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (ok) out = std::move(bytes);
  return ok;
}

bool IniFile::load(const std::string& path, IniFile& out, std::size_t maxBytes) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes, maxBytes)) {
    out = IniFile();
    return false;
  }
  out = parse(bytes);
  return true;
}

namespace {
std::atomic<std::size_t> g_fileSyncs{0};
}  // namespace

std::size_t FileSyncCount() { return g_fileSyncs.load(); }

bool WriteFileAtomic(const std::string& path, const std::string& bytes, FileSync sync) {
  static std::mt19937_64 rng{std::random_device{}()};
  const std::string tmp = path + ".tmp" + std::to_string(rng() % 1000000000ull);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  bool synced = true;
  if (sync == FileSync::Disk) {
    synced = ::fsync(fd) == 0;
    if (synced) ++g_fileSyncs;
  }
  if (::close(fd) != 0 || !synced) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool IniFile::save(const std::string& path) const { return WriteFileAtomic(path, serialize()); }

IniFile::Section* IniFile::find(const std::string& name) {
  const auto it = index_.find(lowered(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

void IniFile::addSection(const std::string& name) {
  sections_.push_back(Section{name, {}});
  index_.emplace(lowered(name), sections_.size() - 1);  // a repeated name keeps pointing at the first
}

void IniFile::reindex() {
  index_.clear();
  for (std::size_t i = hasHead_ ? 1 : 0; i < sections_.size(); ++i) index_.emplace(lowered(sections_[i].name), i);
}

std::optional<std::string> IniFile::Section::value(const std::string& key) const {
  for (const Line& l : lines)
    if (l.entry && IniKeyEquals(l.key, key)) return l.value;
  return std::nullopt;
}
const IniFile::Section* IniFile::find(const std::string& name) const {
  return const_cast<IniFile*>(this)->find(name);
}

std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> out;
  for (std::size_t i = hasHead_ ? 1 : 0; i < sections_.size(); ++i) out.push_back(sections_[i].name);
  return out;
}

bool IniFile::hasSection(const std::string& section) const { return find(section) != nullptr; }

std::vector<std::string> IniFile::keys(const std::string& section) const {
  std::vector<std::string> out;
  if (const Section* s = find(section))
    for (const Line& l : s->lines)
      if (l.entry) out.push_back(l.key);
  return out;
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const {
  if (const Section* s = find(section)) return s->value(key);
  return std::nullopt;
}

std::string IniFile::value(const std::string& section, const std::string& key, const std::string& def) const {
  auto v = value(section, key);
  return v ? *v : def;
}

void IniFile::setValue(const std::string& section, const std::string& key, const std::string& value) {
  // A value cannot hold a line break in this format; cut it there so one
  // bad value never injects keys or sections.
  std::string v = value.substr(0, value.find_first_of("\r\n"));
  std::string k = trim(key.substr(0, key.find_first_of("\r\n=")));
  const std::string name = section.substr(0, section.find_first_of("\r\n"));
  ensureSection(name);
  Section* s = find(name);
  for (Line& l : s->lines)
    if (l.entry && IniKeyEquals(l.key, k)) {
      l.value = v;
      return;
    }
  // New keys go after the last entry, before trailing blank lines.
  auto it = s->lines.end();
  while (it != s->lines.begin() && !(it - 1)->entry && trim((it - 1)->value).empty()) --it;
  s->lines.insert(it, Line{k, v, true});
}

void IniFile::ensureSection(const std::string& section) {
  const std::string name = section.substr(0, section.find_first_of("\r\n"));
  if (!find(name)) addSection(name);
}

bool IniFile::removeKey(const std::string& section, const std::string& key) {
  Section* s = find(section);
  if (!s) return false;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
    if (it->entry && IniKeyEquals(it->key, key)) {
      s->lines.erase(it);
      return true;
    }
  return false;
}

bool IniFile::removeSection(const std::string& section) {
  const auto it = index_.find(lowered(section));
  if (it == index_.end()) return false;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  reindex();
  return true;
}

}  // namespace tarn
