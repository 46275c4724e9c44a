#pragma once
// RelativeSchedules: the French sentences a voice assistant reads about a
// company's weekly opening hours and its closing days. No state: every call
// works on its arguments alone and is safe from any thread. Day and month
// names come from the process's time locale (LC_TIME "fr_FR.UTF-8", set at
// start-up).
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvanel {

// One entry of the opening hours: "Lundi, Mardi" from "09:00" to "12:00".
struct WorkingHour {
  std::string WorkingDays;  // French day names joined by ", ", any case
  std::string StartTime;    // H:M
  std::string EndTime;      // H:M
};

// One closing day; only `Date` takes part in the wording.
struct OutDates {
  std::string Date;
  std::string User;
  std::string Reason;
};

// Where in the request contents a fault lies: the list ("WorkingHours",
// "OutOfOfficeDates"), then, for a fault of one entry, the entry's position
// in the list and its member ("StartTime", "EndTime", "Date"). All empty
// when the fault is in a lone value (convert_time).
struct ScheduleInputPlace {
  std::string list;
  std::optional<std::size_t> index;
  std::string member;
};

// Request contents the sentences cannot be made from. what() is one line
// naming the member and its value (escaped, cut when long), e.g.
// "StartTime '08:00:00' is not a time of the form H:M" at
// {"WorkingHours", 0, "StartTime"}.
class ScheduleInputError : public std::invalid_argument {
 public:
  explicit ScheduleInputError(const std::string& message, ScheduleInputPlace place = {})
      : std::invalid_argument(message), place_(std::move(place)) {}
  const ScheduleInputPlace& place() const { return place_; }

 private:
  ScheduleInputPlace place_;
};

class RelativeSchedules {
 public:
  // "09:00" -> "9h00", "14:05" -> "14h05", "8:5" -> "8h05"; blanks around
  // the time are not part of it ("18:00 " -> "18h00"). Throws
  // ScheduleInputError unless the rest is two runs of digits joined by one ":".
  static std::string convert_time(const std::string& time);

  // "Nous sommes ouverts lundi au vendredi de 9h00 à 12h00 et de 14h00 à
  // 18h00. Le samedi seulement le matin de 9h00 à 12h00." Days are grouped
  // into runs of consecutive days, then by equal hour lists. Throws
  // ScheduleInputError for a time not of the form H:M (placed at its entry
  // and member) or when no entry names a French day of the week (placed at
  // "WorkingHours").
  static std::string format_working_hours(const std::vector<WorkingHour>& working_hours);

  // "Jours de fermeture : Le jeudi 25 décembre, Le vendredi 26 décembre." or
  // "Il n'y a pas de jours de fermeture prévus." Throws ScheduleInputError
  // for a Date that holds no readable date (placed at its entry's "Date").
  static std::string format_out_of_office_dates(const std::vector<OutDates>& out_of_office_dates);
};

}  // namespace corvanel
