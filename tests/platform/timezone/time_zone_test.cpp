// Zone reading: offsets agree with the C library over two centuries, the
// footer rule applies after the last transition, and names that are not
// zones (or that would reach outside the zone directory) are refused.
#include "platform/timezone/time_zone.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvanel::tz {
namespace {

namespace fs = std::filesystem;

std::int64_t utc(int y, int m, int d, int hh = 0, int mm = 0) {
  using namespace std::chrono;
  return sys_days{year{y} / m / d}.time_since_epoch().count() * 86400LL + hh * 3600 + mm * 60;
}

// The C library's local time for TZ=`zone`: the reference the service had
// before zones were its own. This test runs on one thread, so changing TZ
// here is safe.
class HostZone {
 public:
  explicit HostZone(const std::string& zone) {
    const char* old = std::getenv("TZ");
    if (old) saved_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~HostZone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static std::int32_t offset(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<std::int32_t>(local.tm_gmtoff);
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(TimeZoneTest, OffsetsAgreeWithTheCLibraryFrom1900To2100) {
  // Northern and southern daylight time, a zone that gave daylight time
  // up, quarter and half hours, a fixed offset, and a zone with no rule.
  const char* zones[] = {"Europe/Paris",      "America/New_York", "Australia/Sydney",
                         "America/Sao_Paulo", "Pacific/Chatham",  "Asia/Kolkata",
                         "America/St_Johns",  "Etc/GMT+5",        "UTC",
                         "Africa/Casablanca"};
  for (const char* name : zones) {
    SCOPED_TRACE(name);
    const TimeZone zone = TimeZone::load(name);
    HostZone host(std::string(":") + kZoneinfoDir + "/" + name);
    int differences = 0;
    // A step that is not a whole number of days or hours, so that the
    // instants fall at every time of day and close to transitions.
    for (std::int64_t t = utc(1900, 1, 1); t < utc(2100, 1, 1) && differences < 5;
         t += 86400 * 3 + 3607) {
      if (zone.offset_at(t) != HostZone::offset(t)) {
        ++differences;
        ADD_FAILURE() << "at " << t << ": " << zone.offset_at(t) << " vs " << HostZone::offset(t);
      }
    }
  }
}

TEST(TimeZoneTest, CivilTimeAroundChanges) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const TimeZone paris = TimeZone::load("Europe/Paris");
  const TimeZone sydney = TimeZone::load("Australia/Sydney");
  struct Case {
    const char* what;
    const TimeZone& zone;
    std::int64_t instant;
    CivilTime expected;
  } cases[] = {
      {"new year's eve, already the next year in Paris",
       paris,
       utc(2026, 12, 31, 23, 30),
       {2027, 1, 1, 0, 30, 0, 3600}},
      {"last second of winter time (listed transition)",
       paris,
       utc(2025, 3, 30, 0, 59) + 59,
       {2025, 3, 30, 1, 59, 59, 3600}},
      {"first second of summer time", paris, utc(2025, 3, 30, 1, 0), {2025, 3, 30, 3, 0, 0, 7200}},
      {"back to winter time in 2050 (footer rule)",
       paris,
       utc(2050, 10, 30, 1, 0),
       {2050, 10, 30, 2, 0, 0, 3600}},
      {"still summer time in 2050",
       paris,
       utc(2050, 10, 30, 0, 59),
       {2050, 10, 30, 2, 59, 0, 7200}},
      {"southern summer spans the new year",
       sydney,
       utc(2060, 1, 1, 12, 0),
       {2060, 1, 1, 23, 0, 0, 39600}},
      {"before the first transition: local mean time",
       paris,
       utc(1800, 6, 1, 12, 0),
       {1800, 6, 1, 12, 9, 21, 561}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.zone.civil(system_clock::time_point{seconds{c.instant}}), c.expected);
  }
}

TEST(TimeZoneTest, FooterRuleAloneCoversEveryInstant) {
  // A version 2 file with no transition, only a rule: the form of "slim"
  // zone files.
  std::string header(44, '\0');
  header.replace(0, 5, "TZif2");
  header[39] = 1;  // one local time type
  header[43] = 4;  // four characters of abbreviations
  const std::string type{"\0\0\x0e\x10\0\0", 6};
  const std::string block = header + type + std::string("CET\0", 4);
  const std::string content = block + block + "\nCET-1CEST,M3.5.0,M10.5.0/3\n";
  const TimeZone zone = TimeZone::from_tzif("slim", content);
  EXPECT_EQ(zone.offset_at(utc(2025, 7, 1)), 7200);
  EXPECT_EQ(zone.offset_at(utc(2025, 12, 1)), 3600);
  EXPECT_EQ(zone.offset_at(utc(1990, 7, 1)), 7200);
}

TEST(TimeZoneTest, PosixRules) {
  struct Case {
    const char* what;
    const char* rule;
    std::int64_t instant;
    std::int32_t offset;
  } cases[] = {
      {"no daylight time", "<+03>-3", utc(2030, 7, 1), 10800},
      {"west of UTC, summer", "EST5EDT,M3.2.0,M11.1.0", utc(2030, 7, 1), -14400},
      {"west of UTC, winter", "EST5EDT,M3.2.0,M11.1.0", utc(2030, 1, 15), -18000},
      {"default dates when none given", "EST5EDT", utc(2030, 7, 1), -14400},
      {"explicit daylight offset", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", utc(2030, 1, 1), 39600},
      {"Julian day without 29 February", "XXX0YYY,J60/0,J300/0", utc(2028, 3, 1, 0, 30), 3600},
      {"Julian day the day before", "XXX0YYY,J60/0,J300/0", utc(2028, 2, 29, 12), 0},
      {"zero-based day", "XXX0YYY,59/0,300/0", utc(2028, 2, 29, 12), 3600},
      {"daylight time all year (extended hours)", "EST5EDT,0/0,J365/25", utc(2030, 12, 31, 23),
       -14400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PosixRule::parse(c.rule).offset_at(c.instant), c.offset);
  }
  for (const char* bad : {"", "C", "CET", "CET-1CEST,M3.5.0", "CET-1CEST,M13.1.0,M10.5.0",
                          "CET-1CEST,M3.5.0,M10.5.0/200", "CET-1 extra"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(PosixRule::parse(bad), TimeZoneError);
  }
}

TEST(TimeZoneTest, RefusedNamesAndFiles) {
  const fs::path dir = fs::temp_directory_path() / ("corvanel-zones-" + std::to_string(getpid()));
  fs::create_directories(dir / "Fake");
  std::ofstream(dir / "Fake/Text") << "not a zone file\n";
  std::ofstream(dir / "Fake/Short") << "TZif2";
  struct Case {
    const char* what;
    std::string name;
    std::string message;  // part of what()
  } cases[] = {
      {"unknown zone", "Europe/Pari",
       "\"Europe/Pari\" is not a known time zone (no file " + (dir / "Europe/Pari").string() + ")"},
      {"directory", "Fake", "is not a known time zone"},
      {"going up", "../etc/passwd", "is not a time zone name"},
      {"absolute", "/etc/localtime", "is not a time zone name"},
      {"empty piece", "Europe//Paris", "is not a time zone name"},
      {"blank", " Europe/Paris", "is not a time zone name"},
      {"dot", "zone.tab", "is not a time zone name"},
      {"not TZif", "Fake/Text",
       "\"Fake/Text\" is not a compiled time zone file (" + (dir / "Fake/Text").string() +
           "): no TZif signature"},
      {"cut short", "Fake/Short", "file ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      TimeZone::load(c.name, dir);
      ADD_FAILURE() << "loaded";
    } catch (const TimeZoneError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvanel::tz
