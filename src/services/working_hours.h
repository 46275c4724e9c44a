#pragma once
// RelativeSchedules: the French sentences a voice assistant reads about a
// company's weekly opening hours and its closing days. No state: every call
// works on its arguments alone and is safe from any thread. Day and month
// names come from the process's time locale (LC_TIME "fr_FR.UTF-8", set at
// start-up).
#include <stdexcept>
#include <string>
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

// Request contents the sentences cannot be made from. what() is one line
// naming the member and its value, e.g.
// "StartTime '08:00:00' is not a time of the form H:M".
class ScheduleInputError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class RelativeSchedules {
 public:
  // "09:00" -> "9h00", "14:05" -> "14h05", "8:5" -> "8h05". Throws
  // ScheduleInputError unless the text is two runs of digits joined by one ":".
  static std::string convert_time(const std::string& time);

  // "Nous sommes ouverts lundi au vendredi de 9h00 à 12h00 et de 14h00 à
  // 18h00. Le samedi seulement le matin de 9h00 à 12h00." Days are grouped
  // into runs of consecutive days, then by equal hour lists. Throws
  // ScheduleInputError for a time not of the form H:M or when no entry names
  // a French day of the week.
  static std::string format_working_hours(const std::vector<WorkingHour>& working_hours);

  // "Jours de fermeture : Le jeudi 25 décembre, Le vendredi 26 décembre." or
  // "Il n'y a pas de jours de fermeture prévus." Throws ScheduleInputError
  // for a Date that holds no readable date.
  static std::string format_out_of_office_dates(const std::vector<OutDates>& out_of_office_dates);
};

}  // namespace corvanel
