#include "routers/values.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "core/service_context.h"
#include "http/validation.h"
#include "platform/unicode/utf8.h"
#include "services/values.h"

namespace corvanel::routers::values {
namespace {

// "Input should be 'phone', 'number', ... or 'confirmation'", as a record's
// enumeration says it.
std::string allowed_types() {
  const std::vector<std::string_view>& names = value_type_names();
  std::string out = "Input should be ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += "'" + std::string(names[i]) + "'";
  }
  return out;
}

// The types asked; each unknown one is a 422 problem at its place in the list.
std::vector<ValueType> asked_types(const boost::json::object& body) {
  std::vector<ValueType> types;
  const boost::json::value* list = body.if_contains("types");
  if (list == nullptr || !list->is_array()) return types;
  boost::json::array problems;
  const boost::json::array& items = list->as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    boost::json::array loc{"body", "types", i};
    if (!items[i].is_string()) {
      problems.push_back(
          http::make_problem(std::move(loc), "Input should be a valid string", "string_type"));
    } else if (const std::optional<ValueType> type = value_type_named(items[i].as_string())) {
      types.push_back(*type);
    } else {
      problems.push_back(http::make_problem(std::move(loc), allowed_types(), "enum"));
    }
  }
  if (!problems.empty()) throw http::RequestValidationError(std::move(problems));
  return types;
}

}  // namespace

// POST /values: {"text", "types"?} -> {"input", "values"}.
boost::json::value read_values(const Call& call) {
  const std::vector<ValueType> types = asked_types(call.body);
  const std::string text = unicode::repair_utf8(call.body.at("text").as_string());
  if (!call.ctx.spoken_values) throw std::runtime_error("the spoken value reader is not built");

  boost::json::array values;
  for (const SpokenValue& v : call.ctx.spoken_values->read(text, types)) {
    values.push_back(boost::json::object{{"type", value_type_name(v.type)},
                                         {"start", v.start},
                                         {"end", v.end},
                                         {"text", v.text},
                                         {"value", v.value}});
  }
  boost::json::object reply;
  reply["input"] = text;
  reply["values"] = std::move(values);
  return reply;
}

}  // namespace corvanel::routers::values
