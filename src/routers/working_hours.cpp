#include "routers/working_hours.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <string>
#include <vector>

#include "services/working_hours.h"

namespace corvanel::routers::working_hours {
namespace {

std::string member(const boost::json::object& record, const char* name) {
  return std::string(record.at(name).as_string());
}

}  // namespace

// The body is a validated WorkingHoursRequest. Contents the sentences cannot
// be made from (a time not of the form H:M, no day of the week, an unreadable
// closing date) answer 422 with the service's one-line reason.
boost::json::value get_working_hours(const http::HandlerCall& call) {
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
    throw http::HttpError(422, e.what());
  }
  return reply;
}

}  // namespace corvanel::routers::working_hours
