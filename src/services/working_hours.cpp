#include "services/working_hours.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <string_view>
#include <utility>

#include "platform/dateparse/dateparse.h"
#include "platform/french/dates/calendar_words.h"
#include "platform/unicode/ascii.h"
#include "platform/unicode/unicode.h"
#include "platform/unicode/utf8.h"

namespace corvanel {
namespace {

using Hours = std::vector<std::pair<std::string, std::string>>;

// A caller's value made safe for a one-line message: control characters
// escaped, long values shortened at a character boundary.
std::string shown(const std::string& value) {
  constexpr std::size_t kMaxBytes = 64;
  std::string out;
  std::size_t i = 0;
  for (; i < value.size() && out.size() < kMaxBytes; ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7F)
      out += fmt::format("\\x{:02x}", c);
    else
      out += static_cast<char>(c);
  }
  // Finish the character that was cut.
  const std::size_t end = unicode::boundary_at_or_after(value, i);
  out.append(value, i, end - i);
  i = end;
  if (i < value.size()) out += "...";
  return "'" + out + "'";
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return unicode::is_ascii_digit(c); });
}

std::string without_leading_zeros(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

std::vector<std::string> split_days(const std::string& working_days) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = working_days.find(", ", start);
    pieces.push_back(
        unicode::ascii_lower(std::string_view(working_days).substr(start, at - start)));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return pieces;
}

std::string converted(const std::string& time, std::size_t index, const char* member) {
  try {
    return RelativeSchedules::convert_time(time);
  } catch (const ScheduleInputError&) {
    throw ScheduleInputError(
        fmt::format("{} {} is not a time of the form H:M", member, shown(time)),
        {"WorkingHours", index, member});
  }
}

std::string days_text(const std::vector<std::string_view>& days) {
  if (days.size() == 1) return std::string(days.front());
  if (days.size() == 2) return fmt::format("{} et {}", days[0], days[1]);
  return fmt::format("{} au {}", days.front(), days.back());
}

std::string hours_text(const Hours& hours) {
  std::string out;
  for (const auto& [start, end] : hours) {
    if (!out.empty()) out += " et de ";
    out += start + " à " + end;
  }
  return out;
}

// One sentence per group of days with the same hour list, in the order the
// hour lists are first met in the run.
void add_run_sentences(const std::vector<std::string_view>& run,
                       const std::map<std::string, Hours, std::less<>>& schedule,
                       std::vector<std::string>& sentences) {
  std::vector<std::pair<const Hours*, std::vector<std::string_view>>> groups;
  for (std::string_view day : run) {
    const Hours& hours = schedule.find(day)->second;
    auto group = groups.begin();
    while (group != groups.end() && *group->first != hours) ++group;
    if (group == groups.end())
      groups.push_back({&hours, {day}});
    else
      group->second.push_back(day);
  }
  for (const auto& [hours, days] : groups) {
    std::string who = days_text(days);
    if (who == "samedi")
      sentences.push_back("Le samedi seulement le matin de " + hours_text(*hours));
    else
      sentences.push_back(who + " de " + hours_text(*hours));
  }
}

}  // namespace

std::string RelativeSchedules::convert_time(const std::string& time) {
  const std::string trimmed = unicode::to_utf8(unicode::trim(unicode::to_u32(time)));
  std::string_view text(trimmed);
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos ||
      !all_digits(text.substr(0, colon)) || !all_digits(text.substr(colon + 1)))
    throw ScheduleInputError(fmt::format("{} is not a time of the form H:M", shown(time)));
  std::string minutes = without_leading_zeros(text.substr(colon + 1));
  if (minutes.size() < 2) minutes.insert(0, 2 - minutes.size(), '0');
  return without_leading_zeros(text.substr(0, colon)) + "h" + minutes;
}

std::string RelativeSchedules::format_working_hours(const std::vector<WorkingHour>& working_hours) {
  std::map<std::string, Hours, std::less<>> schedule;
  for (std::size_t index = 0; index < working_hours.size(); ++index) {
    const WorkingHour& entry = working_hours[index];
    std::vector<std::string> days = split_days(entry.WorkingDays);
    std::string start = converted(entry.StartTime, index, "StartTime");
    std::string end = converted(entry.EndTime, index, "EndTime");
    for (const std::string& day : days) schedule[day].emplace_back(start, end);
  }

  // Known days in week order, cut into runs of consecutive days; the week
  // does not wrap from dimanche to lundi.
  std::vector<std::vector<std::string_view>> runs;
  int previous = -2;
  for (const frenchwords::WeekdayNames& day : frenchwords::kWeekdayNames) {
    if (schedule.find(day.french) == schedule.end()) continue;
    if (day.iso != previous + 1) runs.emplace_back();
    runs.back().push_back(day.french);
    previous = day.iso;
  }
  if (runs.empty())
    throw ScheduleInputError("WorkingHours names no day of the week", {"WorkingHours", {}, {}});

  std::vector<std::string> sentences;
  for (const auto& run : runs) add_run_sentences(run, schedule, sentences);
  return "Nous sommes ouverts " + fmt::format("{}", fmt::join(sentences, ". ")) + ".";
}

std::string RelativeSchedules::format_out_of_office_dates(
    const std::vector<OutDates>& out_of_office_dates) {
  if (out_of_office_dates.empty()) return "Il n'y a pas de jours de fermeture prévus.";
  std::vector<std::string> items;
  for (std::size_t index = 0; index < out_of_office_dates.size(); ++index) {
    const OutDates& entry = out_of_office_dates[index];
    auto date = dateparse::parse(entry.Date);
    if (!date)
      throw ScheduleInputError(
          fmt::format("OutOfOfficeDates Date {} is not a readable date", shown(entry.Date)),
          {"OutOfOfficeDates", index, "Date"});
    items.push_back(fmt::format("Le {} {} {}",
                                frenchwords::french_weekday(dateparse::format_date(
                                    "%A", date->year, date->month, date->day)),
                                date->day,
                                dateparse::format_date("%B", date->year, date->month, date->day)));
  }
  return "Jours de fermeture : " + fmt::format("{}", fmt::join(items, ", ")) + ".";
}

}  // namespace corvanel
