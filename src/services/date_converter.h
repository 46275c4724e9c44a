#pragma once
// DateConverter: French phrases for dates and date-times relative to today
// ("demain à quatorze heures trente"). Read-only after construction.
#include <functional>
#include <string>

namespace corvanel {

class DateConverter {
 public:
  // Today's date as (year, month 1-12, day 1-31); tests pin it.
  struct Ymd {
    int year;
    int month;
    int day;
  };
  using Clock = std::function<Ymd()>;

  // Switches LC_TIME to "fr_FR.UTF-8"; throws std::runtime_error naming the
  // locale when it is not installed. Without a clock, today is read from the
  // host's local clock at each call.
  explicit DateConverter(Clock today = {});

  // The relative phrase of `text` for one of the eight date types
  // ("date_m", "date_y", "date_d", "date_s", "date", "datetime_d",
  // "datetime_m", "datetime_y"), or one of its fixed messages.
  std::string description_relative(const std::string& text, const std::string& type) const;
};

}  // namespace corvanel
