#pragma once
// ServiceClock: "now" as the service's callers live it. Every date the
// service words or reads relative to today (the relative date phrases of
// /prompt, the date reading of /entities, the rows of the prediction log)
// takes today and the time of day from here, in the zone that
// `[params] timezone` names, or in the host's local time when none is set.
//
// Copyable value; const member functions are thread-safe.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/french/dates/french_dates.h"
#include "platform/timezone/time_zone.h"
#include "services/date_converter.h"

namespace corvanel {

class ServiceClock {
 public:
  // The current instant; tests pin it.
  using Instant = std::function<std::chrono::system_clock::time_point()>;

  // `zone` empty: the host's local time (the C library's, which follows TZ
  // or /etc/localtime). `instant` empty: the system clock.
  explicit ServiceClock(std::optional<tz::TimeZone> zone = std::nullopt, Instant instant = {});

  // The clock of the zone named `zone_name` (as `[params] timezone` gives
  // it), or of the host's local time when the name is empty. Throws
  // tz::TimeZoneError when the zone cannot be loaded.
  static ServiceClock for_zone(const std::string& zone_name);

  // The wall-clock time now in the service's zone.
  tz::CivilTime now() const;

  // The zone's name, or "host local time".
  std::string zone_name() const;

 private:
  std::optional<tz::TimeZone> zone_;
  Instant instant_;
};

// The clock readings the date services take, from one service clock.
DateConverter::Clock dates_today(ServiceClock clock);
std::function<dateparse::french::LocalDateTime()> local_date_time(ServiceClock clock);

}  // namespace corvanel
