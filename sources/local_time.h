// Times as the reports give them: ISO 8601 times from the APIs read into
// Unix seconds, and a moment written in a place's local time with its
// zone's abbreviation (from the system's time zone database), in the
// service's forms. Nothing here reads the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cirra::sources {

// "2026-07-15T20:08:47+00:00", "...Z", "...-04:00", with or without
// seconds and a fraction; a time without a zone is read as UTC unless
// assume_offset_s is given. False when malformed. The offset written in
// the text goes to offset_s when there is one.
bool ParseIsoTime(std::string_view iso, std::int64_t& unix_s, std::optional<int>* offset_s = nullptr,
                  std::optional<int> assume_offset_s = std::nullopt);

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0;
  int weekday = 4;   // 0 Sunday
  int offset_s = 0;  // from UTC
  std::string zone;  // "EDT", or "UTC-4" where no abbreviation is known
};

// The moment in the named zone ("America/New_York"); an unknown or empty
// name takes fallback_offset_s, and without one UTC.
LocalTime ToLocal(std::int64_t unix_s, std::string_view tz_name, std::optional<int> fallback_offset_s = {});
// The moment at a fixed offset, with the abbreviation given (or "UTC+h").
LocalTime AtOffset(std::int64_t unix_s, int offset_s, std::string_view abbreviation = {});

// "252 AM EST THU DEC 24 2026": the service's issue-time line.
std::string ServiceTime(const LocalTime& t);
// "2:52 AM EST THURSDAY, DECEMBER 24, 2026"
std::string TimeInWords(const LocalTime& t);
// "2 PM" or "2:30 PM"
std::string HourOfDay(const LocalTime& t);
// "THURSDAY"
std::string DayName(const LocalTime& t);
// "1453Z THU DEC 24" in UTC
std::string ZuluTime(std::int64_t unix_s);
// "under a minute", "45 min", "3 h 10 min", "2 d 5 h": a span of seconds
// as the log writes ages.
std::string Span(std::int64_t seconds);

}  // namespace cirra::sources

namespace cirra::sources {
// "252 AM EST THU DEC 24 2026" (the service's and the NWS's issue-time
// line, any case) read back; false when the line is not one.
bool ParseServiceTime(std::string_view line, LocalTime& t);
}  // namespace cirra::sources

namespace cirra::sources {
// True when the system's time zone database knows the name.
bool KnownTimeZone(std::string_view name);
}  // namespace cirra::sources
