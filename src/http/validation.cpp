#include "http/validation.h"

#include <boost/json/serialize.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvanel::http {
namespace json = boost::json;

json::object make_problem(json::array loc, std::string_view msg, std::string_view type) {
  json::object problem;
  problem["loc"] = std::move(loc);
  problem["msg"] = msg;
  problem["type"] = type;
  return problem;
}

namespace {

// Where a value stands in the record being checked: a chain of steps from
// the root ("body" or "response") held on the stack, written out as a
// location array only when a problem is reported. Most values pass, so a
// request pays for no location at all.
struct Location {
  const Location* parent = nullptr;
  std::string_view name;  // a member name, or the root's word
  std::size_t index = 0;  // a list position, when `name` is empty

  Location member(std::string_view member_name) const { return {this, member_name, 0}; }
  Location item(std::size_t position) const { return {this, {}, position}; }

  json::array to_array() const {
    json::array out = parent ? parent->to_array() : json::array{};
    if (name.data() != nullptr)
      out.emplace_back(json::string_view(name.data(), name.size()));
    else
      out.emplace_back(index);
    return out;
  }
};

std::string quote_list(const std::vector<std::string>& allowed) {
  std::string out;
  for (size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) out += i + 1 == allowed.size() ? " or " : ", ";
    out += "'" + allowed[i] + "'";
  }
  return out;
}

bool matches(json::string_view text, const TextPattern& pattern) {
  return pattern.matches(std::string_view(text.data(), text.size()));
}

bool is_empty_text(const json::value& value) {
  return value.is_string() && value.as_string().empty();
}

// Whether an integer value is at least / at most `bound`.
bool at_least(const json::value& value, std::int64_t bound) {
  if (value.is_uint64()) return bound < 0 || value.as_uint64() >= static_cast<std::uint64_t>(bound);
  return value.as_int64() >= bound;
}
bool at_most(const json::value& value, std::int64_t bound) {
  if (value.is_uint64())
    return bound >= 0 && value.as_uint64() <= static_cast<std::uint64_t>(bound);
  return value.as_int64() <= bound;
}

// Whether an integer member lies within its declared bounds.
bool integer_within_bounds(const json::value& value, const FieldSpec& field) {
  return (!field.minimum || at_least(value, *field.minimum)) &&
         (!field.maximum || at_most(value, *field.maximum));
}

// Whether a list member has a number of items within its declared bounds,
// each of the declared item type.
bool list_within_bounds(const json::array& items, const FieldSpec& field) {
  if (field.min_items && items.size() < *field.min_items) return false;
  if (field.max_items && items.size() > *field.max_items) return false;
  if (field.items == FieldType::String)
    for (const json::value& item : items)
      if (!item.is_string()) return false;
  return true;
}

// The group of exactly-one-of members that `name` belongs to, or null.
const std::vector<std::string>* group_of(const RecordSpec& spec, std::string_view name) {
  for (const auto& group : spec.exactly_one_of)
    for (const std::string& member : group)
      if (member == name) return &group;
  return nullptr;
}

// Whether `object` gives a member of `group` listed before `name`, or any
// member of it when `name` is empty.
bool gives_earlier_member(const json::object& object, const std::vector<std::string>& group,
                          std::string_view name) {
  for (const std::string& member : group) {
    if (member == name) return false;
    if (object.contains(member)) return true;
  }
  return false;
}

class Validator {
 public:
  json::array problems;

  // Validates one record-typed value; returns the cleaned object.
  json::object record(const json::value& value, const RecordSpec& spec, const Location& loc) {
    json::object out;
    if (!value.is_object()) {
      problems.push_back(make_problem(
          loc.to_array(), "Input should be a valid dictionary or object to extract fields from",
          "model_attributes_type"));
      return out;
    }
    const json::object& in = value.as_object();
    out.reserve(spec.fields.size());
    for (const FieldSpec& field : spec.fields) {
      const Location field_loc = loc.member(field.name);
      const std::vector<std::string>* group = group_of(spec, field.name);
      auto it = in.find(field.name);
      if (it != in.end() && spec.empty_text_is_absent && is_empty_text(it->value())) it = in.end();
      if (it == in.end()) {
        // A group given by none of its members is missing as its first one.
        const bool group_missing =
            group && group->front() == field.name && !gives_earlier_member(in, *group, "");
        if (field.required || group_missing)
          problems.push_back(make_problem(field_loc.to_array(), "Field required", "missing"));
        else if (field.default_value)
          out[field.name] = *field.default_value;
        continue;
      }
      if (group && gives_earlier_member(in, *group, field.name))
        problems.push_back(make_problem(field_loc.to_array(),
                                        "Give only one of " + quote_list(*group), "value_error"));
      out[field.name] = member(it->value(), field, field_loc);
    }
    return out;
  }

  // Whether `value` is already exactly what record() makes of it: an object
  // with the record's members in the record's order, nothing more, each
  // accepted as it stands (no default to fill, nothing to drop). Such a
  // value is kept whole instead of being rebuilt member by member.
  // An optional member without a default may be absent: record() leaves it
  // absent too.
  static bool already_fits(const json::value& value, const RecordSpec& spec) {
    if (!value.is_object() || value.as_object().size() > spec.fields.size()) return false;
    const json::object& object = value.as_object();
    for (const auto& group : spec.exactly_one_of) {
      std::size_t given = 0;
      for (const std::string& member : group) given += object.contains(member) ? 1 : 0;
      if (given != 1) return false;
    }
    auto it = object.begin();
    for (const FieldSpec& field : spec.fields) {
      if (it == object.end() || it->key() != field.name) {
        if (field.required || field.default_value) return false;
        continue;
      }
      if (spec.empty_text_is_absent && is_empty_text(it->value())) return false;
      if (!fits_as_is(it->value(), field)) return false;
      ++it;
    }
    return it == object.end();
  }

 private:
  // Whether member() would return `value` unchanged, without a problem.
  static bool fits_as_is(const json::value& value, const FieldSpec& field) {
    if (field.nullable && value.is_null()) return true;
    switch (field.type) {
      case FieldType::String:
        return value.is_string() &&
               (field.allowed.empty() || allowed(value.as_string(), field.allowed)) &&
               matches(value.as_string(), field.pattern);
      case FieldType::Integer:
        return (value.is_int64() || value.is_uint64()) && integer_within_bounds(value, field);
      case FieldType::Number:
        return value.is_number();
      case FieldType::Boolean:
        return value.is_bool();
      case FieldType::Object:
        return field.record ? already_fits(value, *field.record) : value.is_object();
      case FieldType::Array:
        if (!value.is_array() || !list_within_bounds(value.as_array(), field)) return false;
        if (!field.record) return texts_fit(value.as_array(), field.texts_per_item);
        for (const json::value& item : value.as_array())
          if (!already_fits(item, *field.record)) return false;
        return true;
      case FieldType::Any:
        return true;
    }
    return false;
  }

  // Whether every item is an array of `count` texts; true when count is 0.
  static bool texts_fit(const json::array& items, std::size_t count) {
    if (count == 0) return true;
    for (const json::value& item : items) {
      if (!item.is_array() || item.as_array().size() != count) return false;
      for (const json::value& text : item.as_array())
        if (!text.is_string()) return false;
    }
    return true;
  }

  json::value member(const json::value& value, const FieldSpec& field, const Location& loc) {
    if (field.nullable && value.is_null()) return value;
    switch (field.type) {
      case FieldType::String:
        if (!value.is_string()) return fail(loc, "Input should be a valid string", "string_type");
        if (!field.allowed.empty() && !allowed(value.as_string(), field.allowed))
          return fail(loc, "Input should be " + quote_list(field.allowed), "enum");
        if (!matches(value.as_string(), field.pattern))
          return fail(loc, "String should match pattern '" + field.pattern.text() + "'",
                      "string_pattern_mismatch");
        return value;
      case FieldType::Integer:
        if (!value.is_int64() && !value.is_uint64())
          return fail(loc, "Input should be a valid integer", "int_type");
        if (field.minimum && !at_least(value, *field.minimum))
          return fail(loc,
                      "Input should be greater than or equal to " + std::to_string(*field.minimum),
                      "greater_than_equal");
        if (field.maximum && !at_most(value, *field.maximum))
          return fail(loc,
                      "Input should be less than or equal to " + std::to_string(*field.maximum),
                      "less_than_equal");
        return value;
      case FieldType::Number:
        if (!value.is_number()) return fail(loc, "Input should be a valid number", "float_type");
        return value;
      case FieldType::Boolean:
        if (!value.is_bool()) return fail(loc, "Input should be a valid boolean", "bool_type");
        return value;
      case FieldType::Object:
        if (field.record) return record(value, *field.record, loc);
        if (!value.is_object()) return fail(loc, "Input should be a valid dictionary", "dict_type");
        return value;
      case FieldType::Array:
        return array(value, field, loc);
      case FieldType::Any:
        return value;
    }
    return value;
  }

  json::value array(const json::value& value, const FieldSpec& field, const Location& loc) {
    if (!value.is_array()) return fail(loc, "Input should be a valid list", "list_type");
    const std::size_t count = value.as_array().size();
    if (field.min_items && count < *field.min_items)
      return fail(loc,
                  "List should have at least " + items_text(*field.min_items) +
                      " after validation, not " + std::to_string(count),
                  "too_short");
    if (field.max_items && count > *field.max_items)
      return fail(loc,
                  "List should have at most " + items_text(*field.max_items) +
                      " after validation, not " + std::to_string(count),
                  "too_long");
    if (!field.record) {
      const json::array& items = value.as_array();
      for (std::size_t i = 0; i < items.size() && field.items == FieldType::String; ++i)
        if (!items[i].is_string())
          fail(loc.item(i), "Input should be a valid string", "string_type");
      for (std::size_t i = 0; i < items.size() && field.texts_per_item > 0; ++i)
        if (!texts_fit(json::array{items[i]}, field.texts_per_item))
          fail(loc.item(i),
               "Input should be a list of " + std::to_string(field.texts_per_item) + " texts",
               "list_type");
      return value;
    }
    json::array out;
    const json::array& items = value.as_array();
    for (size_t i = 0; i < items.size(); ++i)
      out.push_back(record(items[i], *field.record, loc.item(i)));
    return out;
  }

  // "1 item", "100 items".
  static std::string items_text(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " item" : " items");
  }

  static bool allowed(json::string_view text, const std::vector<std::string>& list) {
    for (const auto& item : list)
      if (text == item) return true;
    return false;
  }

  json::value fail(const Location& loc, const std::string& msg, std::string_view type) {
    problems.push_back(make_problem(loc.to_array(), msg, type));
    return nullptr;
  }
};

}  // namespace

ValidationResult validate_record(const json::value* body, const RecordSpec& record) {
  ValidationResult result;
  const Location loc{nullptr, "body"};
  if (body == nullptr) {
    result.problems.push_back(make_problem(loc.to_array(), "Field required", "missing"));
    return result;
  }
  Validator validator;
  result.value = validator.record(*body, record, loc);
  result.problems = std::move(validator.problems);
  return result;
}

json::object project_response(json::value result, const RecordSpec& record) {
  // Handlers mostly build their reply in the declared shape already.
  if (Validator::already_fits(result, record)) return std::move(result.as_object());
  Validator validator;
  json::object out = validator.record(result, record, Location{nullptr, "response"});
  if (!validator.problems.empty())
    throw std::runtime_error("response does not fit " + record.name + ": " +
                             json::serialize(validator.problems));
  return out;
}

}  // namespace corvanel::http
