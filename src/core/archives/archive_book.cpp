/*
 * Gathers decoded meter archive records into pages, one per meter, and writes them out as a CSV
 * report. ArchiveBook::add skips Modbus and undecodable records and finds or creates the page by a
 * caption made from manufacturer letters, device ID and meter ID. It then appends a row whose
 * cells sit in columns found by title. ArchivePage::column adds a title the first time it is seen,
 * so a page gains columns as records bring new values. ArchiveCsvText writes the header lines and
 * then every page's rows in page order.
 */
#include "core/archives/archive_book.h"

#include "core/modules/module_types.h"

namespace tarn {

// A linear search by title. An unknown title is appended, so indexes already handed out stay
// valid; rows stored earlier are just shorter.
int ArchivePage::column(const std::string& title) {
  for (std::size_t i = 0; i < titles.size(); ++i)
    if (titles[i] == title) return static_cast<int>(i);
  titles.push_back(title);
  return static_cast<int>(titles.size()) - 1;
}

std::string MeterTypeText(const std::string& letters) {
  const int type = ModuleTypeByArchiveCode(letters);
  return type >= 0 ? std::string(ModuleTypeTable[static_cast<std::size_t>(type)].Name) : letters;
}

bool ArchiveBook::add(const std::vector<uint8_t>& record, uint32_t deviceId) {
  if (IsModbusRecord(record.data(), record.size())) return false;
  const auto m = ReadMeterRecord(record.data(), record.size());
  if (!m) return false;
  const std::string letters = ManufacturerLetters(m->manufacture);
  // Example: letters "ABC", device 7 and meter 1234 give "ABC[7] - 1234". Records with the same
  // caption share a page.
  const std::string caption = letters + "[" + std::to_string(deviceId) + "] - " + std::to_string(m->id);
  auto it = byCaption_.find(caption);
  if (it == byCaption_.end()) {
    ArchivePage p;
    p.caption = caption;
    p.meterType = MeterTypeText(letters);
    p.meterId = m->id;
    pages_.push_back(std::move(p));
    it = byCaption_.emplace(caption, pages_.size() - 1).first;
  }
  last_ = it->second;
  ArchivePage& page = pages_[it->second];
  // Sized to the columns known before this record; put grows it when a new title appears.
  std::vector<std::string> row(page.titles.size());
  auto put = [&row](int c, std::string text) {
    if (row.size() <= static_cast<std::size_t>(c)) row.resize(static_cast<std::size_t>(c) + 1);
    row[static_cast<std::size_t>(c)] = std::move(text);
  };
  put(0, std::to_string(page.rows.size() + 1));
  put(page.column("Reading time"), RecordTimeText(m->time, options_));
  for (std::size_t i = 0; i < m->values.size(); ++i) {
    const ArchiveSlot& s = m->values[i];
    const int c = page.column(ArchiveColumnTitle(s, static_cast<int>(i)));
    // An incomplete value still gets an empty cell in its column.
    put(c, s.complete ? FormatArchiveValue(s.format, s.value, options_) : std::string());
  }
  page.rows.push_back(std::move(row));
  return true;
}

std::string CsvCell(const std::string& s) {
  // A cell with no separator, quote or line break goes out as it is. Others are quoted with inner
  // quotes doubled: a"b becomes "a""b".
  if (s.find_first_of(";\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string ArchiveCsvHead() {
  return "Tarnwell III configurator archive report\r\n"
         "Manufacture;Serijos numeris;\xC4\xAEra\xC5\xA1o laikas;Energy(0,0,0)\r\n";  // "Įrašo laikas"
}

std::string ArchiveCsvRow(const ArchivePage& p, const std::vector<std::string>& row) {
  std::string line = CsvCell(p.meterType) + ";" + std::to_string(p.meterId) + ";";
  for (std::size_t c = 0; c < p.titles.size(); ++c) {
    // Columns titled Number or Device Time are left out. Every other column gets a cell, empty
    // past the end of a shorter row.
    if (p.titles[c] == "Number" || p.titles[c] == "Device Time") continue;
    line += CsvCell(c < row.size() ? row[c] : std::string()) + ";";
  }
  return line + "\r\n";
}

std::string ArchiveCsvText(const std::vector<ArchivePage>& pages) {
  std::string out = ArchiveCsvHead();
  for (const ArchivePage& p : pages)
    for (const auto& row : p.rows) out += ArchiveCsvRow(p, row);
  return out;
}

}  // namespace tarn
