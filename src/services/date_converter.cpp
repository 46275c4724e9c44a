#include "services/date_converter.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/calendar/calendar.h"
#include "platform/dateparse/dateparse.h"
#include "platform/french/dates/calendar_words.h"
#include "services/service_clock.h"
#include "services/time_locale.h"

namespace corvanel {
namespace {

// Cases of the distance between a date and today, in the order they are tried.
enum Distance {
  kToday,
  kTomorrow,
  kAfterTomorrow,
  kYesterday,
  kBeforeYesterday,
  kNextWeek,
  kLastWeek,
  kFar
};

Distance distance_case(long long days) {
  if (days == 0) return kToday;
  if (days == 1) return kTomorrow;
  if (days == 2) return kAfterTomorrow;
  if (days == -1) return kYesterday;
  if (days == -2) return kBeforeYesterday;
  if (days >= 3 && days <= 6) return kNextWeek;
  if (days >= -6 && days <= -3) return kLastWeek;
  return kFar;
}

// The date type whose text ignores the distance: "{jour} {mois} {annee}".
constexpr std::string_view kPlainDateType = "date";

// One phrase pattern per type and distance case, in the Distance order.
struct PhraseRow {
  std::string_view type;
  std::array<std::string_view, 8> patterns;
};

constexpr std::array<PhraseRow, 7> kPhrases{{
    {"date_s",
     {"aujourd'hui", "demain", "après-demain", "hier", "avant-hier", "{day} prochain",
      "{day} dernier", "{day}"}},
    {"date_d",
     {"aujourd'hui le {jour}", "demain le {jour}", "après-demain le {jour}", "hier le {jour}",
      "avant-hier le {jour}", "{day} prochain le {jour}", "{day} dernier le {jour}",
      "le {day} {jour}"}},
    {"date_m",
     {"aujourd'hui le {jour} {mois}", "demain le {jour} {mois}", "après-demain le {jour} {mois}",
      "hier le {jour} {mois}", "avant-hier le {jour} {mois}", "{day} prochain le {jour} {mois}",
      "{day} dernier le {jour} {mois}", "le {day} {jour} {mois}"}},
    {"date_y",
     {"aujourd'hui le {jour} {mois} {annee}", "demain le {jour} {mois} {annee}",
      "après-demain le {jour} {mois} {annee}", "hier le {jour} {mois} {annee}",
      "avant-hier le {jour} {mois} {annee}", "{day} prochain le {jour} {mois} {annee}",
      "{day} dernier le {jour} {mois} {annee}", "le {day} {jour} {mois} {annee}"}},
    {"datetime_d",
     {"aujourd'hui {heure_phrase}", "demain {heure_phrase}", "après-demain {heure_phrase}",
      "hier {heure_phrase}", "avant-hier {heure_phrase}", "{day} prochain {heure_phrase}",
      "{day} dernier {heure_phrase}", "le {day} {heure_phrase}"}},
    {"datetime_m",
     {"aujourd'hui le {jour} {mois} {heure_phrase}", "demain le {jour} {mois} {heure_phrase}",
      "après-demain le {jour} {mois} {heure_phrase}", "hier le {jour} {mois} {heure_phrase}",
      "avant-hier le {jour} {mois} {heure_phrase}",
      "{day} prochain le {jour} {mois} {heure_phrase}",
      "{day} dernier le {jour} {mois} {heure_phrase}", "le {day} {jour} {mois} {heure_phrase}"}},
    {"datetime_y",
     {"aujourd'hui le {jour} {mois} {annee} {heure_phrase}",
      "demain le {jour} {mois} {annee} {heure_phrase}",
      "après-demain le {jour} {mois} {annee} {heure_phrase}",
      "hier le {jour} {mois} {annee} {heure_phrase}",
      "avant-hier le {jour} {mois} {annee} {heure_phrase}",
      "{day} prochain le {jour} {mois} {annee} {heure_phrase}",
      "{day} dernier le {jour} {mois} {annee} {heure_phrase}",
      "le {day} {jour} {mois} {annee} {heure_phrase}"}},
}};

struct Placeholders {
  std::string day, jour, mois, annee, heure_phrase;
};

// The pattern with each {name} replaced by its value.
std::string fill(std::string_view pattern, const Placeholders& values) {
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    std::size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) break;
    std::size_t close = pattern.find('}', open);
    out.append(pattern.substr(i, open - i));
    std::string_view name = pattern.substr(open + 1, close - open - 1);
    if (name == "day")
      out += values.day;
    else if (name == "jour")
      out += values.jour;
    else if (name == "mois")
      out += values.mois;
    else if (name == "annee")
      out += values.annee;
    else if (name == "heure_phrase")
      out += values.heure_phrase;
    i = close + 1;
  }
  out.append(pattern.substr(i));
  return out;
}

}  // namespace

DateConverter::DateConverter(Clock today)
    : today_(today ? std::move(today) : dates_today(ServiceClock{})) {
  use_french_time_locale();
}

bool DateConverter::is_date_type(std::string_view type) {
  if (type == kPlainDateType) return true;
  for (const PhraseRow& row : kPhrases)
    if (row.type == type) return true;
  return false;
}

DateConverter::Ymd DateConverter::today() const { return today_(); }

std::string DateConverter::translate_day(const std::string& day_name) const {
  return frenchwords::french_weekday(day_name);
}

std::string DateConverter::description_relative(const std::string& text,
                                                const std::string& type) const {
  // Every reading failure (no date, impossible calendar date or time) is an
  // unreadable text: the parser reports it without throwing.
  auto parsed = dateparse::parse(text);
  if (!parsed) return "unrecognized date format";

  Ymd now = today();
  long long distance = calendar::day_number(parsed->year, parsed->month, parsed->day) -
                       calendar::day_number(now.year, now.month, now.day);

  // A date-time at midnight is taken only when written with "T": a plain
  // date reads as midnight too.
  bool datetime_type = type.rfind("datetime_", 0) == 0;
  if (datetime_type && parsed->hour == 0 && parsed->minute == 0 &&
      text.find('T') == std::string::npos)
    return "unrecognized datetime format";

  if (type == kPlainDateType)
    return fmt::format("{} {} {}", parsed->day,
                       dateparse::format_date("%B", parsed->year, parsed->month, parsed->day),
                       parsed->year);

  for (const PhraseRow& row : kPhrases) {
    if (row.type != type) continue;
    Placeholders values;
    values.day =
        translate_day(dateparse::format_date("%A", parsed->year, parsed->month, parsed->day));
    values.jour = std::to_string(parsed->day);
    values.mois = dateparse::format_date("%B", parsed->year, parsed->month, parsed->day);
    values.annee = std::to_string(parsed->year);
    if (datetime_type) {
      std::string clock =
          fmt::format("{:02}:{:02}:{:02}", parsed->hour, parsed->minute, parsed->second);
      values.heure_phrase = "à " + converter.convertir_texte(clock, "time");
    }
    return fill(row.patterns[distance_case(distance)], values);
  }
  return "unrecognized type";
}

}  // namespace corvanel
