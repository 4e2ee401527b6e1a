// Arbitrary text through the INI reader; what it writes must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/shell/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarn::IniFile ini = tarn::IniFile::parse(text);
  const std::string once = ini.serialize();
  const std::string twice = tarn::IniFile::parse(once).serialize();
  if (once != twice) std::abort();
  for (const std::string& s : ini.sectionNames())
    for (const std::string& k : ini.keys(s)) (void)ini.value(s, k);
  ini.setValue("Program settings", "BroadcastPort", text.substr(0, 16));
  (void)ini.serialize();
  return 0;
}
