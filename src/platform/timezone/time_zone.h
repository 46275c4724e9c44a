#pragma once
// Civil (wall-clock) time of a UTC instant in a named IANA time zone, read
// from the system's compiled zone files (/usr/share/zoneinfo/<name>, the
// TZif format of RFC 8536, versions 1 to 4).
//
// Why not the C library: localtime_r follows one process-wide zone (the TZ
// variable), and changing that variable while other threads read the clock
// is undefined behaviour. A TimeZone holds its own rules, so any number of
// zones can be used at once from any thread.
//
// How a zone is read: the transition table gives the offset of instants
// from its first transition to its last; before the first, the zone's first
// local time type applies; after the last, the POSIX rule of the file's
// footer ("CET-1CEST,M3.5.0,M10.5.0/3") applies, with its Mm.w.d, Jn and n
// day forms and transition times from -167 to 167 hours. Leap-second
// records ("right/" zones) are not applied.
//
// Thread-safe: a TimeZone is immutable once loaded.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::tz {

// Where Debian's tzdata package puts the compiled zones.
inline constexpr const char* kZoneinfoDir = "/usr/share/zoneinfo";

// Date and time of day as a wall clock shows it.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to the month's length
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int32_t utc_offset = 0;  // seconds east of UTC in force at that instant

  bool operator==(const CivilTime&) const = default;
};

// A zone or rule that cannot be used. what() is the quoted name followed by
// reason(), which names the file where there is one:
//   "Europe/Pari" is not a known time zone (no file /usr/share/zoneinfo/Europe/Pari)
class TimeZoneError : public std::runtime_error {
 public:
  TimeZoneError(std::string_view name, std::string reason);
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_, reason_;
};

// The rule of a zone after its last listed transition (a POSIX TZ text).
struct PosixRule {
  // One end of daylight time: the day (by one of three forms) and the local
  // time of day, in seconds, at which the change happens.
  struct Change {
    enum class Form { kJulianNoLeap, kZeroBased, kMonthWeekDay } form = Form::kMonthWeekDay;
    int day = 0;    // Jn: 1-365; n: 0-365; Mm.w.d: the weekday d (0 = Sunday)
    int month = 0;  // Mm.w.d only
    int week = 0;   // Mm.w.d only: 1-4, 5 = the last
    std::int32_t time = 7200;
  };
  std::int32_t std_offset = 0;  // seconds east of UTC
  bool has_dst = false;
  std::int32_t dst_offset = 0;
  Change start,
      end;  // daylight time begins at `start` (standard time) and ends at `end` (daylight time)

  // Parses a POSIX TZ text such as "CET-1CEST,M3.5.0,M10.5.0/3" or
  // "<+03>-3". Throws TimeZoneError for any other text.
  static PosixRule parse(std::string_view text);

  // Seconds east of UTC in force at `utc_seconds` since the epoch.
  std::int32_t offset_at(std::int64_t utc_seconds) const;
};

class TimeZone {
 public:
  // Whether `name` has the shape of a zone name: letters, digits, "_", "-",
  // "+", separated by single "/", not starting with "/" or ".", no "." or
  // ".." piece. Only such names are looked up, so no setting can make the
  // service read a file outside the zone directory.
  static bool is_valid_name(std::string_view name);

  // Loads the zone `name` ("Europe/Paris", "UTC") from `zoneinfo_dir`.
  // Throws TimeZoneError when the name is not a zone name, no such file
  // exists, or the file is not a readable TZif file.
  static TimeZone load(std::string_view name,
                       const std::filesystem::path& zoneinfo_dir = kZoneinfoDir);

  // Reads TZif content (for tests and for load); `name` and `source` (the
  // file, when there is one) are used in messages.
  static TimeZone from_tzif(std::string_view name, std::string_view content,
                            std::string_view source = {});

  const std::string& name() const { return name_; }

  // Seconds east of UTC in force at the instant.
  std::int32_t offset_at(std::int64_t utc_seconds) const;

  // The wall-clock time in this zone at the instant (whole seconds; the
  // fraction is dropped, towards the past).
  CivilTime civil(std::chrono::system_clock::time_point instant) const;

 private:
  std::string name_;
  std::vector<std::int64_t> transitions_;    // UTC seconds, ascending
  std::vector<std::int32_t> offsets_after_;  // offset from transitions_[i] on
  std::int32_t initial_offset_ = 0;          // before the first transition
  bool has_footer_ = false;
  PosixRule footer_;
};

// The wall-clock time of `utc_seconds` at `offset` seconds east of UTC.
CivilTime civil_at_offset(std::int64_t utc_seconds, std::int32_t offset);

}  // namespace corvanel::tz
