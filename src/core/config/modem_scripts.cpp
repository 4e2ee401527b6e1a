/*
 * Keeps the three modem scripts of a TDeviceConfig editable. ScriptArea maps each ModemScript to
 * its record area and to the number of entries its list shows, and the write, read, delete and
 * move operations work only inside that shown limit, copying whole t_modem_command entries out of
 * and back into the configuration. Screen text swaps CR for '^' in both directions. The factory
 * scripts are built once into one byte block laid out Dial, HangUp, Listen, and DefaultScript cuts
 * each script from it by offset. The SMS firewall rows are packed into TSMS_Configuration and read
 * back.
 */
#include "core/config/modem_scripts.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace tarn {

namespace {

constexpr uint8_t CR = 13;

struct DefaultEntry {
  uint8_t repeat, wait, connect;
  const char* command;  // '\r' for CR
  const char* answer;
};

t_modem_command entry(const DefaultEntry& d) {
  t_modem_command e;
  e.set(t_modem_command::Repeat, d.repeat);
  e.set(t_modem_command::Wait, d.wait);
  e.set(t_modem_command::Connect, d.connect);
  e.set(t_modem_command::Command, std::string(d.command));
  e.set(t_modem_command::Answer, std::string(d.answer));
  return e;
}

std::array<uint8_t, kDefaultScriptsSize> buildDefaults() {
  // Each list ends with a row of zeros and empty texts. The lists hold 6, 3 and 6 rows, which at
  // 63 bytes each fill the 378, 189 and 378 bytes of kDefaultScriptsSize exactly, so the row
  // counts and that size must change together.
  const std::vector<DefaultEntry> dial = {
      {3, 1, 0, "AT\r", "OK\r"},
      {3, 1, 0, "ATZ\r", "OK\r"},
      {3, 1, 0, "ATE0V1&D2\r", "OK\r"},
      {3, 1, 0, "AT+CGDCONT=1,\"IP\",\"ras\"\r", "OK\r"},
      {1, 30, 1, "ATD*99***1#\r", "CONNECT\r"},
      {0, 0, 0, "", ""},
  };
  const std::vector<DefaultEntry> hangup = {
      {3, 3, 0, "~+++", "OK\r"},
      {3, 3, 0, "ATH0\r", "OK\r"},
      {0, 0, 0, "", ""},
  };
  const std::vector<DefaultEntry> listen = {
      {3, 1, 0, "AT\r", "OK\r"},
      {3, 1, 0, "ATZ\r", "OK\r"},
      {3, 1, 0, "ATE0V1&D0\r", "OK\r"},
      {1, 1, 0, "AT+CLIP=1\r", "OK\r"},
      {3, 1, 0, "ATS0=1\r", "OK\r"},
      {0, 0, 0, "", ""},
  };
  // Rows are copied back to back in Dial, HangUp, Listen order, and DefaultScript depends on that
  // order to find where each script starts.
  std::array<uint8_t, kDefaultScriptsSize> block{};
  std::size_t pos = 0;
  for (const auto* list : {&dial, &hangup, &listen})
    for (const DefaultEntry& d : *list) {
      const t_modem_command e = entry(d);
      for (uint8_t b : e.bytes) block[pos++] = b;
    }
  return block;
}

bool inShown(ModemScript s, int index) { return index >= 0 && static_cast<std::size_t>(index) < ScriptArea(s).shown; }

// Both helpers take an index the caller has already checked with inShown; neither checks it
// itself.
t_modem_command at(const TDeviceConfig& cfg, ModemScript s, int i) { return cfg.get(ScriptArea(s).entries[i]); }
void put(TDeviceConfig& cfg, ModemScript s, int i, const t_modem_command& e) { cfg.set(ScriptArea(s).entries[i], e); }

}  // namespace

// The last return only serves an enumerator value outside the three cases, which is treated as
// Dial.
ModemScriptArea ScriptArea(ModemScript s) {
  switch (s) {
    case ModemScript::Dial: return {TDeviceConfig::Dial, kDialShownEntries};
    case ModemScript::HangUp: return {TDeviceConfig::HangUp, kHangUpShownEntries};
    case ModemScript::Listen: return {TDeviceConfig::ver400::Listen, kListenShownEntries};
  }
  return {TDeviceConfig::Dial, kDialShownEntries};
}

std::string ModemTextToScreen(const t_modem_command& e, Text field) {
  std::string out = e.get(field);
  for (char& c : out)
    if (static_cast<uint8_t>(c) == CR) c = '^';
  return out;
}

// Text longer than the field is cut to its width before the '^' swap, so "ATH0^" stores four
// letters and a CR.
void ModemTextFromScreen(t_modem_command& e, Text field, const std::string& text) {
  std::string bytes = text.substr(0, field.len);
  for (char& c : bytes)
    if (c == '^') c = static_cast<char>(CR);
  e.set(field, bytes);
}

int FirstFreeEntry(const TDeviceConfig& cfg, ModemScript s) {
  const std::size_t n = ScriptArea(s).shown;
  for (std::size_t i = 0; i < n; ++i)
    if (at(cfg, s, static_cast<int>(i)).empty()) return static_cast<int>(i);
  return -1;
}

ScriptEditResult WriteScriptEntry(TDeviceConfig& cfg, ModemScript s, int index, const ModemCommandInput& in) {
  // The index is checked first, so an out-of-range index with empty text reports NoEntry rather
  // than EmptyText; neither case touches cfg.
  if (!inShown(s, index)) return ScriptEditResult::NoEntry;
  if (in.command.empty() || in.answer.empty()) return ScriptEditResult::EmptyText;
  t_modem_command e = at(cfg, s, index);
  ModemTextFromScreen(e, t_modem_command::Command, in.command);
  ModemTextFromScreen(e, t_modem_command::Answer, in.answer);
  char* end = nullptr;
  // Wait counts only when the whole string parses as a base-10 number from 0 to 255: "30" gives
  // 30, while "", "3s" and "300" all give 1.
  const long wait = in.wait.empty() ? -1 : std::strtol(in.wait.c_str(), &end, 10);
  const bool number = !in.wait.empty() && end && *end == '\0' && wait >= 0 && wait <= 255;
  e.set(t_modem_command::Wait, number ? static_cast<uint8_t>(wait) : uint8_t{1});
  // Repeat is clamped to 1-10, so 0 stores 1 and 12 stores 10.
  e.set(t_modem_command::Repeat, static_cast<uint8_t>(in.repeat < 1 ? 1 : in.repeat > 10 ? 10 : in.repeat));
  e.set(t_modem_command::Connect, in.connect ? 1 : 0);
  put(cfg, s, index, e);
  return ScriptEditResult::Done;
}

ModemCommandInput ReadScriptEntry(const TDeviceConfig& cfg, ModemScript s, int index) {
  ModemCommandInput in;
  // Outside the shown limit the dialog gets ModemCommandInput's defaults: empty texts, repeat 1
  // and connect off.
  if (!inShown(s, index)) return in;
  const t_modem_command e = at(cfg, s, index);
  in.command = ModemTextToScreen(e, t_modem_command::Command);
  in.answer = ModemTextToScreen(e, t_modem_command::Answer);
  in.wait = std::to_string(e.get(t_modem_command::Wait));
  in.repeat = e.get(t_modem_command::Repeat);
  in.connect = e.get(t_modem_command::Connect) != 0;
  return in;
}

ScriptEditResult DeleteScriptEntry(TDeviceConfig& cfg, ModemScript s, int index) {
  if (!inShown(s, index) || at(cfg, s, index).empty()) return ScriptEditResult::NoEntry;
  const int last = static_cast<int>(ScriptArea(s).shown) - 1;
  // Example with 6 shown and index 2: entries 3, 4 and 5 move to 2, 3 and 4, then entry 5 gets a
  // default-constructed t_modem_command.
  for (int i = index; i < last; ++i) put(cfg, s, i, at(cfg, s, i + 1));
  put(cfg, s, last, t_modem_command{});
  return ScriptEditResult::Done;
}

bool MoveScriptEntry(TDeviceConfig& cfg, ModemScript s, int index, bool up) {
  // At index 0 moving up gives -1, and at the last shown entry moving down gives shown; inShown
  // refuses both, so nothing changes.
  const int other = up ? index - 1 : index + 1;
  if (!inShown(s, index) || !inShown(s, other)) return false;
  const t_modem_command a = at(cfg, s, index);
  put(cfg, s, index, at(cfg, s, other));
  put(cfg, s, other, a);
  return true;
}

const std::array<uint8_t, kDefaultScriptsSize>& DefaultModemScripts() {
  static const std::array<uint8_t, kDefaultScriptsSize> block = buildDefaults();
  return block;
}

void DefaultScript(TDeviceConfig& cfg, ModemScript s) {
  const ModemScriptArea area = ScriptArea(s);
  std::size_t from = 0;
  // HangUp starts in the block after Dial's entries, and Listen after Dial's and HangUp's. These
  // offsets match the block only while those areas hold as many entries as the default lists.
  if (s != ModemScript::Dial) from += TDeviceConfig::Dial.count * t_modem_command::Size;
  if (s == ModemScript::Listen) from += TDeviceConfig::HangUp.count * t_modem_command::Size;
  const auto& block = DefaultModemScripts();
  for (std::size_t i = 0; i < area.entries.count * t_modem_command::Size; ++i)
    cfg.bytes[area.entries.off + i] = block[from + i];
}

void StoreFireWallRows(TSMS_Configuration& sms, const std::array<std::string, 10>& rows) {
  std::size_t used = 0;
  // All ten entries are cleared first, so names from a longer earlier list are gone past the new
  // count.
  for (std::size_t i = 0; i < TSMS_Configuration::kFireWallEntries; ++i) sms.set(TSMS_Configuration::FireWall[i], std::string());
  for (const std::string& r : rows) {
    // Empty rows are skipped and the rest packed to the front: rows "", "123", "", "456" store
    // "123" and "456" in entries 0 and 1, with FWCount 2.
    if (r.empty()) continue;
    sms.set(TSMS_Configuration::FireWall[used], r.substr(0, 15));
    ++used;
  }
  sms.set(TSMS_Configuration::FWCount, static_cast<uint8_t>(used));
}

std::array<std::string, 10> FireWallRows(const TSMS_Configuration& sms) {
  std::array<std::string, 10> rows;
  std::size_t k = 0;
  // Rows are rebuilt from the non-empty entries alone, in order, without reading FWCount; the
  // remaining rows stay empty.
  for (std::size_t i = 0; i < TSMS_Configuration::kFireWallEntries; ++i) {
    const std::string v = sms.get(TSMS_Configuration::FireWall[i]);
    if (!v.empty()) rows[k++] = v;
  }
  return rows;
}

}  // namespace tarn
