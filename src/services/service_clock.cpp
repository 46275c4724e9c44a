#include "services/service_clock.h"

#include <ctime>
#include <utility>

namespace corvanel {

ServiceClock::ServiceClock(std::optional<tz::TimeZone> zone, Instant instant)
    : zone_(std::move(zone)), instant_(std::move(instant)) {}

ServiceClock ServiceClock::for_zone(const std::string& zone_name) {
  if (zone_name.empty()) return ServiceClock{};
  return ServiceClock(tz::TimeZone::load(zone_name));
}

tz::CivilTime ServiceClock::now() const {
  const auto instant = instant_ ? instant_() : std::chrono::system_clock::now();
  if (zone_) return zone_->civil(instant);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<std::int32_t>(local.tm_gmtoff)};
}

std::string ServiceClock::zone_name() const { return zone_ ? zone_->name() : "host local time"; }

DateConverter::Clock dates_today(ServiceClock clock) {
  return [clock = std::move(clock)] {
    const tz::CivilTime now = clock.now();
    return DateConverter::Ymd{now.year, now.month, now.day};
  };
}

std::function<dateparse::french::LocalDateTime()> local_date_time(ServiceClock clock) {
  return [clock = std::move(clock)] {
    const tz::CivilTime now = clock.now();
    return dateparse::french::LocalDateTime{
        {now.year, now.month, now.day}, now.hour, now.minute, now.second};
  };
}

}  // namespace corvanel
