/*
 * Works out what the configuration editor shows without needing a window. It covers which settings
 * page and Modem sub-page an options-tree node opens, the message for device types served by
 * another program, and the texts for device version, clock and status words. ChoosePage and
 * ListeningNodeText both use HasSmsSettings, so the Listening node is renamed and re-routed for
 * the same configurations.
 */
#include "core/config/editor_rules.h"

#include <cstdio>

#include "core/config/device_config.h"
#include "core/config/input_rules.h"

namespace tarn {

PageChoice ChoosePage(int nodeData, std::optional<uint16_t> version) {
  // Child nodes carry 1000 * (r + 1) + c. For example, 5002 gives page 4 (Modem) and sub-page 2,
  // or sub-page 3 (SMS) when a read configuration has SMS settings. Without a version, Listening
  // stays.
  if (nodeData >= 1000) {
    int sub = nodeData % 1000;
    if (sub == kModemListening && version && HasSmsSettings(*version)) sub = kModemSms;
    return {nodeData / 1000 - 1, sub};
  }
  // Top-level nodes always open on the Dialing sub-page; node data 3 gives page 2.
  return {nodeData - 1, kModemDialing};
}

const char* ListeningNodeText(uint16_t version) {
  return HasSmsSettings(version) ? "SMS configuration" : "Listening";
}

std::string OtherProgramMessage(uint16_t deviceType) {
  // Programs by DeviceType - 1.
  static const char* const kPrograms[] = {"Tarnwell III configurator", "Selvane konfiguratorius",
                                          "Brel Quillet configurator"};
  // Only types 1 to 3 have an entry; 0 and anything larger get the message without a name.
  if (deviceType >= 1 && std::size_t(deviceType) <= sizeof kPrograms / sizeof kPrograms[0])
    return std::string("You need execute \"") + kPrograms[deviceType - 1] + "\" program";
  return "You need execute program";
}

std::string DeviceVersionText(uint16_t version, char32_t decimalSeparator) {
  char digits[16];
  // %.3d pads to at least three digits, so version 7 appends "007" and 1234 appends "1234".
  std::snprintf(digits, sizeof digits, "%.3d", int(version));
  return FormatDecimal(1.57, 2, 2, decimalSeparator) + digits;
}

std::string DevDateTimeText(const TDevDateTime& t) {
  const int32_t y = t.get(TDevDateTime::year), mo = t.get(TDevDateTime::month), d = t.get(TDevDateTime::days);
  const int32_t h = t.get(TDevDateTime::hours), mi = t.get(TDevDateTime::minutes), s = t.get(TDevDateTime::seconds);
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1) return {};
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February gains a day in leap years; 2024.02.29 passes, 1900.02.29 gives empty text because
  // 1900 is divisible by 100 but not 400.
  if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return {};
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", int(y), int(mo), int(d), int(h), int(mi), int(s));
  return buf;
}

std::string StatusWordText(uint32_t w) {
  char buf[16];
  // Zero-padded to eight digits, so 0x1A reads "0000001A".
  std::snprintf(buf, sizeof buf, "%.8X", unsigned(w));
  return buf;
}

}  // namespace tarn
