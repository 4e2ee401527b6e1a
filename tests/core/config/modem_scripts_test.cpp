/*
 * Tests the modem-script editing functions on a TDeviceConfig: writing dialog input into a script
 * entry, reading it back, deleting, moving, finding a free entry, restoring defaults and packing
 * SMS firewall rows. Each test starts from an empty config or from withDefaults, calls the edit
 * functions, then compares entries fetched with entryOf against a copy taken before the edit. The
 * checks pin down several rules. A caret typed in text is stored as byte 13 and shown again as a
 * caret. Text fields are padded with zero bytes. Edits and moves stay inside each script's shown
 * limit, so entries past it (Dial entry 5, HangUp entry 2) are left alone.
 */
#include "core/config/modem_scripts.h"

#include <gtest/gtest.h>

using namespace tarn;

namespace {

// Fills in the default Dial, HangUp and Listen scripts. This is the starting state for the
// free-entry, delete and move tests.
TDeviceConfig withDefaults() {
  TDeviceConfig cfg;
  for (ModemScript s : {ModemScript::Dial, ModemScript::HangUp, ModemScript::Listen}) DefaultScript(cfg, s);
  return cfg;
}

// Looks up entry i of script s through that script's area. The index is not checked here, so tests
// can reach hidden entries such as Dial 5.
t_modem_command entryOf(const TDeviceConfig& cfg, ModemScript s, int i) { return cfg.get(ScriptArea(s).entries[i]); }

// Repeat is fixed at 2 and wait defaults to "1", so each test varies only the command, the answer
// and the wait text.
ModemCommandInput input(const std::string& cmd, const std::string& ans, const std::string& wait = "1") {
  ModemCommandInput in;
  in.command = cmd;
  in.answer = ans;
  in.wait = wait;
  in.repeat = 2;
  return in;
}

}  // namespace

TEST(ModemScripts, CaretIsCarriageReturnAndTheFieldIsNulPadded) {
  TDeviceConfig cfg;
  ASSERT_EQ(WriteScriptEntry(cfg, ModemScript::Dial, 0, input("ATD*99***1#^", "CONNECT^")), ScriptEditResult::Done);
  const t_modem_command e = entryOf(cfg, ModemScript::Dial, 0);
  // The expected 50 raw bytes of the command field: the 11 typed characters, the caret turned into
  // 13 at index 11, then zeros.
  std::vector<uint8_t> want(50, 0);
  const std::string typed = "ATD*99***1#";
  std::copy(typed.begin(), typed.end(), want.begin());
  want[11] = 13;
  // Raw with the field's offset reads the bytes unconverted, so this checks the stored encoding
  // rather than the screen text.
  EXPECT_EQ(e.get(Raw{t_modem_command::Command.off, 50}), want);
  EXPECT_EQ(ModemTextToScreen(e, t_modem_command::Command), "ATD*99***1#^");
  EXPECT_EQ(ReadScriptEntry(cfg, ModemScript::Dial, 0).answer, "CONNECT^");
}

TEST(ModemScripts, DialogValuesAndTheirFallbacks) {
  TDeviceConfig cfg;
  // An empty command and an empty answer are each refused as EmptyText, and the entry stays empty,
  // as the next check shows.
  EXPECT_EQ(WriteScriptEntry(cfg, ModemScript::HangUp, 0, input("", "OK")), ScriptEditResult::EmptyText);
  EXPECT_EQ(WriteScriptEntry(cfg, ModemScript::HangUp, 0, input("AT", "")), ScriptEditResult::EmptyText);
  EXPECT_TRUE(entryOf(cfg, ModemScript::HangUp, 0).empty());
  // HangUp entry 2 lies past that list's shown limit, so writing to it gives NoEntry.
  EXPECT_EQ(WriteScriptEntry(cfg, ModemScript::HangUp, 2, input("AT", "OK")), ScriptEditResult::NoEntry);  // hidden

  // Wait "7" is stored as 7. A non-numeric, empty or out-of-range ("300") wait is stored as 1
  // instead.
  for (auto [wait, stored] : std::vector<std::pair<std::string, int>>{{"7", 7}, {"x", 1}, {"", 1}, {"300", 1}}) {
    ASSERT_EQ(WriteScriptEntry(cfg, ModemScript::HangUp, 1, input("ATH0^", "OK^", wait)), ScriptEditResult::Done);
    EXPECT_EQ(entryOf(cfg, ModemScript::HangUp, 1).get(t_modem_command::Wait), stored) << wait;
  }
  // Repeat is 2, as input() sets it.
  EXPECT_EQ(entryOf(cfg, ModemScript::HangUp, 1).get(t_modem_command::Repeat), 2);
}

TEST(ModemScripts, FullListHasNoFreeEntry) {
  TDeviceConfig cfg = withDefaults();
  // The default HangUp script holds two commands, which already fills its list.
  EXPECT_EQ(FirstFreeEntry(cfg, ModemScript::HangUp), -1);  // two commands: full
  EXPECT_EQ(FirstFreeEntry(cfg, ModemScript::Dial), -1);
  // Deleting the last shown Dial entry (4) frees it, so the first free entry becomes 4.
  EXPECT_EQ(DeleteScriptEntry(cfg, ModemScript::Dial, 4), ScriptEditResult::Done);
  EXPECT_EQ(FirstFreeEntry(cfg, ModemScript::Dial), 4);
}

TEST(ModemScripts, DeleteShiftsUpWithinTheLimitOnly) {
  TDeviceConfig cfg = withDefaults();
  // Places a marker past the limit, so the test can show that delete does not pull it up into the
  // list.
  t_modem_command hidden;  // entry 5 lies past the list's limit
  hidden.set(t_modem_command::Command, std::string("HIDDEN"));
  cfg.set(TDeviceConfig::Dial[5], hidden);
  const TDeviceConfig before = cfg;
  ASSERT_EQ(DeleteScriptEntry(cfg, ModemScript::Dial, 1), ScriptEditResult::Done);
  // The entries after the deleted one each move up one place: new 1..3 equal old 2..4, and entry 0
  // is untouched.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(entryOf(cfg, ModemScript::Dial, i), entryOf(before, ModemScript::Dial, i + 1));
  EXPECT_EQ(entryOf(cfg, ModemScript::Dial, 0), entryOf(before, ModemScript::Dial, 0));
  // The last shown entry is cleared, while hidden entry 5 keeps its marker.
  EXPECT_EQ(entryOf(cfg, ModemScript::Dial, 4), t_modem_command{});
  EXPECT_EQ(entryOf(cfg, ModemScript::Dial, 5), hidden);
  // Entry 4 is now an empty row, so deleting it is refused.
  EXPECT_EQ(DeleteScriptEntry(cfg, ModemScript::Dial, 4), ScriptEditResult::NoEntry);  // an empty row
}

TEST(ModemScripts, MoveStopsAtTheEndsOfTheShownList) {
  TDeviceConfig cfg = withDefaults();
  const TDeviceConfig before = cfg;
  // Moving the first entry up, or the last shown entry (4) down, fails and leaves the whole config
  // unchanged.
  EXPECT_FALSE(MoveScriptEntry(cfg, ModemScript::Dial, 0, true));
  EXPECT_FALSE(MoveScriptEntry(cfg, ModemScript::Dial, 4, false));  // entry 5 is hidden
  EXPECT_EQ(cfg, before);
  // Moving entry 4 up swaps it with entry 3.
  EXPECT_TRUE(MoveScriptEntry(cfg, ModemScript::Dial, 4, true));
  EXPECT_EQ(entryOf(cfg, ModemScript::Dial, 3), entryOf(before, ModemScript::Dial, 4));
  EXPECT_EQ(entryOf(cfg, ModemScript::Dial, 4), entryOf(before, ModemScript::Dial, 3));
}

TEST(ModemScripts, DefaultsCoverTheWholeAreaAndMatchTheTable) {
  TDeviceConfig cfg;
  // Junk in hidden entry 5 shows that DefaultScript rewrites the whole area, hidden entries
  // included.
  cfg.set(TDeviceConfig::Dial[5], [] {
    t_modem_command e;
    e.set(t_modem_command::Command, std::string("JUNK"));
    return e;
  }());
  DefaultScript(cfg, ModemScript::Dial);
  EXPECT_EQ(entryOf(cfg, ModemScript::Dial, 5), t_modem_command{});
  const t_modem_command d4 = entryOf(cfg, ModemScript::Dial, 4);
  EXPECT_EQ(ModemTextToScreen(d4, t_modem_command::Command), "ATD*99***1#^");
  EXPECT_EQ(ModemTextToScreen(d4, t_modem_command::Answer), "CONNECT^");
  // Besides its text, the default last dial entry waits 30 and has Connect set to 1.
  EXPECT_EQ(d4.get(t_modem_command::Wait), 30);
  EXPECT_EQ(d4.get(t_modem_command::Connect), 1);
  cfg = withDefaults();
  EXPECT_EQ(ModemTextToScreen(entryOf(cfg, ModemScript::HangUp, 0), t_modem_command::Command), "~+++");
  EXPECT_EQ(ModemTextToScreen(entryOf(cfg, ModemScript::Listen, 3), t_modem_command::Command), "AT+CLIP=1^");
  EXPECT_EQ(entryOf(cfg, ModemScript::Listen, 3).get(t_modem_command::Repeat), 1);
  // The block is the three areas byte for byte (they lie back to back).
  ASSERT_EQ(TDeviceConfig::HangUp.off, TDeviceConfig::Dial.end());
  ASSERT_EQ(TDeviceConfig::ver400::Listen.off, TDeviceConfig::HangUp.end());
  // The default block is compared from the Dial offset over its full length. The two asserts above
  // make this one span cover all three areas.
  const auto& block = DefaultModemScripts();
  EXPECT_TRUE(std::equal(block.begin(), block.end(), cfg.bytes.begin() + TDeviceConfig::Dial.off));
}

TEST(ModemScripts, FireWallRowsPackIntoUsedEntries) {
  TSMS_Configuration sms;
  // A leftover in slot 7 checks that slots past the stored rows are cleared.
  sms.set(TSMS_Configuration::FireWall[7], std::string("OLD"));
  std::array<std::string, 10> rows;
  rows[1] = "+37061234567";
  rows[4] = "+3706999999999999";  // longer than an entry holds
  // The non-empty rows are packed to the front in order, and FWCount counts them. A too-long
  // number is cut to the 15 characters an entry holds.
  StoreFireWallRows(sms, rows);
  EXPECT_EQ(sms.get(TSMS_Configuration::FWCount), 2);
  EXPECT_EQ(sms.get(TSMS_Configuration::FireWall[0]), "+37061234567");
  EXPECT_EQ(sms.get(TSMS_Configuration::FireWall[1]), "+37069999999999");
  EXPECT_EQ(sms.get(TSMS_Configuration::FireWall[7]), "");
  // Reading back gives the packed list, so only the first two rows are filled.
  const auto back = FireWallRows(sms);
  EXPECT_EQ(back[0], "+37061234567");
  EXPECT_EQ(back[2], "");
}
