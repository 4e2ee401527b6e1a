#pragma once
// Text fields of device records as the program's UTF-8.
//
// A field is a fixed-width run of code-page bytes, NUL padded, with no
// terminator when the text fills it. Reading stops at the first NUL or at the
// field's end; writing converts, cuts to the field (or to a smaller limit the
// field's owner sets, e.g. 15 characters of a 16-byte host name, which keeps a
// NUL in the last byte) and pads with NUL. Nothing is ever written past the
// field.
#include <algorithm>
#include <cstddef>
#include <string>

#include "core/common/codepage.h"
#include "core/common/record.h"

namespace tarn {

template <std::size_t N>
std::string GetDeviceText(const Record<N>& r, Text f) {
  return DeviceTextToUtf8(r.get(f));
}

template <std::size_t N>
void SetDeviceText(Record<N>& r, Text f, const std::string& utf8, std::size_t maxChars = std::size_t(-1)) {
  std::string bytes = Utf8ToDeviceText(utf8);
  const std::size_t limit = std::min(f.len, maxChars);
  if (bytes.size() > limit) bytes.resize(limit);
  r.set(f, bytes);
}

}  // namespace tarn
