#pragma once
// The device's clock: a calendar date and time without a time zone, kept as
// an offset from the computer's local time so that it runs on by itself.
#include <cstdint>
#include <functional>
#include <string>

#include "core/config/live_records.h"

namespace tarn::sim {

struct CivilTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  friend bool operator==(const CivilTime& a, const CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
  }
};

// Seconds since 1970-01-01 00:00:00 of the same zone-less calendar.
int64_t SecondsFromCivil(const CivilTime& t);
CivilTime CivilFromSeconds(int64_t s);
// A date and time the device can hold: years 1970-2099, real calendar days,
// hours 0-23, minutes and seconds 0-59.
bool IsValidCivil(const CivilTime& t);
// "yyyy.mm.dd hh:nn:ss", the way the device and the program show its clock.
std::string FormatCivil(const CivilTime& t);

TDevDateTime ToDevDateTime(const CivilTime& t);
CivilTime FromDevDateTime(const TDevDateTime& d);

// The computer's local time now, as zone-less seconds.
int64_t HostLocalSeconds();

class DeviceClock {
 public:
  // host: where "now" comes from; tests give a fixed one.
  explicit DeviceClock(std::function<int64_t()> host = HostLocalSeconds) : host_(std::move(host)) {}
  CivilTime now() const { return CivilFromSeconds(host_() + offset_); }
  void set(const CivilTime& t) { offset_ = SecondsFromCivil(t) - host_(); }
  void setHost(std::function<int64_t()> host) {
    const int64_t shown = host_() + offset_;
    host_ = std::move(host);
    offset_ = shown - host_();
  }

 private:
  std::function<int64_t()> host_;
  int64_t offset_ = 0;
};

}  // namespace tarn::sim
