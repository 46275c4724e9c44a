#include "routers/working_hours.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <string>
#include <vector>

#include "http/validation.h"
#include "services/working_hours.h"

namespace corvanel::routers::working_hours {
namespace {

std::string member(const boost::json::object& record, const char* name) {
  return std::string(record.at(name).as_string());
}

// The request location of a fault: "body", then the list, the entry's
// position and its member, as far as the service placed it.
boost::json::array location(const ScheduleInputPlace& place) {
  boost::json::array loc{"body"};
  if (!place.list.empty()) loc.emplace_back(place.list);
  if (place.index) loc.emplace_back(*place.index);
  if (!place.member.empty()) loc.emplace_back(place.member);
  return loc;
}

}  // namespace

// The body is a validated WorkingHoursRequest. Contents the sentences cannot
// be made from (a time not of the form H:M, no day of the week, an unreadable
// closing date) answer 422 as a failed validation does: one problem whose
// loc points at the member and whose msg is the service's one-line reason.
boost::json::value get_working_hours(const Call& call) {
  std::vector<WorkingHour> working_hours;
  for (const auto& item : call.body.at("WorkingHours").as_array()) {
    const auto& record = item.as_object();
    working_hours.push_back(
        {member(record, "WorkingDays"), member(record, "StartTime"), member(record, "EndTime")});
  }
  std::vector<OutDates> out_of_office_dates;
  for (const auto& item : call.body.at("OutOfOfficeDates").as_array()) {
    const auto& record = item.as_object();
    out_of_office_dates.push_back(
        {member(record, "Date"), member(record, "User"), member(record, "Reason")});
  }

  boost::json::object reply;
  try {
    reply["working"] = RelativeSchedules::format_working_hours(working_hours);
    reply["ofdays"] = RelativeSchedules::format_out_of_office_dates(out_of_office_dates);
  } catch (const ScheduleInputError& e) {
    boost::json::array problems;
    problems.push_back(http::make_problem(location(e.place()), e.what(), "value_error"));
    throw http::RequestValidationError(std::move(problems));
  }
  return reply;
}

}  // namespace corvanel::routers::working_hours
