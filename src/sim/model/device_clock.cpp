/*
 * Converts between the device's zone-less calendar time and a count of seconds since 1970-01-01.
 * It also checks which dates the device can hold, formats them, and maps them to and from the
 * TDevDateTime record. SecondsFromCivil turns the date into a day count and adds the time of day.
 * CivilFromSeconds splits seconds into whole days and a non-negative remainder, then turns the
 * days back into a date. HostLocalSeconds runs the computer's local wall time through the same
 * conversion, so DeviceClock's offset arithmetic stays in one unit.
 */
#include "sim/model/device_clock.h"

#include <cstdio>
#include <ctime>

namespace tarn::sim {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February are counted as the last months of the previous year, so each year starts
  // in March and the leap day falls at its end; 2024-02-10 is counted in March-based 2023.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant makes 1970-01-01 come out as 0: y=1969, era 4, yoe 369, doy 306, doe 135080, and
  // 4*146097+135080 is exactly 719468.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // A month of January or February belongs to the next calendar year, undoing the shift that
  // daysFromCivil makes.
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

int daysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

int64_t SecondsFromCivil(const CivilTime& t) {
  return daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
         t.hour * 3600 + t.minute * 60 + t.second;
}

CivilTime CivilFromSeconds(int64_t s) {
  // Division truncates toward zero, so a negative remainder is moved into range; -1 becomes day -1
  // at 23:59:59.
  int64_t days = s / 86400;
  int64_t rest = s % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

bool IsValidCivil(const CivilTime& t) {
  // The conversions handle any year, but the device only takes 1970-2099.
  if (t.year < 1970 || t.year > 2099 || t.month < 1 || t.month > 12) return false;
  if (t.day < 1 || t.day > daysInMonth(t.year, t.month)) return false;
  return t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

std::string FormatCivil(const CivilTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

TDevDateTime ToDevDateTime(const CivilTime& t) {
  TDevDateTime d;
  d.set(TDevDateTime::year, t.year);
  d.set(TDevDateTime::month, t.month);
  d.set(TDevDateTime::days, t.day);
  d.set(TDevDateTime::hours, t.hour);
  d.set(TDevDateTime::minutes, t.minute);
  d.set(TDevDateTime::seconds, t.second);
  return d;
}

CivilTime FromDevDateTime(const TDevDateTime& d) {
  CivilTime t;
  t.year = d.get(TDevDateTime::year);
  t.month = d.get(TDevDateTime::month);
  t.day = d.get(TDevDateTime::days);
  t.hour = d.get(TDevDateTime::hours);
  t.minute = d.get(TDevDateTime::minutes);
  t.second = d.get(TDevDateTime::seconds);
  return t;
}

int64_t HostLocalSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  // tm_sec can be 60 during a leap second, which IsValidCivil would refuse, so it is clamped to
  // 59.
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return SecondsFromCivil(t);
}

}  // namespace tarn::sim
