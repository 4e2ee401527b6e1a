#pragma once
// Archive records gathered as the archive window gathers them, without a
// window: one page per meter identity (letters, device ID, meter ID) with
// its value columns in first-seen order. tarnctl writes its CSV from this;
// the CSV text itself is shared with the window's "Make CSV report".
#include <cstdint>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/archives/archive_record.h"

namespace tarn {

struct ArchivePage {
  std::string caption;    // "KAM[1300417] - 12345678"
  std::string meterType;  // the module type named by the letters, or the letters
  uint32_t meterId = 0;
  std::vector<std::string> titles{"Number", "Reading time"};
  std::vector<std::vector<std::string>> rows;  // cells by column

  int column(const std::string& title);  // found or added at the right
};

class ArchiveBook {
 public:
  explicit ArchiveBook(ArchiveTextOptions options = {}) : options_(std::move(options)) {}
  // A meter record becomes a row of its page; MODBUS records and meter
  // records with more than 60 values are not pages (false).
  bool add(const std::vector<uint8_t>& record, uint32_t deviceId);
  const std::vector<ArchivePage>& pages() const { return pages_; }
  // The page of the row added last (nullptr before the first).
  const ArchivePage* lastPage() const { return last_ < pages_.size() ? &pages_[last_] : nullptr; }

 private:
  ArchiveTextOptions options_;
  std::vector<ArchivePage> pages_;
  std::map<std::string, std::size_t> byCaption_;
  std::size_t last_ = SIZE_MAX;
};

// The meter type text of a page: the name of the first module type whose
// archive code equals the letters, else the letters.
std::string MeterTypeText(const std::string& letters);

// The CSV report (UTF-8; the caller writes it in the device code page):
// a location line, the fixed header line, then per page and row: meter type,
// meter ID, and every cell but "Number" and "Device Time", each followed by
// ";". Cells holding ';', '"' or a line break are quoted. CR LF line ends.
std::string ArchiveCsvText(const std::vector<ArchivePage>& pages);
// Its two head lines, and one row of a page with the page's columns so far
// (what a reader writing rows as they arrive uses).
std::string ArchiveCsvHead();
std::string ArchiveCsvRow(const ArchivePage& page, const std::vector<std::string>& row);
std::string CsvCell(const std::string& s);

}  // namespace tarn
