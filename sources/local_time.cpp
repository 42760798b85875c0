/*
 * Turns Unix seconds into calendar dates and clock times and back, and reads and writes the time
 * forms the reports use. AtOffset is the centre: ToLocal finds the offset for a zone and passes it
 * on, while ZuluTime and ParseServiceTime call it with offset 0. The formatters only read the
 * LocalTime they are given and index the name tables with it, so weekday must be 0 to 6 and month
 * 1 to 12. The parsers return false on bad input and write their results only on success.
 */
#include "sources/local_time.h"

#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace cirra::sources {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts a leap day at the very end of the year.
  y -= m <= 2;
  // Rounds down for negative years too, so yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March is 0, 1 April 31, 1 January 306.
  const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives era 4
  // and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, through the same March-based eras.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365: for day 0, doe 135080 becomes 134991, which
  // gives year 369 of its era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next calendar year: 369 + 1600 + 1 = 1970.
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Takes digits only, no sign or space, and checks the bounds itself. A length of 0 succeeds with
// 0, so callers must rule out an empty word.
bool Number(std::string_view s, std::size_t pos, std::size_t len, int& out) {
  if (pos + len > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

constexpr const char* kDays[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
constexpr const char* kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                   "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

std::string OffsetName(int offset_s) {
  if (offset_s == 0) return "UTC";
  char buf[16];
  // The sign is dropped first so that the remainder is not negative: -12600 s is 210 minutes,
  // written UTC-3:30.
  int m = (offset_s < 0 ? -offset_s : offset_s) / 60;
  if (m % 60 == 0) std::snprintf(buf, sizeof buf, "UTC%c%d", offset_s < 0 ? '-' : '+', m / 60);
  else std::snprintf(buf, sizeof buf, "UTC%c%d:%02d", offset_s < 0 ? '-' : '+', m / 60, m % 60);
  return buf;
}

// Hours 0 and 12 both read 12; 13 reads 1.
int Hour12(int h) { return h % 12 == 0 ? 12 : h % 12; }
const char* AmPm(int h) { return h < 12 ? "AM" : "PM"; }

}  // namespace

bool ParseIsoTime(std::string_view s, std::int64_t& unix_s, std::optional<int>* offset_s,
                  std::optional<int> assume_offset_s) {
  int y, mo, d, h, mi, sec = 0;
  // The size test must come before the single characters are indexed; the shortest form accepted
  // is 16 characters, up to the minutes.
  if (!Number(s, 0, 4, y) || s.size() < 16 || s[4] != '-' || !Number(s, 5, 2, mo) || s[7] != '-' ||
      !Number(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') || !Number(s, 11, 2, h) || s[13] != ':' ||
      !Number(s, 14, 2, mi))
    return false;
  std::size_t pos = 16;
  if (pos < s.size() && s[pos] == ':') {
    if (!Number(s, pos + 1, 2, sec)) return false;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    }
  }
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
  std::optional<int> offset;
  if (pos < s.size()) {
    // Accepts Z, +05, +0530 and +05:30, with nothing after them; +05:30 gives 19800.
    if (s[pos] == 'Z' && pos + 1 == s.size()) {
      offset = 0;
    } else if ((s[pos] == '+' || s[pos] == '-')) {
      int oh = 0, om = 0;
      if (!Number(s, pos + 1, 2, oh)) return false;
      std::size_t mpos = pos + 3;
      if (mpos < s.size() && s[mpos] == ':') ++mpos;
      if (mpos < s.size() && !Number(s, mpos, 2, om)) return false;
      if (mpos < s.size() && mpos + 2 != s.size()) return false;
      if (oh > 18 || om > 59) return false;
      offset = (s[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    } else {
      return false;
    }
  }
  // Reports the offset the text itself carried, so it has to be stored before the assumed one
  // fills the gap.
  if (offset_s != nullptr) *offset_s = offset;
  if (!offset) offset = assume_offset_s.value_or(0);
  // The fields are local time, so the offset is subtracted: 07:00-05:00 is 12:00 UTC.
  unix_s = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - *offset;
  return true;
}

LocalTime AtOffset(std::int64_t unix_s, int offset_s, std::string_view abbreviation) {
  LocalTime t;
  std::int64_t local = unix_s + offset_s;
  // Rounds down before 1970 as well: -1 gives day -1 and 86399 s left over, 23:59 on 31 December
  // 1969.
  std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  std::int64_t rest = local - days * 86400;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  // days % 7 may be as low as -6; adding 11 keeps it positive and makes day 0 come out as 4,
  // THURSDAY.
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  t.offset_s = offset_s;
  // Some zones have only a numeric abbreviation such as +03, which is written as UTC+3 instead.
  t.zone = abbreviation.empty() || abbreviation[0] == '+' || abbreviation[0] == '-' ? OffsetName(offset_s)
                                                                                    : std::string(abbreviation);
  return t;
}

LocalTime ToLocal(std::int64_t unix_s, std::string_view tz_name, std::optional<int> fallback_offset_s) {
  if (!tz_name.empty() && tz_name.size() < 64) {
    try {
      const date::time_zone* zone = date::locate_zone(std::string(tz_name));
      // The offset is the one in force at that instant, so daylight saving time is followed.
      date::sys_info info = zone->get_info(date::sys_seconds{std::chrono::seconds{unix_s}});
      return AtOffset(unix_s, static_cast<int>(info.offset.count()), info.abbrev);
    } catch (const std::exception&) {
      // an unknown zone: the offset the data gives, or UTC
    }
  }
  return AtOffset(unix_s, fallback_offset_s.value_or(0));
}

std::string ServiceTime(const LocalTime& t) {
  char buf[96];
  // No colon in the time, and names cut to three letters: 305 PM EST MON JAN 1 2024.
  std::snprintf(buf, sizeof buf, "%d%02d %s %s %.3s %.3s %d %d", Hour12(t.hour), t.minute, AmPm(t.hour), t.zone.c_str(),
                kDays[t.weekday], kMonths[t.month - 1], t.day, t.year);
  return buf;
}

std::string TimeInWords(const LocalTime& t) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%d:%02d %s %s %s, %s %d, %d", Hour12(t.hour), t.minute, AmPm(t.hour), t.zone.c_str(),
                kDays[t.weekday], kMonths[t.month - 1], t.day, t.year);
  return buf;
}

std::string HourOfDay(const LocalTime& t) {
  char buf[32];
  if (t.minute == 0) std::snprintf(buf, sizeof buf, "%d %s", Hour12(t.hour), AmPm(t.hour));
  else std::snprintf(buf, sizeof buf, "%d:%02d %s", Hour12(t.hour), t.minute, AmPm(t.hour));
  return buf;
}

std::string DayName(const LocalTime& t) { return kDays[t.weekday]; }

std::string ZuluTime(std::int64_t unix_s) {
  LocalTime t = AtOffset(unix_s, 0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d%02dZ %.3s %.3s %d", t.hour, t.minute, kDays[t.weekday], kMonths[t.month - 1],
                t.day);
  return buf;
}

std::string Span(std::int64_t seconds) {
  // Negative spans end here too. Larger ones are cut, not rounded: 5400 s is 1 h 30 min, and
  // 180000 s is 2 d 2 h.
  if (seconds < 60) return "under a minute";
  const std::int64_t minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  if (minutes < 48 * 60)
    return std::to_string(minutes / 60) + " h" + (minutes % 60 != 0 ? " " + std::to_string(minutes % 60) + " min" : "");
  const std::int64_t hours = minutes / 60;
  return std::to_string(hours / 24) + " d" + (hours % 24 != 0 ? " " + std::to_string(hours % 24) + " h" : "");
}

}  // namespace cirra::sources

namespace cirra::sources {

bool ParseServiceTime(std::string_view line, LocalTime& t) {
  std::vector<std::string> w;
  // Stops at eight words, enough to tell that a line has more than the seven wanted.
  for (std::size_t pos = 0; pos < line.size() && w.size() < 8;) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    if (end > pos) {
      std::string word(line.substr(pos, end - pos));
      for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      w.push_back(word);
    }
    pos = end;
  }
  if (w.size() != 7) return false;
  int hm = 0;
  if (w[0].empty() || w[0].size() > 4 || !Number(w[0], 0, w[0].size(), hm)) return false;
  if (w[1] != "AM" && w[1] != "PM") return false;
  // One or two digits are a whole hour, more are hour and minutes: 3 is 3:00, 305 is 3:05.
  int h = w[0].size() <= 2 ? hm : hm / 100, m = w[0].size() <= 2 ? 0 : hm % 100;
  if (h < 1 || h > 12 || m > 59) return false;
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (w[4] == std::string(kMonths[i]).substr(0, 3)) month = i + 1;
  int day = 0, year = 0;
  if (month == 0 || w[5].size() > 2 || !Number(w[5], 0, w[5].size(), day) || day < 1 || day > 31 ||
      !Number(w[6], 0, 4, year) || w[6].size() != 4)
    return false;
  if (w[2].empty() || w[2].size() > 5) return false;
  // t holds the clock time as written, with offset 0 and the zone word only as a label, so it does
  // not fix an instant. 12 AM becomes hour 0 and 12 PM hour 12. The weekday comes from the date;
  // the one in the line is not compared.
  t = AtOffset(DaysFromCivil(year, month, day) * 86400 + (h % 12 + (w[1] == "PM" ? 12 : 0)) * 3600 + m * 60, 0, w[2]);
  return true;
}

}  // namespace cirra::sources

namespace cirra::sources {

bool KnownTimeZone(std::string_view name) {
  // Keeps below the length limit in ToLocal, so that a name accepted here is also looked up there.
  if (name.empty() || name.size() > 60) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
          c == '-' || c == '+'))
      return false;
  try {
    // locate_zone throws for a name the time zone database does not hold.
    date::locate_zone(std::string(name));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace cirra::sources
