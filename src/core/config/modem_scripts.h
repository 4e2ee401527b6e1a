#pragma once
// The modem's three AT command scripts inside the configuration: dialling,
// hang-up and (firmware below 400) listening. Each list shows fewer entries
// than the record holds; the hidden tail entries are only ever touched by
// "Default commands", which writes the whole area.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/config/device_config.h"

namespace tarn {

enum class ModemScript { Dial = 0, HangUp = 1, Listen = 2 };

struct ModemScriptArea {
  SubArray<t_modem_command> entries;  // every entry of the record
  std::size_t shown;                  // the list's limit
};
ModemScriptArea ScriptArea(ModemScript s);

// Screen text of a command or answer field: bytes up to the width or the
// first NUL, a carriage return shown as '^'.
std::string ModemTextToScreen(const t_modem_command& e, Text field);
// Stores text: '^' becomes 13, other characters their low 8 bits (the text
// is taken as Latin-1 code units here: callers pass one byte per character),
// the rest of the field NUL.
void ModemTextFromScreen(t_modem_command& e, Text field, const std::string& text);

// What the command dialog gives back.
struct ModemCommandInput {
  std::string command;  // screen text, at most 49 characters typed
  std::string answer;   // at most 9
  std::string wait;     // digits; 1 when it is not a number
  int repeat = 1;       // 1-10
  bool connect = false;
};

enum class ScriptEditResult { Done, EmptyText, ListFull, NoEntry };

// The first empty entry within the list's limit, or -1 when the list is full.
int FirstFreeEntry(const TDeviceConfig& cfg, ModemScript s);
// Writes the dialog's values into entry index (within the limit). An empty
// command or answer changes nothing (EmptyText).
ScriptEditResult WriteScriptEntry(TDeviceConfig& cfg, ModemScript s, int index, const ModemCommandInput& in);
// The dialog's preset for editing an entry.
ModemCommandInput ReadScriptEntry(const TDeviceConfig& cfg, ModemScript s, int index);
// Moves the entries below index up one place within the limit and zeroes
// the last shown entry; entries past the limit stay.
ScriptEditResult DeleteScriptEntry(TDeviceConfig& cfg, ModemScript s, int index);
// Exchanges entry index with its neighbour above (up) or below; false at
// the ends of the shown list.
bool MoveScriptEntry(TDeviceConfig& cfg, ModemScript s, int index, bool up);
// Copies the default script over the whole area, hidden entries included.
void DefaultScript(TDeviceConfig& cfg, ModemScript s);

// The default scripts as one block: Dial (378 bytes), HangUp (189), Listen (378).
constexpr std::size_t kDefaultScriptsSize = 378 + 189 + 378;
const std::array<uint8_t, kDefaultScriptsSize>& DefaultModemScripts();

// The SMS firewall numbers: rows 1-10 of the grid to FWCount + packed
// entries (empty rows dropped, at most 15 characters each), and back.
void StoreFireWallRows(TSMS_Configuration& sms, const std::array<std::string, 10>& rows);
std::array<std::string, 10> FireWallRows(const TSMS_Configuration& sms);

}  // namespace tarn
