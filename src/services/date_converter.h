#pragma once
// DateConverter: French phrases for dates and date-times relative to today
// ("demain à quatorze heures trente"). Read-only after construction: one
// instance serves every request thread without locks.
#include <functional>
#include <string>
#include <string_view>

#include "services/prompts.h"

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
  // locale when it is not installed. Without a clock, today is read at each
  // call from the host's local clock (ServiceClock without a zone); start-up
  // passes the service clock (services/service_clock.h).
  explicit DateConverter(Clock today = {});

  // Whether `type` names one of the eight date types: "date_m", "date_y",
  // "date_d", "date_s", "date", "datetime_d", "datetime_m", "datetime_y".
  // Compared exactly, case included.
  static bool is_date_type(std::string_view type);

  // The relative phrase of `text` for a date type (is_date_type), or one of
  // its fixed messages:
  // "unrecognized date format" (no readable date in the text),
  // "unrecognized datetime format" (a date-time type on a time of 00:00
  // written without "T"), "unrecognized type". Never throws for a text.
  std::string description_relative(const std::string& text, const std::string& type) const;

  // The French name of an English weekday name ("Monday" -> "lundi"; the
  // table of platform/french/dates/calendar_words.h); any other text comes
  // back unchanged.
  std::string translate_day(const std::string& day_name) const;

 private:
  Ymd today() const;

  Clock today_;
  NumberToWordsConverter converter;  // reads the clock time of a phrase
};

}  // namespace corvanel
