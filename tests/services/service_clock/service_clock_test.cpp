// "Today" in the service's zone: a service on a UTC host, at 23:30 on 31
// December, is already on 1 January for callers in Paris. The date
// phrases, the date reading of /entities and the prediction log all follow
// the zone; without one they follow the host's local time.
#include "services/service_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "services/datas_manager.h"
#include "services/date_converter.h"
#include "services/entities_extraction.h"
#include "services/entities_models.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// 2026-12-31 23:30:00 UTC.
std::chrono::system_clock::time_point new_years_eve_2330_utc() {
  using namespace std::chrono;
  return sys_days{year{2026} / December / 31} + hours{23} + minutes{30};
}

// The host's zone pinned to UTC for the whole program: these tests read
// the host's local time. Set before any thread starts.
class HostOnUtc : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
const auto* const kHostOnUtc = ::testing::AddGlobalTestEnvironment(new HostOnUtc);

ServiceClock pinned_clock(const std::optional<std::string>& zone) {
  std::optional<tz::TimeZone> loaded;
  if (zone) loaded = tz::TimeZone::load(*zone);
  return ServiceClock(std::move(loaded), new_years_eve_2330_utc);
}

struct ZoneCase {
  std::string what;
  std::optional<std::string> zone;  // none: host local time (UTC here)
  tz::CivilTime now;
  std::string second_of_january;  // date_s of 2027-01-02
  std::string apres_demain;       // the date /entities reads for "après-demain"
};

const ZoneCase kZoneCases[] = {
    {"Paris is already in the new year",
     "Europe/Paris",
     {2027, 1, 1, 0, 30, 0, 3600},
     "demain",
     "03-01-2027"},
    {"no zone: the host's day (UTC)",
     std::nullopt,
     {2026, 12, 31, 23, 30, 0, 0},
     "après-demain",
     "02-01-2027"},
    {"west of UTC: still the afternoon of 31 December",
     "America/New_York",
     {2026, 12, 31, 18, 30, 0, -18000},
     "après-demain",
     "02-01-2027"},
};

TEST(ServiceClockTest, NowIsTheZonesWallClock) {
  for (const ZoneCase& c : kZoneCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pinned_clock(c.zone).now(), c.now);
    EXPECT_EQ(pinned_clock(c.zone).zone_name(), c.zone.value_or("host local time"));
  }
}

TEST(ServiceClockTest, RelativeDatePhrasesCountFromTheZonesToday) {
  for (const ZoneCase& c : kZoneCases) {
    SCOPED_TRACE(c.what);
    const DateConverter converter(dates_today(pinned_clock(c.zone)));
    EXPECT_EQ(converter.description_relative("2027-01-02", "date_s"), c.second_of_january);
  }
}

TEST(ServiceClockTest, EntityDatesCountFromTheZonesToday) {
  // A pipeline that finds nothing: only the service's own date expressions.
  const fs::path list =
      fs::temp_directory_path() / ("corvanel_clock_" + std::to_string(::getpid()) + ".ini");
  std::ofstream(list) << "[ner_models]\nfr_date = " << CORVANEL_TEST_DATA << "/ner/fr_date_none\n";
  const auto models = std::make_shared<const EntitiesModels>(list.string());
  fs::remove(list);
  for (const ZoneCase& c : kZoneCases) {
    SCOPED_TRACE(c.what);
    const EntityExtraction extraction(models, local_date_time(pinned_clock(c.zone)));
    const auto found = extraction.parse_date_entities("rendez-vous après-demain", "fr", "date");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->parsed_datetime.size(), 1u);
    EXPECT_EQ(found->parsed_datetime[0].second, c.apres_demain);
  }
}

TEST(ServiceClockTest, PredictionLogRowsAreDatedInTheZone) {
  const fs::path file =
      fs::temp_directory_path() / ("corvanel_clock_" + std::to_string(::getpid()) + ".csv");
  struct Case {
    std::string what;
    std::optional<std::string> zone;
    std::string row_start;
  } cases[] = {
      {"Paris", "Europe/Paris", "2027-01-01,00:30:00,bonjour,"},
      {"no zone: the host's local time", std::nullopt, "2026-12-31,23:30:00,bonjour,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    SaveData saver(file.string(), pinned_clock(c.zone));
    saver.save_data("bonjour", "m", "salutation", "None");
    std::ifstream in(file);
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(row.rfind(c.row_start, 0), 0u) << row;
  }
  fs::remove(file);
}

}  // namespace
}  // namespace corvanel
