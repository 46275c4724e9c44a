#include "routers/entities.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/service_context.h"
#include "services/entities_extraction.h"

namespace corvanel::routers::entities {
namespace {

namespace json = boost::json;

boost::json::array entities_json(const std::vector<EntityOut>& entities) {
  json::array out;
  out.reserve(entities.size());
  for (const EntityOut& entity : entities)
    out.push_back(json::object{{"start", entity.start},
                               {"end", entity.end},
                               {"type", entity.type},
                               {"text", entity.text}});
  return out;
}

// Pairs as arrays of two texts.
boost::json::array pairs_json(const std::vector<std::pair<std::string, std::string>>& pairs) {
  json::array out;
  for (const auto& [first, second] : pairs) out.push_back(json::array{first, second});
  return out;
}

// Periods as {"text", "start", "end"}, null for an open bound; a window of
// clock times adds "start_time" and "end_time", so that a reply without one
// keeps its members.
boost::json::array periods_json(const std::vector<ParsedPeriod>& periods) {
  json::array out;
  out.reserve(periods.size());
  const auto bound = [](const std::optional<std::string>& day) {
    return day ? json::value(*day) : json::value(nullptr);
  };
  for (const ParsedPeriod& period : periods) {
    json::object p{
        {"text", period.text}, {"start", bound(period.start)}, {"end", bound(period.end)}};
    if (period.start_time || period.end_time) {
      p["start_time"] = bound(period.start_time);
      p["end_time"] = bound(period.end_time);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The reply, members in their declared order; "parsed_periods" only when
// asked for, right after "parsed_time".
boost::json::value reply(const std::string& input, const std::vector<EntityOut>& entities,
                         const std::vector<DetectedDate>& dates,
                         const std::vector<ParsedTime>& times, const std::string& masked,
                         const std::vector<ParsedPeriod>* periods = nullptr) {
  json::object out;
  out["Input"] = input;
  out["entities"] = entities_json(entities);
  out["parsed_datetime"] = pairs_json(dates);
  out["parsed_time"] = pairs_json(times);
  if (periods) out["parsed_periods"] = periods_json(*periods);
  out["anonymized_text"] = masked;
  return out;
}

// Whether the request asks for periods: "periods": true. Validation has
// made it a boolean, false when absent.
bool periods_asked(const boost::json::object& body) {
  const auto* asked = body.if_contains("periods");
  return asked && asked->is_bool() && asked->as_bool();
}

http::HttpError model_not_exist(const std::string& language, const std::string& option) {
  return http::HttpError(404,
                         "The requested model '" + language + "_" + option + "' does not exist.");
}

}  // namespace

// POST /entities: UserRequestIn -> EntitiesOut. The variant chooses the
// analysis: the date variants ("date", "date1", "date2") the French date
// analysis, with the periods of the utterance when "periods" is true, "num"
// the case numbers (no pipeline, any language), the others
// the generic pipeline. The utterance always gets a final "." before it is
// analysed and echoed.
boost::json::value extract_entities(const Call& call) {
  const std::string input = std::string(call.body.at("text").as_string()) + ".";
  const std::string language(call.body.at("model_language").as_string());
  const std::string option(call.body.at("model_option").as_string());
  if (!call.ctx.entity_extraction) throw std::runtime_error("the entity extractor is not built");
  const EntityExtraction& extraction = *call.ctx.entity_extraction;

  if (option.find("date") != std::string::npos) {
    const auto found = extraction.parse_date_entities(input, language, option);
    if (!found) throw model_not_exist(language, option);
    if (periods_asked(call.body)) {
      const std::vector<ParsedPeriod> periods = extraction.parse_periods(input);
      return reply(input, found->entities, found->parsed_datetime, found->parsed_time,
                   found->anonymized_text, &periods);
    }
    return reply(input, found->entities, found->parsed_datetime, found->parsed_time,
                 found->anonymized_text);
  }
  if (option.find("num") != std::string::npos)
    return reply(input, extraction.detect_case_numbers(input), {}, {}, "");
  const auto found = extraction.extract_entities(input, language, option);
  if (!found) throw model_not_exist(language, option);
  return reply(input, found->entities, {}, {}, found->anonymized_text);
}

}  // namespace corvanel::routers::entities
